// What a report says, given the samples of a call.

#include "callqualityfixture.h"
#include "support/logcapture.h"

#include <vuder/deviceinfo.h>

namespace {

/// A spread over a single user.
Json spreadOfOne(double median, double average, double max) {
    // With one user, the median, average and maximum over all users are that user's own figures,
    // so each inner object repeats one number. The user's minimum does not appear in a spread.
    return {{"median", stats(median)}, {"average", stats(average)}, {"max", stats(max)}};
}

Json stream(Json frameRate, Json bitRate, const char* min, const char* max) {
    return {{"frame_rate", frameRate}, {"bit_rate", bitRate}, {"size", {{"min", min}, {"max", max}}}};
}

class ReportTest : public CallQualityTest {
protected:
    // Plays one run of audio stalls. The level given at the end also decides whether the next run
    // counts as following speech, so an empty run is a way to set that level.
    void audioRun(std::initializer_list<int> pieces, int levelAtEnd = 500) {
        for (const int piece : pieces) quality->reportAudioCatonDuration(kPeer, piece, false);
        quality->reportAudioCatonEnd(kPeer, levelAtEnd);
    }

    void timeFirstVideoOf(const QRVCallQuality::Uids& users) {
        // Users have to be named twice before their first picture is timed; see the test for users
        // named once.
        quality->markRequestVideoUsers(users);
        quality->markRequestVideoUsers(users);
    }

