/*
 * Checks the data records of a call: signal packets, the quality score and the member list.
 * Signals go from a packet to a record and back, the score is a table of figures and expected
 * results, and the member tests feed `QRVCallInfo` one JSON picture after another. That object
 * remembers earlier pictures, so the order of `show()` and the queries matters there.
 */
#include <gmock/gmock.h>
#include <ravor/call/qrvcallinfo.h>
#include <ravor/call/qrvcallstatus.h>
#include <ravor/call/qrvcustomsignal.h>
#include <vuder/clock.h>

#include "call/qrvcallsignal.h"

using nlohmann::json;
using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

namespace {

TEST(SignalTest, CallSignalSurvivesTheRoundTripAndRefusesOtherCategories) {
    // Every field gets a different value, so two fields swapped on the way through the record
    // would show up in the comparison.
    const QRVSignalPacket packet{.category = 1,
                                 .timestamp = 2,
                                 .from = 3,
                                 .to = 4,
                                 .ttl = 5,
                                 .uuid = "six",
                                 .type = 7,
                                 .session_id = 8,
                                 .option = {{"a", 9}},
                                 .info = {10},
                                 .source = 11};
    const auto back = QRVCallSignal::signalFromPacket(packet)->packetOfCallSignal();
    // The tuple holds references into the packet, so both packets must outlive the comparison. A
    // new packet field has to be added here by hand, or the round trip stops covering it.
    const auto fields = [](const QRVSignalPacket& p) {
        return std::tie(p.category, p.timestamp, p.from, p.to, p.ttl, p.uuid, p.type, p.session_id, p.option, p.info,
                        p.source);
    };
    EXPECT_TRUE(fields(*back) == fields(packet)) << back->toString();

    EXPECT_EQ(QRVCustomSignal::signalFromPacket(packet), nullptr);
    EXPECT_EQ(QRVCallSignal::signalFromPacket(QRVCustomSignal().packetOfCustomSignal()), nullptr);
    EXPECT_EQ(QRVCallSignal::init()->ttl, 40u);
}

TEST(SignalTest, CustomPacketCarriesTheRecordsStampOrThePresentTime) {
    const auto fresh = QRVCustomSignal::init();
    EXPECT_EQ(fresh->ttl, 30u);
    fresh->timestamp = 123;
    EXPECT_EQ(fresh->packetOfCustomSignal()->timestamp, 123);
    EXPECT_EQ(fresh->packetOfCustomSignal()->uuid, fresh->uuid);

    // This record is built without `init()` and has no stamp set, so the packet takes the time at
    // which it is made. The clock may tick between the two calls, hence "not before" instead of
    // equality.
    const int64_t before = serverTimeMs();
    EXPECT_GE(QRVCustomSignal().packetOfCustomSignal()->timestamp, before);
}

TEST(NetworkQualityTest, ScoreFollowsTheFigures) {
    // Figures left out keep their defaults and cost nothing. A value of -1 is treated as unknown:
    // the row with jitter and loss at -1 still scores 100. Reachability -1 on its own gives 40,
    // while 0 and -2 give 0.
    const std::pair<QRVCallStatus, int> cases[] = {
        {{.avgRTT = 100, .jitterBufferLoss = 5, .networkReachable = 1}, 100},
        {{.avgRTT = 300, .jitterCount = 2, .lossRateDown = 10, .networkReachable = 1}, 61},
        {{.lossRateUp = 10, .networkReachable = 1}, 90},
        {{.bandwidthDown = 800, .bandwidthUp = 500, .networkReachable = 1}, 100},
        {{.bandwidthDown = 600, .networkReachable = 1}, 80},
        {{.bandwidthDown = 400, .networkReachable = 1}, 40},
        {{.bandwidthDown = 100, .networkReachable = 1}, 20},
        {{.bandwidthUp = 300, .networkReachable = 1}, 80},
        {{.bandwidthUp = 240, .networkReachable = 1}, 33},
        {{.lossRateDown = 25, .jitterBufferLoss = 10, .networkReachable = 1}, 40},
        {{.lossRateDown = 30, .jitterBufferLoss = 10, .networkReachable = 1}, 40},
        {{.lossRateDown = 60, .networkReachable = 1}, 1},
        {{.jitterCount = -1, .lossRateDown = -1, .networkReachable = 1}, 100},
        {{.networkReachable = -1}, 40},
        {{.lossRateDown = 50, .networkReachable = -1}, 1},
        {{.networkReachable = -2}, 0},
        {{.networkReachable = 0}, 0},
    };
    // The subtraction binds tighter than `<<`, so a failure prints the index of the row.
    for (const auto& one : cases) EXPECT_EQ(one.first.getNetworkQuality(), one.second) << "case " << &one - cases;
}

struct CallInfoTest : testing::Test {
    void show(const char* states) { info.setMembers(std::make_shared<json>(json{{"states", json::parse(states)}})); }

