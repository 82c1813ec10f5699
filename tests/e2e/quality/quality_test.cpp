/*
 * Plays calls between parties against a test server and checks the quality reports and frame logs
 * that they upload after hanging up. The fixture sets both parties up for video and routes Alice's
 * traffic through a proxy, whose settings give a test its delay, loss or blackout. A test
 * connects, lets status samples pass so that there are figures to report, hangs up, and then waits
 * for the upload's answer before it looks at the body or at what the server stored. Reports and
 * frame logs are tied to a call by its session id, so the tests compare whole lists of ids to
 * catch missing or repeated entries.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "e2e/harness/party.h"
#include "e2e/harness/room.h"

using namespace e2e;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

using Ids = std::vector<int64_t>;

constexpr int kPreset320x240 = 1;
constexpr int kH264 = 1;
// How far a stutter total must grow before a test takes its gap as noticed.
constexpr int kNoticedMs = 300;
constexpr double kLongerThanAnyTestSeconds = 150;

// The path is a JSON pointer: "/detail/0/uid" leads to the first entry of the detail array. A path
// that is missing throws, which fails the test there. The result refers into the argument, so that
// has to outlive it.
const Json& at(const Json& json, const std::string& path) {
    return json.at(Json::json_pointer(path));
}

// The conversion throws when the value is not a number, so a figure given as text fails the test
// rather than reading as zero.
double number(const Json& json, const std::string& path) {
    return at(json, path);
}

/// The reports, or the entries of frame logs, that the server holds from one user.
std::vector<Json> storedFrom(const support::TestServer& server, const std::string& folder, const Party& party) {
    // The dashes on both sides keep user 11 from matching the files of user 110 or 211.
    const std::string tag = "-" + std::to_string(party.uid) + "-";
    std::vector<Json> items;
    // Files come in no fixed order and a missing folder throws. Callers therefore await an
    // answered upload first, and may rely on order only among entries of the same file.
    for (const auto& file : std::filesystem::directory_iterator(server.directory() / folder)) {
        if (file.path().filename().string().find(tag) == std::string::npos) continue;
        for (const Json& item : Json::parse(support::readFile(file))) items.push_back(item);
    }
    return items;
}

/// What the party's next upload of that kind carried.
Json awaitUpload(Party& party, const std::string& kind, int status = 200) {
    // The event carries the kind, the HTTP status and the body, in that order. A wrong status
    // marks the test as failed but still returns the body, so the checks that follow can add
    // detail.
    const Json upload = party.await("uploadAnswered", [&](const Json& args) { return args[0] == kind; });
    EXPECT_EQ(upload[1], status);
    return upload[2];
}

/// The session ids in an upload of either kind.
Ids sessionsOf(const Json& upload) {
    Ids ids;
    // Frame logs have the id at their top level, reports have it under their condition.
    for (const Json& item : upload)
        ids.push_back(item.contains("session_id") ? item["session_id"] : at(item, "/condition/sessionid"));
    return ids;
}

// A report without details gives an empty list instead of throwing.
Ids peersOf(const Json& report) {
    Ids uids;
    for (const Json& detail : report.value("detail", Json::array())) uids.push_back(detail["uid"]);
    return uids;
}

/// Rates are measured over whole seconds, and a call's status comes once a second.
void letSecondsPass(Party& party, int seconds) {
    // Drops every event still queued, so a caller must first have awaited those that it needs.
    party.clearEvents();
    // Awaits one status more than the seconds asked for, since the first may come at once: for 3
    // it takes four samples, with three intervals between them. For 0 it awaits a single fresh
    // sample.
    for (int passed = 0; passed <= seconds; ++passed) party.await("onCallStatus");
}

struct CallReportTest : testing::Test {
    CallReportTest() {
        for (Party* party : {&alice, &bob}) {
            party->run("watchUploads");
            party->run("setVideoPreset", kPreset320x240);
            party->run("setVideoCodecCategory", kH264);
        }
    }

    /// Returns the call's id once each hears and sees the other.
    int64_t connectWithVideo() {
        const int64_t sid = connect(alice, bob, kVideo);
        // Both directions are awaited, since one end may get its media well before the other, and
        // both reports are to have figures for received sound and pictures.
        for (const auto& [party, peer] : {std::pair(&alice, &bob), std::pair(&bob, &alice)}) {
            awaitSound(*party, *peer);
            awaitPicture(*party, *peer);
        }
        return sid;
    }

    /// Returns the call's id once Alice hears Bob, so that she has a frame log.
    int64_t connectWithAudio() {
        alice.run("resetMedia");
        const int64_t sid = connect(alice, bob);
        awaitSound(alice, bob);
        return sid;
    }

    // Waits for Bob's end too, so it fits only calls between these two; calls with Carol are hung
    // up through Alice alone.
    void hangUp() {
        alice.run("hangup");
        for (Party* party : {&alice, &bob}) party->await("onCallEnd");
    }

    /// Bob says the same, but too far ahead to be taken for an echo.
    const support::Samples talk = support::speech(kLongerThanAnyTestSeconds);
    Room alicesRoom{talk};
    Room bobsRoom{support::slice(talk, 10)};
    // Members are built in this order and destroyed in reverse, so the server and the link exist
    // before the parties that use them and outlive them.
    support::TestServer server;
    support::Proxy alicesLink{server.port()};
    // Only Alice goes through the proxy. The first argument of its set() shapes what she sends,
    // the second what she receives.
    Party alice{server, 11, alicesRoom.environment(), &alicesLink};
    Party bob{server, 22, bobsRoom.environment()};
};

// Expects a video call with one peer that ran long enough for rates to be measured.
void expectFilledIn(const Json& report) {
    EXPECT_EQ(at(report, "/condition/audio_coding"), "opus");
    EXPECT_EQ(at(report, "/condition/video_coding"), "h264");
    EXPECT_EQ(at(report, "/core/join_session/success"), true);
    EXPECT_EQ(at(report, "/core/first_request_video/request"), 1);
    EXPECT_EQ(at(report, "/core/first_request_video/success"), 1);

    // The call's length bounds both costs from above, which catches a cost that was given as a
    // point in time instead of a duration.
    const double length =
        number(report, "/condition/session_end_time") - number(report, "/condition/session_start_time");
    // The callee joins as soon as it has accepted, which a fast machine does within the millisecond.
    EXPECT_GE(number(report, "/core/join_session/cost_time"), 0);
    EXPECT_LT(number(report, "/core/join_session/cost_time"), length);
    EXPECT_GT(number(report, "/core/first_request_video/cost_time"), 0);
    EXPECT_LT(number(report, "/core/first_request_video/cost_time"), length);
    for (const char* figure : {
             "/core/traffic/in/total",
             "/core/traffic/out/total",
             "/important/send_redundant_rate",
             "/important/audio_output/bit_rate/average",
             "/important/video_output/main/bit_rate/average",
             "/important/video_output/main/frame_rate/average",
             "/important/network_quality/in/rtt/min",
             "/important/network_quality/out/rtt/min",
             "/detail/0/audio_in/bit_rate/average",
             "/detail/0/video_in/main/bit_rate/average",
             "/detail/0/video_in/main/frame_rate/average",
         }) {
        // Above zero, since media flowed both ways in such a call.
        EXPECT_GT(number(report, figure), 0) << figure;
    }
    for (const char* figure :
         {"/core/audio_caton_rate/max", "/core/video_caton_rate/max", "/important/video_encode_cost_time/main/max",
          "/important/video_decode_cost_time/max/max"}) {
        // Zero is a fair reading here, as a smooth call has no stutter. What this rules out is the
        // -1 that stands in the report of a call without video.
        EXPECT_GE(number(report, figure), 0) << figure;
    }
}

/// The picture that a party saw lies within the sizes that its report gives.
void expectSizeReported(const Json& sizes, const Json& seen) {
    // The report gives sizes as text, and std::stoi reads only the leading digits: "320x240"
    // counts as 320. So the widths alone are compared.
    EXPECT_GE(seen["width"], std::stoi(sizes["min"].get<std::string>()));
    EXPECT_LE(seen["width"], std::stoi(sizes["max"].get<std::string>()));
}

TEST_F(CallReportTest, EachPartyOfAVideoCallUploadsAFullReportAndFrameLogs) {
    const int64_t sid = connectWithVideo();
    letSecondsPass(alice, 3);
    hangUp();

    ASSERT_GT(sid, 0);
    for (const auto& [party, peer] : {std::pair(&alice, &bob), std::pair(&bob, &alice)}) {
        // The answer must have come before the folder is read, or the file might not be there yet.
        awaitUpload(*party, "reports");
        const std::vector<Json> reports = storedFrom(server, "reports", *party);
        // Exactly one report: a second one for the same call would fail here. It also guards the
        // access to the first element below.
        ASSERT_THAT(sessionsOf(reports), ElementsAre(sid));
        const Json& report = reports[0];
        SCOPED_TRACE(report.dump());
        EXPECT_EQ(at(report, "/condition/uid"), std::to_string(party->uid));
        ASSERT_THAT(peersOf(report), ElementsAre(peer->uid));
        expectFilledIn(report);
        expectSizeReported(at(report, "/detail/0/video_in/main/size"), party->run("mediaOf", peer->uid));

        awaitUpload(*party, "frames");
        const std::vector<Json> logs = storedFrom(server, "frames", *party);
        ASSERT_THAT(sessionsOf(logs), ElementsAre(sid));
        for (const char* medium : {"audio", "video"}) {
            // Frame logs give the peer's id as text, whereas the report's details give it as a
            // number.
            EXPECT_EQ(logs[0].at(medium).at(0)["uid"], std::to_string(peer->uid));
            EXPECT_NE(logs[0].at(medium).at(0)["log"], "");
        }
    }
}

TEST_F(CallReportTest, DelayAndLossOfTheLinkShowInTheReport) {
    constexpr auto kRoundTrip = 400ms;
    // Half of the round trip goes on each way, 200 ms out and 200 ms back, but packets are lost
    // only on the way out.
    alicesLink.set({.loss = 0.2, .delay = kRoundTrip / 2}, {.delay = kRoundTrip / 2});
    connectWithAudio();
    // Hanging up before the measured loss has reached 10 could leave the report's maximum below
    // the bound checked further down.
    alice.await("onCallStatus", [](const Json& args) { return args[0]["lossRateUp"] >= 10; });
    letSecondsPass(alice, 2);
    hangUp();

    const Json report = awaitUpload(alice, "reports").at(0);
    const Json& link = at(report, "/important/network_quality");
    SCOPED_TRACE(link.dump());
    // A tenth is allowed for measuring: of 400 ms, at least 360 must show in both directions.
    for (const char* rtt : {"/out/rtt/min", "/in/rtt/min"})
        EXPECT_GE(number(link, rtt), 0.9 * kRoundTrip.count()) << rtt;
    EXPECT_GE(number(link, "/out/lost_package_rate/max"), 10);
    EXPECT_LT(number(link, "/in/lost_package_rate/average"), number(link, "/out/lost_package_rate/average"));
}

/// The running total in the latest of the party's log lines that begin with `start`.
int stutteredMs(Party& party, const std::string& start) {
    // The total is the number after the line's last colon, so a line ending in ":450" gives 450.
    // Without a line there has been no stutter, hence 0.
    const auto lines = party.log(start);
    return lines.empty() ? 0 : std::stoi(lines.back().substr(lines.back().rfind(':') + 1));
}

void expectStutterReported(const Json& report, const std::string& medium) {
    SCOPED_TRACE(report.dump());
    // With a single peer, the longest stutter in that peer's details must also be the maximum over
    // all peers.
    const double longest = number(report, "/detail/0/" + medium + "_caton_duration/max");
    EXPECT_GT(longest, 100);
    EXPECT_EQ(number(report, "/important/" + medium + "_caton_duration/max/max"), longest);
    EXPECT_GT(number(report, "/core/" + medium + "_caton_rate/max"), 0);
}

TEST_F(CallReportTest, AGapInSpeechShowsInTheReport) {
    constexpr size_t kMissedPackets = 20;
    const std::string stutterLine = "[audio] from:";
    connectWithAudio();

    // A gap that begins in a pause of the speech does not count, so it may take several.
    bool heard = false;
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
        // Both baselines are taken anew for each attempt, so one gap alone has to be long enough.
        const size_t linesBefore = alice.log(stutterLine).size();
        const int msBefore = stutteredMs(alice, stutterLine);
        // The link stays down until the jitter buffer has run dry, however much it held.
        alicesLink.set({}, {.blackout = true});
        // The total is compared only once more than 20 new lines have come: from 150 ms before the
        // gap it must pass 450.
        heard = support::waitUntil([&] { return alice.log(stutterLine).size() > linesBefore + kMissedPackets; }, 10s) &&
                stutteredMs(alice, stutterLine) > msBefore + kNoticedMs;
        alicesLink.set({});
        letSecondsPass(alice, 2);
        alice.run("resetMedia");
        // Sound must flow again before the next attempt, or its gap would begin in the silence
        // left by this one.
        awaitSound(alice, bob);
    }
    ASSERT_TRUE(heard);
    hangUp();

    const Json report = awaitUpload(alice, "reports").at(0);
    expectStutterReported(report, "audio");
    EXPECT_GT(number(report, "/detail/0/jitter_state/max"), 0);
}

TEST_F(CallReportTest, AGapInVideoShowsInTheReport) {
    const std::string stutterLine = "[video]from:";
    connectWithVideo();
    // Taken once, before the loop, so the stutters of several attempts add up: three of 110 ms
    // make 330 and pass the bound of 300. Bob is watched because the delay lies on what Alice
    // sends.
    const int msBefore = stutteredMs(bob, stutterLine);

    // Only pictures that come late are a stutter, not those that never come.
    const auto seen = [&] { return stutteredMs(bob, stutterLine) > msBefore + kNoticedMs; };
    // Tries gaps of 800 ms, 1000 ms and so on up to 2800 ms, and stops at the first that suffices.
    for (auto gap = 800ms; gap < 3s && !seen(); gap += 200ms) {
        alicesLink.set({.delay = gap}, {});
        // Sleeping as long as the delay lets the first held-back pictures fall due about when the
        // delay is lifted.
        std::this_thread::sleep_for(gap);
        alicesLink.set({});
        letSecondsPass(bob, 1);
    }
    ASSERT_TRUE(seen());
    hangUp();

    expectStutterReported(awaitUpload(bob, "reports").at(0), "video");
}

TEST_F(CallReportTest, ARefusedReportGoesAgainUnchangedWithTheNextCallsOwn) {
    // The server cannot store anything while files are in the way of its folders.
    for (const char* folder : {"reports", "frames"}) support::writeFile(server.directory() / folder, "");
    const int64_t first = connectWithVideo();
    hangUp();
    // Kept to compare with what is sent later.
    const Json refused = awaitUpload(alice, "reports", 500);
    awaitUpload(alice, "frames", 500);
    for (const char* folder : {"reports", "frames"}) std::filesystem::remove(server.directory() / folder);

    Party carol(server, 33);
    const int64_t second = connect(alice, carol);
    letSecondsPass(alice, 0);
    // Not hangUp(), which would wait for Bob, who has no part in this call.
    alice.run("hangup");

    awaitUpload(alice, "reports");
    const std::vector<Json> reports = storedFrom(server, "reports", alice);
    // Nothing of the refused upload was stored, so both entries come from later sending, the older
    // call first.
    ASSERT_THAT(sessionsOf(reports), ElementsAre(first, second));
    EXPECT_EQ(reports[0], refused.at(0));
    EXPECT_THAT(peersOf(reports[1]), ElementsAre(carol.uid));
    EXPECT_EQ(at(reports[1], "/core/first_request_video/success"), 0);
    // A call without video reports -1, not 0, which would claim smooth video.
    EXPECT_EQ(at(reports[1], "/core/video_caton_rate/max"), -1);
    EXPECT_EQ(at(reports[1], "/important/video_output/main/size/max"), "");
    // Nothing here waits for Carol's sound, so the second call may or may not have a frame log;
    // only the first call's is certain.
    EXPECT_THAT(sessionsOf(awaitUpload(alice, "frames")), testing::Contains(first));
}

TEST_F(CallReportTest, AnAcceptanceThatComesDuringTheNextCallLosesNothing) {
    // Must come before the first call ends. The answers still show up as events, so they can be
    // awaited while the party's own handling of them is held back.
    alice.run("holdUploadAnswers");
    connectWithAudio();
    hangUp();
    awaitUpload(alice, "reports");
    awaitUpload(alice, "frames");

    const int64_t second = connectWithAudio();
    letSecondsPass(alice, 2);
    // Released in the middle of the second call, when that call's report is already being
    // gathered: the acceptance must discard the first call's data alone.
    alice.run("releaseUploadAnswers");
    hangUp();

    const Json reports = awaitUpload(alice, "reports");
    ASSERT_THAT(sessionsOf(reports), ElementsAre(second));
    ASSERT_THAT(peersOf(reports[0]), ElementsAre(bob.uid));
    // Joining happened before the release, so this figure would be gone if the acceptance had
    // cleared the running report.
    EXPECT_GT(number(reports[0], "/core/join_session/cost_time"), 0);
    EXPECT_GT(number(reports[0], "/detail/0/audio_in/bit_rate/max"), 0);
    EXPECT_THAT(sessionsOf(awaitUpload(alice, "frames")), ElementsAre(second));
}

TEST_F(CallReportTest, ACallPlacedStraightAfterHangupLeavesBothReported) {
    Party carol(server, 33);
    const int64_t first = connectWithVideo();
    letSecondsPass(alice, 3);

    // Both commands go over together, with no event awaited between them, so the new call starts
    // while the first is still being wound up.
    alice.runTogether({{"hangup"}, {"callOneOne", carol.uid, kAudio}});
    const int64_t second = carol.await("onReceiveInvite")[0];
    carol.run("accept");
    alice.await("onCallConnected");
    const Json firstUpload = awaitUpload(alice, "reports");
    ASSERT_THAT(sessionsOf(firstUpload), ElementsAre(first));
    ASSERT_THAT(peersOf(firstUpload[0]), ElementsAre(bob.uid));
    // The first report must keep its video and traffic figures although the next call has already
    // connected.
    expectFilledIn(firstUpload[0]);
    EXPECT_THAT(sessionsOf(awaitUpload(alice, "frames")), ElementsAre(first));

    letSecondsPass(alice, 0);
    alice.run("hangup");
    const Json secondUpload = awaitUpload(alice, "reports");
    ASSERT_THAT(sessionsOf(secondUpload), ElementsAre(second));
    EXPECT_THAT(peersOf(secondUpload[0]), ElementsAre(carol.uid));
    // The second call had sound only, so any video rate here would have leaked in from the first.
    EXPECT_EQ(at(secondUpload[0], "/important/video_output/main/bit_rate/max"), -1);
}

}  // namespace
