// What happens in a call because time passes: timeouts, repeats, keep-alives and the status samples.

#include "callquality/callqualityfixture.h"
#include "managerfixture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using namespace calltest;

// Nobody plays the server here, so the request for a session id stays open. What goes out is the
// request, two repeats under the same uuid and at last a cancel. The timeout names session 0,
// since no id ever came, and -1 as the peer of a multiparty call.
TEST_F(CallManagerTest, RequestIsRepeatedTwiceWithItsUuidAndThenTimesOut) {
    manager->callMultiparty({kPeer}, 1, nullptr, nullptr);
    settle();
    QRVClock::advance(10s);
    ASSERT_TRUE(support::waitUntil([&] { return log.contains("calling timeout."); }, 15s));

    const auto packets = sent();
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1].uuid, packets[0].uuid);
    EXPECT_EQ(packets[2].uuid, packets[0].uuid);
    EXPECT_EQ(packets[3].type, QRVSignalCancel);
    EXPECT_THAT(heard(), ElementsAre("callingTimeout [0,-1]"));
}

TEST_F(CallManagerTest, KeepAliveAsksTwiceOnceAnAnswerHasBeenMissed) {
    constexpr char kRun[] = "keep alive state.";
    beInCall(kServer);
    // Counts as a packet received just now. The three steps below add up to 24 s, well short of
    // the 51 s of silence that ends a multiparty call in the next test.
    vuder->session.load()->figures.lastReceiveTimestamp = serverTimeMs();
    const size_t earlierRuns = log.count(kRun);
    forget();
    for (int run = 0; run < 3; ++run) advanceUntilLogged(8s, kRun);
    const size_t requests = std::ranges::count(sent(), QRVSignalStateSync, &QRVSignalPacket::type);
    // One request a run would make the two numbers equal, so more requests than runs means that
    // some run asked twice.
    EXPECT_GT(requests, log.count(kRun) - earlierRuns);

    // The first keep-alive has run by itself, so the watchdog must not start a second chain.
    EXPECT_TRUE(log.contains("temp keepalive check"));
    EXPECT_FALSE(log.contains("NOT fired"));
}

TEST_F(CallManagerTest, OnlyASilentMultipartyCallIsHungUp) {
    constexpr char kCheck[] = "incall timeout check";
    beInCall(kPeer);
    advanceUntilLogged(100s, kCheck);
    EXPECT_EQ(manager->getCurrentState(), "InCall");
    // The end that this causes is thrown away by the forget() inside beInCall, so it cannot show
    // up in the IsEmpty check below.
    manager->hangup();

    beInCall(kServer);
    // The lead of 15 s is longer than the step of 10 s, so the timestamp still lies in the future
    // when the check runs.
    vuder->session.load()->figures.lastReceiveTimestamp = serverTimeMs() + 15'000;
    advanceUntilLogged(10s, kCheck);
    EXPECT_THAT(heard(), IsEmpty()) << "a packet newer than the clock's reading is no silence";

    vuder->session.load()->figures.lastReceiveTimestamp = serverTimeMs() - 51'000;
    advanceUntilLogged(10s, kCheck);
    EXPECT_THAT(heard(), ElementsAre("end [900,0]"));
    EXPECT_EQ(vuder->signals->silences, 0);

    beInCall(kServer);
    // The timestamp leads by as much as the step, so it is not old at the check. The call ends all
    // the same after this long step, and unlike the end above it is counted in silences.
    vuder->session.load()->figures.lastReceiveTimestamp = serverTimeMs() + 61'000;
    advanceUntilLogged(61s, kCheck);
    EXPECT_THAT(heard(), ElementsAre("end [900,0]"));
    EXPECT_EQ(vuder->signals->silences, 1);
}

TEST_F(CallManagerTest, StatusShowsTheSessionsFiguresAndItsSilence) {
    beInCall(kPeer);
    const auto session = vuder->session.load();
    session->figures.bandwidthDown = 1023;
    session->figures.lossRateUp = 7;
    // Moves the clock on by a second for each poll until a fresh sample fits. Asking for 1023 as
    // well ties the sample to this session's figures.
    const auto sampleWith = [&](int reachability) {
        return support::waitUntil([&] {
            QRVClock::advance(1s);
            const auto status = recorder->status.load();
            return status && status->bandwidthDown == 1023 && status->networkReachable == reachability;
        });
    };
    EXPECT_TRUE(sampleWith(1));
    session->silence->warning = true;
    EXPECT_TRUE(sampleWith(-1));
    // The warning is still set here, so -2 shows that over3s outranks it.
    session->silence->over3s = true;
    EXPECT_TRUE(sampleWith(-2));
    EXPECT_EQ(vuder->signals->lossRateUp, 7);
}

TEST_F(CallManagerTest, RoundTripNotYetTimedIsLeftOutOfTheReport) {
    const auto api = std::make_shared<RecordingHttpApi>();
    vuder->httpApi = api;
    beInCall(kPeer);
    const auto session = vuder->session.load();
    const auto sampleWithRtt = [&](int rtt) {
        return support::waitUntil([&] {
            QRVClock::advance(1s);
            const auto status = recorder->status.load();
            return status && status->avgRTT == rtt;
        });
    };
    // Makes sure that a sample with 0 was taken before the real times are set. Had it been
    // counted, the minimum in the report would be 0 instead of 80.
    ASSERT_TRUE(sampleWithRtt(0)) << "the session has timed no round trip yet";
    session->figures.avgRTT = 80;
    session->figures.avgRTTDown = 120;
    ASSERT_TRUE(sampleWithRtt(80));
    manager->hangup();

    const Json link = api->reports.take().json().at(0)["important"]["network_quality"];
    EXPECT_EQ(link["out"]["rtt"]["min"], 80);
    EXPECT_EQ(link["in"]["rtt"]["min"], 120);
}

}  // namespace