    QRVCallInfo info;
};

TEST_F(CallInfoTest, OneToOneMapHoldsOnlyTheOwnUser) {
    EXPECT_EQ(info.activeParticipants(), nullptr);
    info.mode = QRVCallInfo::kOneToOne;
    info.me = 5;
    info.peer = 9;
    // The own index depends on how the two ids compare: 5 against 9 gives 1, and 5 against 2 gives
    // -1.
    EXPECT_THAT(*info.activeParticipants(), ElementsAre(Pair(5, 1)));
    info.peer = 2;
    EXPECT_THAT(*info.activeParticipants(), ElementsAre(Pair(5, -1)));
}

TEST_F(CallInfoTest, ParticipantsAreTheJoinedUsersAndAlwaysTheOwnOne) {
    info.me = 5;
    // State 4 counts as joined, and a missing "i" becomes -1. "13x" is read as 13, while "x12",
    // the number too large for an id, the entry that is no object and the state given as text are
    // dropped. 801 is left out although it is in state 4, but 805 is kept. User 5 is not listed
    // and is added with -1.
    show(R"({"7": {"state": 4}, "8": {"state": 1, "i": 3}, "801": {"state": 4, "i": 4}, "805": {"state": 4, "i": 5},
             "x12": {"state": 4, "i": 6}, "13x": {"state": 4, "i": 7}, "99999999999999999999": {"state": 4}, "14": 4,
             "15": {"state": "4"}})");
    EXPECT_THAT(*info.activeParticipants(), UnorderedElementsAre(Pair(5, -1), Pair(7, -1), Pair(805, 5), Pair(13, 7)));

    for (const char* states : {R"({"5": {"state": 4, "i": 2}})", R"({"5": {"state": 4, "i": 9}})"}) {
        show(states);
        // Called for its side effect on `myIndex`. The index is taken once and kept: the second
        // picture says 9, and it stays 2.
        info.activeParticipants();
        EXPECT_EQ(info.myIndex, 2);
    }
}

TEST_F(CallInfoTest, JoinsAndLeavesAreTheDifferenceOfTwoPicturesByIndex) {
    show(R"({"1": {"state": 4, "i": 3}, "2": {"state": 4, "i": 1}, "3": {"state": 1, "i": 2}, "4": {"state": 0, "i": 4},
             "801": {"state": 4, "i": 0}})");
    // With no earlier picture, everyone in state 4 is new, ordered by "i" and not by id: user 2
    // has 1 and user 1 has 3. 801 is not announced as a join, yet its departure is reported below.
    EXPECT_THAT(info.newJoin(), ElementsAre(2, 1));
    EXPECT_THAT(info.newLeave(), ElementsAre());

    show(R"({"1": {"state": 0, "i": 3}, "2": {"state": 4, "i": 1}, "3": {"state": 4, "i": 2}, "4": {"state": 0, "i": 4},
             "801": {"state": 0, "i": 0}, "6": {"state": 0, "i": 5}})");
    EXPECT_THAT(info.newJoin(), ElementsAre(3));
    // 801 and 1 went from state 4 to 0 and are ordered by their "i", 0 and 3. Users 4 and 6 are in
    // state 0 too, but were not joined before, so they do not count as leaving.
    EXPECT_THAT(info.newLeave(), ElementsAre(801, 1));

    // A host may still hold the old members, so `reset()` has to put a new object in place and not
    // empty the shared one.
    const auto heldByHost = info.getMembers();
    info.reset();
    EXPECT_EQ(*info.getMembers(), json::object());
    EXPECT_TRUE(heldByHost->contains("states"));
    EXPECT_THAT(info.newLeave(), ElementsAre());
}

}  // namespace
