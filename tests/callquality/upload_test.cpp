// What is uploaded when, over several calls.

#include "callqualityfixture.h"
#include "support/logcapture.h"

#include <future>
#include <thread>

namespace {

/// Accepts a report, but does not return until it is released.
struct BlockingApi : RecordingHttpApi {
    // The callback reports acceptance first and the wait comes after, so this report counts as
    // delivered while the thread that posts it stays inside the call. Uploads queued behind it
    // cannot start until releaseQueue.
    void postCallData(const QRVAccount&, const std::string&, Callback callback) override {
        callback(nullptr, 200, {}, NoError);
        entered = true;
        // A promise gives out its future once, so one BlockingApi can take a single post; a second
        // would throw here.
        released.get_future().wait();
    }

    std::atomic<bool> entered{false};
    std::promise<void> released;
};

class UploadTest : public CallQualityTest {
protected:
    // Uses call 1 only as a plug. It returns once the post has been entered, which shows that the
    // queue is occupied before the test goes on.
    void holdQueue() {
        beginCall(1);
        quality->reportCallDataToServer(blocking, account);
        ASSERT_TRUE(support::waitUntil([&] { return blocking->entered.load(); }));
    }
    void releaseQueue() { blocking->released.set_value(); }

private:
    const std::shared_ptr<BlockingApi> blocking = std::make_shared<BlockingApi>();
};

using Ids = std::vector<int64_t>;

Ids reportedCalls(const RecordingHttpApi::Upload& upload) {
    Ids ids;
    for (Json& report : upload.json()) ids.push_back(report["condition"]["sessionid"]);
    return ids;
}

// An answer of 0 is no acceptance, so the report for 42 is kept. The next call has no session id
// and adds nothing of its own, yet its end sends the kept report again, byte for byte.
TEST_F(UploadTest, CallWithoutSessionIdIsNotReportedButCarriesEarlierReports) {
    beginCall(0);
    endCall();
    beginCall(42);
    endCall();
    const auto first = api->reports.take();
    EXPECT_EQ(reportedCalls(first), Ids{42});
    first.answer(0);

    beginCall(0);
    endCall();
    EXPECT_EQ(api->reports.take().body, first.body);
    EXPECT_TRUE(api->frameLogs.empty());
}

TEST_F(UploadTest, RefusedReportGoesAgainUnchangedBesideOneWithOnlyItsOwnCall) {
    // Runs one call in which relay, round trip time and stall all carry the same value, so that a
    // figure left over from another call would show in the comparison.
    const auto holdCall = [&](int64_t sessionId, int64_t peer, int value) {
        beginCall(sessionId, {peer});
        quality->setVideoCodingAndRelays(1, {"relay" + std::to_string(value)});
        quality->reportNetworkQuality(0, 0, value, 0, 0, 0);
        quality->reportVideoSessionStartTime(peer, now);
        quality->reportVideoCatonDuration(peer, value);
        // The call lasts 100 ms after the video session's start, so a stall of 30 ms gives a rate
        // of 30 percent.
        now += 100;
        endCall();
        return api->reports.take();
    };
    const auto refused = holdCall(42, kPeer, 10);
    refused.answer(500);
    const auto accepted = holdCall(43, kThird, 30);

    Json reports = accepted.json();
    ASSERT_EQ(reportedCalls(accepted), (Ids{42, 43}));
    EXPECT_EQ(reports[0], refused.json()[0]);
    EXPECT_EQ(reports[1]["condition"]["relay_list"], Json::array({"relay30"}));
    EXPECT_EQ(reports[1]["important"]["network_quality"]["out"]["rtt"], stats(30));
    EXPECT_EQ(reports[1]["core"]["video_caton_rate"], stats(30));
    // Call 42 had a different peer; a second entry here would mean that its peer had leaked into
    // call 43.
    EXPECT_EQ(reports[1]["detail"].size(), 1U);

    accepted.answer(200);
    EXPECT_EQ(reportedCalls(holdCall(44, kPeer, 50)), Ids{44});
}

TEST_F(UploadTest, LateAcceptanceRemovesOnlyWhatItsRequestCarried) {
    beginCall(42);
    quality->addAudioFrameLog(kPeer, "of 42");
    endCall();
    beginCall(43);
    quality->addAudioFrameLog(kPeer, "of 43");
    endCall();
    beginCall(44);
    quality->reportJitterState(7, kPeer);
    quality->addVideoFrameLog(kPeer, "of 44");

    // Both answers arrive while call 44 is still running. Accepting the first upload removes 42,
    // refusing the second keeps 43, and what 44 has gathered so far must survive both.
    for (auto* uploads : {&api->reports, &api->frameLogs}) {
        const auto first = uploads->take();
        const auto second = uploads->take();
        first.answer(200);
        second.answer(500);
    }
    endCall();

    const auto reports = api->reports.take();
    ASSERT_EQ(reportedCalls(reports), (Ids{43, 44}));
    EXPECT_EQ(reports.json()[1]["detail"][0]["jitter_state"], stats(7));
    EXPECT_EQ(api->frameLogs.take().body, R"([{"audio":[{"log":"of 43","uid":"2"}],"session_id":43},)"
                                          R"({"session_id":44,"video":[{"log":"of 44","uid":"2"}]}])");
}

// Acceptance has to be matched to the reports a request carried. If the late answer to the first
// upload simply removed the oldest report left, it would take 44, which no server has accepted.
TEST_F(UploadTest, AcceptancesInReverseOrderSpareANewerReport) {
    std::vector<RecordingHttpApi::Upload> uploads;
    for (const int64_t sessionId : {42, 43, 44}) {
        beginCall(sessionId);
        endCall();
        uploads.push_back(api->reports.take());
    }
    uploads[1].answer(200);
    uploads[0].answer(200);

    beginCall(45);
    endCall();
    EXPECT_EQ(reportedCalls(api->reports.take()), (Ids{44, 45}));
}

// Entries added before a call stay separate under id 0. Those added during the call share one
// group, although the call began with id 0 and one entry came through the session handle instead
// of the collector.
TEST_F(UploadTest, FrameLogsAreGroupedUnderTheIdThatACallerLearnsLater) {
    quality->addAudioFrameLog(8, "x");
    quality->addAudioFrameLog(9, "y");
    beginCall(0);
    quality->setSessionId(42);
    quality->addAudioFrameLog(kThird, "a");
    quality->forCurrentCall()->addVideoFrameLog(kPeer, "b");
    quality->addAudioFrameLog(kPeer, "c");
    endCall();

    EXPECT_EQ(api->frameLogs.take().body,
              R"([{"audio":[{"log":"x","uid":"8"}],"session_id":0},{"audio":[{"log":"y","uid":"9"}],"session_id":0},)"
              R"({"audio":[{"log":"a","uid":"3"},{"log":"c","uid":"2"}],"session_id":42,)"
              R"("video":[{"log":"b","uid":"2"}]}])");
}

TEST_F(UploadTest, ReportWaitsForASessionThatIsTornDownAfterTheNextCallBegan) {
    holdQueue();  // So that the grace period cannot run out on a slow machine.
    beginCall(42);
    // This handle keeps call 42 open for late figures: its report waits for the handle to be
    // dropped, even though the call has ended and 43 has begun.
    auto session = quality->forCurrentCall();
    endCall();
    beginCall(43);
    session->setAudioOutputBitRate(indicator(32, 32, 32, 32));
    session->addAudioFrameLog(kPeer, "final");
    session.reset();
    releaseQueue();

    const auto upload = api->reports.take();
    EXPECT_EQ(upload.json()[0]["important"]["audio_output"]["bit_rate"], stats(32));
    EXPECT_EQ(api->frameLogs.take().body, R"([{"audio":[{"log":"final","uid":"2"}],"session_id":42}])");
    // The figures written late belong to 42 alone, so the report of 43 has none.
    EXPECT_EQ(finishCall()["important"]["audio_output"]["bit_rate"], noStats());
}

TEST_F(UploadTest, FigureThatMissesItsReportStaysOutOfTheNext) {
    beginCall(42);
    auto stuck = quality->forCurrentCall();
    // The report leaves although the handle is still held, so whatever the handle delivers from
    // here on has missed it.
    finishCall();

    // No call is running at this point, and the figure must not be saved up for 43.
    quality->setVideoEncodeCostTime(indicator(9, 9, 9, 9), false);
    beginCall(43);
    stuck->setAudioInBitRate(kPeer, indicator(32, 32, 32, 32));
    stuck->addVideoFrameLog(kPeer, "late");
    stuck.reset();

    Json report = finishCall();
    EXPECT_EQ(report["important"]["video_encode_cost_time"]["main"], noStats());
    EXPECT_EQ(report["detail"][0]["audio_in"]["bit_rate"], noStats());
    // Unlike late figures, a late frame log is still uploaded, under the id of the call it came
    // from.
    EXPECT_EQ(api->frameLogs.take().body, R"([{"session_id":42,"video":[{"log":"late","uid":"2"}]}])");
}

TEST_F(UploadTest, ReportOutlivesTheCollectorAndALateAnswerIsHarmless) {
    support::LogCapture log;
    beginCall(42);
    quality->addAudioFrameLog(kPeer, "log");
    endCall();
    quality.reset();

    const auto report = api->reports.take();
    const auto logs = api->frameLogs.take();
    // Waits until the fixture holds the last reference to the api, so that the answers arrive
    // after everything belonging to the collector has let go of it.
    ASSERT_TRUE(support::waitUntil([&] { return api.use_count() == 1; }));
    report.answer(200);
    logs.answer(200);
    EXPECT_EQ(log.count("status:200, error:0"), 1U);
}

TEST_F(UploadTest, ThreadsPostEverySampleWhileAnUploadBlocksTheQueue) {
    holdQueue();
    beginCall(43);
    // This figure must not enter the rate: 540 ms of 4000 would give 13 percent instead of 1.
    quality->reportAudioCatonEnd(kPeer, 500);
    for (const int piece : {20, 20}) quality->reportAudioCatonDuration(kPeer, piece, false);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        // Four threads post 1000 samples of 1 ms each through handles of their own, which makes
        // the 4000 ms that the two pieces of 20 ms are measured against.
        threads.emplace_back([session = quality->forCurrentCall()] {
            for (int ms = 0; ms < 1000; ++ms) session->reportAudioSessionTime(kPeer, 1);
        });
    }
    // Destroying the threads joins them, so every sample has been posted before the queue moves
    // again.
    threads.clear();
    releaseQueue();

    EXPECT_EQ(finishCall()["core"]["audio_caton_rate"], stats(1)) << "40 ms of 4000";
}

}  // namespace