    // Plays the call that the `expected...` functions below describe. The clock ends at 700 + 300
    // + 1000 + 9000 = 11000 ms, and video runs from 1000 to the end. A changed step here changes
    // figures in several of those functions.
    void playVideoCall() {
        // Starts with session id 0 and nobody present; the report must carry the 42 that arrives
        // afterwards.
        beginCall(0, {});
        quality->setSessionId(42);
        now += 700;
        quality->setJoinSessionCostTime();
        quality->setVideoCodingAndRelays(2, {"a:1", "b:2"});
        timeFirstVideoOf({kPeer});
        quality->updateParticipants({kPeer}, {});
        now += 300;
        quality->reportFirstVideoFrame(kPeer);
        quality->reportVideoSessionStartTime(kPeer, now);
        // The arguments alternate between out and in: bandwidth, then round trip, then loss.
        quality->reportNetworkQuality(11, 12, 13, 14, 15, 16);

        // Sets the level to 500, so that the next run counts as coming after speech.
        audioRun({});
        audioRun({100, 100});
        now += 1000;
        // The 60 ms add to the stall rate but are too short to be listed as a duration. With the
        // 200 ms before, that is 260 of 13000 ms, or 2 percent. The run also yields the interval
        // of 1000 ms.
        audioRun({20, 20, 20});
        quality->reportAudioSessionTime(kPeer, 13'000);
        quality->reportJitterState(6, kPeer);
        quality->reportJitterBufferLossRate(7, kPeer);

        quality->reportVideoCatonDuration(kPeer, 200);
        now += 9000;
        // Two stalls add up to 500 ms in 10000 ms of video, which gives the 5 percent, and they
        // lie 9000 ms apart.
        quality->reportVideoCatonDuration(kPeer, 300);
        // A total of zero frames gives no rate, so this sample is left out and only 15 / 60 = 0.25
        // remains.
        quality->reportVideoSkipFrameRate(3, 0, kPeer);
        quality->reportVideoSkipFrameRate(15, 60, kPeer);
        // The last two sizes have the same areas as the first two. The expected minimum 640*360
        // and maximum 1280*720 show that an equal area does not replace the size seen first.
        for (const auto& [width, height] : {std::pair{640, 360}, {1280, 720}, {720, 1280}, {360, 640}}) {
            quality->reportVideoInSize(kPeer, width, height);
        }
        quality->reportVideoOutputSize(960, 540, false);
        quality->reportVideoOutputSize(480, 270, false);
        quality->reportVideoOutputSize(160, 90, true);
    }

    void postFinalFigures() {
        quality->setP2pTraffic(5, 6);
        quality->setTraffic(21, 22, 23, 24, 25, 1250);
        // The counts of the output figures matter for the redundancy rate: 32 * 10 + 900 * 10 + 68
        // * 10 = 10000, and the outgoing total of 1250 is 12.5 percent of that.
        quality->setAudioOutputBitRate(indicator(31, 32, 30, 33, 10));
        quality->setAudioInBitRate(kPeer, indicator(41, 42, 40, 43));
        quality->setVideoOutputStats(indicator(25, 24, 20, 30), indicator(910, 900, 800, 990, 10), false);
        quality->setVideoOutputStats(indicator(15, 14, 10, 16), indicator(69, 68, 60, 70, 10), true);
        quality->setVideoEncodeCostTime(indicator(8, 9, 7, 10), false);
        // The zero median is reported as the average, 2.5, while the zero minimum stays.
        quality->setVideoEncodeCostTime(indicator(0, 2.5, 0, 4), true);
        quality->setVideoInStats(kPeer, indicator(28, 27, 26, 29), indicator(710, 700, 600, 790));
        quality->setVideoDecodeCostTime(indicator(3, 4, 2, 5), kPeer);
    }
};

Json expectedCondition(int64_t start, int64_t end) {
    // Device values are asked for at run time, so the expectation holds on whichever machine runs
    // the test.
    const QRVDeviceInfo device;
    return {{"appid", "app"},
            {"sessionid", 42},
            {"session_start_time", start},
            {"session_end_time", end},
            {"phone_name", device.phoneName() + ";" + device.systemVersion().at(0)},
            {"app_version", device.appVersion()},
            {"phone_version", device.phoneVersion()},
            {"countrycode", "GB"},
            {"sdk_version", device.sdkVersion()},
            {"network", "wifi"},
            {"audio_coding", "opus"},
            {"video_coding", "h265"},
            {"platform", device.platform()},
            {"uid", "1"},
            {"relay_list", {"a:1", "b:2"}}};
}

Json expectedCore() {
    Json core;
    // `success` is a boolean here but a count in the next entry; the comparison as text would
    // notice a mix-up.
    core["join_session"] = {{"cost_time", 700}, {"success", true}};
    core["first_request_video"] = {{"cost_time", 300}, {"success", 1}, {"request", 1}};
    core["audio_caton_rate"] = stats(2);
    core["video_caton_rate"] = stats(5);
    core["traffic"]["in"] = {{"average", 21}, {"max", 22}, {"total", 23}};
    core["traffic"]["out"] = {{"average", 24}, {"max", 25}, {"total", 1250}};
    core["traffic"]["p2pin"]["total"] = 5;
    core["traffic"]["p2pforwardout"]["total"] = 6;
    return core;
}

Json expectedImportant() {
    Json out;
    out["network_quality"]["out"] = {{"bandwidth", stats(11)}, {"rtt", stats(13)}, {"lost_package_rate", stats(15)}};
    out["network_quality"]["in"] = {{"bandwidth", stats(12)}, {"rtt", stats(14)}, {"lost_package_rate", stats(16)}};
    // Only the run of 100 + 100 ms is listed; the one of 60 ms is not.
    out["audio_caton_duration"] = spreadOfOne(200, 200, 200);
    out["video_caton_duration"] = spreadOfOne(250, 250, 300);
    out["audio_output"]["bit_rate"] = stats(31, 32, 30, 33);
    out["video_output"]["main"] = stream(stats(25, 24, 20, 30), stats(910, 900, 800, 990), "480*270", "960*540");
    out["video_output"]["thumb"] = stream(stats(15, 14, 10, 16), stats(69, 68, 60, 70), "160*90", "160*90");
    out["send_redundant_rate"] = 12.5;
    out["jitter_state"] = spreadOfOne(6, 6, 6);
    out["audio_caton_interval"] = spreadOfOne(1000, 1000, 1000);
    out["video_caton_interval"] = spreadOfOne(9000, 9000, 9000);
    out["jitter_buffer_loss_rate"] = spreadOfOne(7, 7, 7);
    out["video_skip_frame_rate"] = spreadOfOne(0.25, 0.25, 0.25);
    out["video_encode_cost_time"] = {{"main", stats(8, 9, 7, 10)}, {"thumb", stats(2.5, 2.5, 0, 4)}};
    out["video_decode_cost_time"] = spreadOfOne(3, 4, 5);
    return out;
}

Json expectedDetail() {
    Json peer;
    // A number here, whereas the own uid in the condition is a string.
    peer["uid"] = 2;
    peer["audio_caton_duration"] = stats(200);
    peer["video_caton_duration"] = stats(250, 250, 200, 300);
    peer["audio_in"]["bit_rate"] = stats(41, 42, 40, 43);
    peer["video_in"]["main"] = stream(stats(28, 27, 26, 29), stats(710, 700, 600, 790), "640*360", "1280*720");
    peer["jitter_state"] = stats(6);
    return Json::array({peer});
}

// Compared as text, which also pins the order of the keys and which numbers are integers.
TEST_F(ReportTest, EverySampleOfAVideoCallEndsUpUnderItsKey) {
    playVideoCall();
    postFinalFigures();
    quality->calCallData();  // Must not make anything count twice.
    endCall();

    const Json expected = {{"report_time", kEpoch + 11'000},
                           {"condition", expectedCondition(kEpoch, kEpoch + 11'000)},
                           {"core", expectedCore()},
                           {"important", expectedImportant()},
                           {"detail", expectedDetail()}};
    const auto upload = api->reports.take();
    // The body must be an array with this one report and no extra spaces. The diff in the message
    // points to the differing values, which are hard to find in two long strings.
    EXPECT_EQ(upload.body, "[" + expected.dump() + "]") << Json::diff(expected, upload.json().at(0)).dump(2);
    EXPECT_EQ(upload.account.token, "token");
}

TEST_F(ReportTest, UnansweredCallHasNoRelaysNoDetailAndNoStatistics) {
    beginCall(42, {});
    // Reports without `endCall()`, so neither the end time nor the join result has been set.
    quality->reportCallDataToServer(api, account);
    Json report = api->reports.take().json().at(0);

    EXPECT_FALSE(report.contains("detail"));
    EXPECT_FALSE(report["condition"].contains("relay_list"));
    EXPECT_EQ(report["condition"]["session_end_time"], 0);
    // The extra parentheses keep the macro from splitting the initialiser at its commas.
    EXPECT_EQ(report["core"]["join_session"], (Json{{"cost_time", 0}, {"success", false}}));
    EXPECT_EQ(report["core"]["traffic"]["in"], (Json{{"average", -1}, {"max", -1}, {"total", -1}}));
    // Compared as text because JSON equality treats -1 and -1.0 as the same. Statistics are
    // written as floating-point numbers, traffic as integers.
    EXPECT_EQ(report["core"]["audio_caton_rate"].dump(), R"({"average":-1.0,"max":-1.0,"median":-1.0,"min":-1.0})");
    EXPECT_EQ(report["important"]["video_output"]["main"], stream(noStats(), noStats(), "", ""));
}

TEST_F(ReportTest, UnknownValuesEnterNoStatistic) {
    beginCall(42, {kPeer, kThird});
    // -1 means unknown and is skipped, but 0 is a real sample. The outgoing round trips are 30, 50
    // and 100, with average 60; the incoming losses are 0, 0 and 9, with average 3.
    quality->reportNetworkQuality(-1, 800, 30, -1, 2, 0);
    quality->reportNetworkQuality(-1, -1, 50, -1, -1, 0);
    quality->reportNetworkQuality(-1, -1, 100, -1, -1, 9);
    // The second user gets no decode time and must not pull the spread down, so it equals that of
    // one user.
    quality->setVideoDecodeCostTime(indicator(3, 4, 2, 5), kPeer);
    quality->setAudioOutputBitRate(indicator(32, 32, 32, 32, 10));
    // An unknown outgoing total also turns the outgoing average into -1, although 4 is passed in,
    // and sets the redundancy rate to 0. The incoming figures are unaffected.
    quality->setTraffic(1, 2, 3, 4, 5, -1);
    Json report = finishCall();

    Json& network = report["important"]["network_quality"];
    EXPECT_EQ(network["out"]["bandwidth"], noStats());
    EXPECT_EQ(network["in"]["bandwidth"], stats(800));
    EXPECT_EQ(network["out"]["rtt"], stats(50, 60, 30, 100));
    EXPECT_EQ(network["in"]["lost_package_rate"], stats(3, 3, 0, 9)) << "a zero median gives way to the average";
    EXPECT_EQ(report["important"]["video_decode_cost_time"], spreadOfOne(3, 4, 5));
    EXPECT_EQ(report["important"]["send_redundant_rate"], 0.0);
    EXPECT_EQ(report["core"]["traffic"]["in"]["total"], 3);
    EXPECT_EQ(report["core"]["traffic"]["out"]["average"], -1);
}

TEST_F(ReportTest, SpreadHoldsTheStatisticsOfTheUsersStatistics) {
    beginCall(42, {kPeer, kThird, 4});
    // The median of 0, 0, 120 is zero and gives way to the average 40; the maximum is 120. The
    // next user has 20, 30 and 60. So the medians 40 and 20 give 30, the averages 40 and 30 give
    // 35, and the maxima 120 and 60 give 90. User 4 has no samples and adds nothing.
    for (const int rate : {0, 0, 120}) quality->reportJitterBufferLossRate(rate, kPeer);
    for (const int rate : {10, 20, 60}) quality->reportJitterBufferLossRate(rate, kThird);

    const Json expected = {
        {"median", stats(30, 30, 20, 40)}, {"average", stats(35, 35, 30, 40)}, {"max", stats(90, 90, 60, 120)}};
    EXPECT_EQ(finishCall()["important"]["jitter_buffer_loss_rate"], expected);
}

TEST_F(ReportTest, AudioRunCountsByItsLengthAndTheLevelBeforeIt) {
    constexpr int kWeak = -1;  // A piece times this is reported as weak.
    // `total` feeds the stall rate and needs at least two pieces after speech; `listedDuration`
    // needs more than 100 ms. One piece of 150 ms is therefore listed but adds nothing to the
    // rate. A weak piece counts only once two normal ones have come before it: 60, 60, weak 20
    // gives 140, but 60, weak 20, 60 gives 120.
    const struct {
        const char* what;
        int levelBefore;
        std::vector<int> pieces;
        double total;
        double listedDuration;
    } cases[] = {
        {"after silence", 0, {40, 40, 40}, 0, -1},
        {"after speech", 500, {40, 70, 30}, 140, 140},
        {"one long piece", 500, {150}, 0, 150},
        {"just too short to list", 500, {50, 50}, 100, -1},
        {"just long enough", 500, {50, 51}, 101, 101},
        {"weak pieces start no run", 500, {kWeak * 20, 60, kWeak * 20, 60}, 120, 120},
        {"a weak piece prolongs one", 500, {60, 60, kWeak * 20}, 140, 140},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // All cases use the same collector, so this also checks that a report leaves no samples
        // behind for the next call.
        beginCall(42);
        quality->reportAudioCatonEnd(kPeer, test.levelBefore);
        // The sign only marks a weak piece; the collector gets the length and a flag.
        for (const int piece : test.pieces) quality->reportAudioCatonDuration(kPeer, std::abs(piece), piece < 0);
        quality->reportAudioCatonEnd(kPeer, 500);
        quality->reportAudioSessionTime(kPeer, 100);  // So that the rate in percent is the total in ms.

        Json report = finishCall();
        EXPECT_EQ(report["core"]["audio_caton_rate"], stats(test.total));
        EXPECT_EQ(report["detail"][0]["audio_caton_duration"], stats(test.listedDuration));
    }
}

TEST_F(ReportTest, AudioIntervalsShareOneMarkAndVideoIntervalsPairUp) {
    beginCall(42);
    audioRun({});
    // Video stalls are taken in pairs: 4000 - 1000 = 3000 and 9000 - 5000 = 4000, average 3500;
    // the gap between 4000 and 5000 is not counted. Audio intervals are measured from the first
    // run, at 1000: 3000 and 8000, average 5500.
    for (const int time : {1000, 4000, 5000, 9000}) {
        now = kEpoch + time;
        quality->reportVideoCatonDuration(kPeer, 200);
        // The run at 5000 has two pieces instead of three and yields no interval. Otherwise 4000
        // would join the audio figures.
        audioRun(time == 5000 ? std::initializer_list<int>{60, 60} : std::initializer_list<int>{60, 60, 60});
    }

    Json report = finishCall();
    EXPECT_EQ(report["important"]["video_caton_interval"], spreadOfOne(3500, 3500, 4000));
    EXPECT_EQ(report["important"]["audio_caton_interval"], spreadOfOne(5500, 5500, 8000));
}

TEST_F(ReportTest, UserCountsOnlyWhileHeIsInTheCall) {
    support::LogCapture log;
    // The second start time closes the span opened by the first. Each watch therefore offers one
    // stall of 200 ms, one jitter sample and `ms` of video, which count only if the peer is
    // present.
    const auto watchFor = [&](int ms, int jitter) {
        quality->reportVideoSessionStartTime(kPeer, now);
        quality->reportVideoCatonDuration(kPeer, 200);
        quality->reportJitterState(jitter, kPeer);
        now += ms;
        quality->reportVideoSessionStartTime(kPeer, now);
    };
    beginCall(42, {});
    watchFor(500, 99);
    quality->updateParticipants({kThird, kPeer}, {kPeer});
    watchFor(1000, 4);
    quality->updateParticipants({}, {kThird});
    watchFor(60'000, 99);
    quality->updateParticipants({kPeer}, {});
    watchFor(3000, 8);
    quality->reportJitterState(99, 77);

    Json report = finishCall();
    // Only the spans of 1000 and 3000 ms fall within the peer's presence: two stalls, 400 of 4000
    // ms. The jitter samples 4 and 8 count, the 99s do not.
    EXPECT_EQ(report["core"]["video_caton_rate"], stats(10));
    ASSERT_EQ(report["detail"].size(), 2U) << "those who left are reported, and strangers are not";
    EXPECT_EQ(report["detail"][0]["jitter_state"], stats(6, 6, 4, 8));
    EXPECT_EQ(report["detail"][1]["uid"], kThird);
    // The peer joins, leaves and returns once each, yet every one of these messages is expected
    // four times.
    EXPECT_EQ(log.count("new user:2 join"), 4U);
    EXPECT_EQ(log.count("user:2 exit"), 4U);
    EXPECT_EQ(log.count("old user:2 join again"), 4U);
}

TEST_F(ReportTest, FirstVideoIsTimedForUsersNamedTwice) {
    constexpr int64_t kNamedOnce = 4;
    beginCall(42, {});
    // The own user is named twice as well but is not counted, as one does not wait for one's own
    // picture.
    timeFirstVideoOf({kMe, kPeer, kThird});
    quality->markRequestVideoUsers({kNamedOnce});
    quality->updateParticipants({kMe, kPeer, kThird, kNamedOnce}, {});
    now += 300;
    for (const int64_t uid : {kMe, kPeer, kThird, kNamedOnce}) quality->reportFirstVideoFrame(uid);

    for (int rejoin = 0; rejoin < 2; ++rejoin) {
        now += 1000;
        // The third user is absent from this list and back in the next, so each round is a new
        // request for him. The peer stays throughout and gets no new one.
        quality->updateParticipants({kPeer}, {});
        quality->updateParticipants({kPeer, kThird}, {});
    }
    now += 200;
    // The peer's frame is not a first one any more, and the repeated frame of the third user
    // counts once. His wait runs from the latest return, 200 ms.
    for (const int64_t uid : {kPeer, kThird, kThird}) quality->reportFirstVideoFrame(uid);

    // Four requests: one for each of the two users and two for the returns. Three were answered,
    // after 300, 300 and 200 ms; 800 / 3 is cut to 266.
    EXPECT_EQ(finishCall()["core"]["first_request_video"], (Json{{"cost_time", 266}, {"success", 3}, {"request", 4}}));
}

TEST_F(ReportTest, UnlistedNetworksAndCodecsHaveFallbackNames) {
    quality->setCallCondition("app", "", 42, kMe, QRVReachableVia4G);
    // 6 is not a listed network type. The report is still expected to say 4g after both calls.
    quality->setCallCondition("app", "", 42, kMe, 6);
    quality->setVideoCodingAndRelays(-2, {});

    Json condition = finishCall()["condition"];
    EXPECT_EQ(condition["network"], "4g");
    EXPECT_EQ(condition["video_coding"], "unknown_codec_-2");
}

TEST_F(ReportTest, TextThatIsNotUtf8IsStillUploaded) {
    // The byte FF cannot occur in UTF-8, and the JSON library throws on such text by default when
    // writing it out. It must be replaced by U+FFFD, the bytes EF BF BD, while the valid two-byte
    // character before it stays.
    quality->setCallCondition("caf\xC3\xA9\xFF", "", 42, kMe, QRVReachableViaWiFi);
    quality->addAudioFrameLog(kPeer, "\xFF");
    // Used instead of `finishCall()`, which would take the report away before its raw body can be
    // searched.
    endCall();

    // The quotation marks are part of the search, so the whole string has to match and not just a
    // piece of it.
    EXPECT_NE(api->reports.take().body.find("\"caf\xC3\xA9\xEF\xBF\xBD\""), std::string::npos);
    EXPECT_EQ(api->frameLogs.take().json()[0]["audio"][0]["log"], "\xEF\xBF\xBD");
}

}  // namespace
