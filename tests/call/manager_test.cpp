// The call manager against a scripted server, which can say things that the real one never would.

#include <limits>

#include "managerfixture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using namespace calltest;

// The fixture's manager has logged each line once by now. The second manager has no login manager
// and still reaches Idle, but the counts stay at 1 because it logs neither line.
TEST_F(CallManagerTest, BeginsInIdleAndSaysSoWhenThereIsALogin) {
    EXPECT_EQ(manager->getCurrentState(), "Idle");
    EXPECT_EQ(log.count("Will enter Idle state."), 1u);
    EXPECT_EQ(log.count("Did enter Idle state."), 1u);
    EXPECT_EQ(vuder->signals->idles, 0) << "no call has ended";

    const auto withoutLogin = std::make_shared<support::ScriptedVuder>();
    withoutLogin->loginManager = nullptr;
    const auto quiet = QRVCallManager::createWithVuder(withoutLogin, nullptr, nullptr, nullptr);
    EXPECT_EQ(quiet->getCurrentState(), "Idle");
    EXPECT_EQ(log.count("Will enter Idle state."), 1u);
    EXPECT_EQ(log.count("Did enter Idle state."), 1u);
    quiet->close();
    quiet->destory();
}

// The bare manager never gets registerSignalHandler, which the fixture calls for its own.
// Accepting and calling then throw a string literal, while inviting an empty list passes. After
// destory the state's name is empty.
TEST_F(CallManagerTest, OperationsNeedTheSignalHandler) {
    const auto bare = QRVCallManager::createWithVuder(vuder, nullptr, nullptr, nullptr);
    EXPECT_THROW(bare->accept(), const char*);
    EXPECT_THROW(bare->callOneOne(kPeer, 1, nullptr, nullptr), const char*);
    EXPECT_NO_THROW(bare->inviteMultiparty({}, kSid, nullptr));
    bare->destory();
    EXPECT_EQ(bare->getCurrentState(), "");
}

TEST_F(CallManagerTest, OperationsSendTheirSignals) {
    // No session id is known yet, so only a sid_request goes out. The invite with its members
    // follows when the server's SidCreated brings 900.
    manager->callMultiparty({7, 9}, 2, nullptr, nullptr);
    receive(signal(QRVSignalSidCreated, kServer));
    receive(signal(QRVSignalAccept, kServer));
    manager->requestRecord(1);
    manager->inviteMultiparty({8}, 1, nullptr);
    manager->kickMultiparty({7}, 1, nullptr);
    manager->hangupAndCloseSession();
    // Joining names the session itself, so the invite goes straight to 77 with no sid_request
    // before it.
    manager->joinMultiparty(77, 1, nullptr, nullptr);
    manager->cancel();

    EXPECT_THAT(sentTexts(),
                ElementsAre("sid_request -1 0 null",
                            R"(invite -1 900 {"members":[7,9],"op":"invite","opsrc":5,"relays":["relay:1"]})",
                            R"(extension_op -1 900 {"extargs":{"outputtype":"video_sep"},"extname":"callrecorder"})",
                            R"(member_operation -1 900 {"members":[8],"op":"invite","opsrc":5})",
                            R"(member_operation -1 900 {"members":[7],"op":"kick","opsrc":5})",
                            R"(end -1 900 {"closeSession":true})", R"(invite -1 77 {"relays":["relay:1"]})",
                            "cancel -1 77 null"));
    // One for the call that was hung up and one for the join that was cancelled.
    EXPECT_EQ(vuder->signals->idles, 2);
}

// An invite is not allowed while Calling, so nothing is sent and the call keeps its peer. The
// completion still runs, and its code 0 does not tell a refused operation from one that was
// carried out; only the log does.
TEST_F(CallManagerTest, RefusedOperationOnlyWarnsAndStillCompletesWithZero) {
    beCalling();
    std::promise<int> result;
    manager->callOneOne(kStranger, 1, nullptr, [&](int code) { result.set_value(code); });
    EXPECT_EQ(result.get_future().get(), 0);
    EXPECT_THAT(sentTexts(), IsEmpty());
    EXPECT_TRUE(log.contains("fire event invite err:0, msg: The event cannot be fired from the current state."));
    EXPECT_EQ(info->peer, kPeer);
}

TEST_F(CallManagerTest, NotificationsCarryTheValuesOfTheirMoment) {
    {
        // Invite and cancel are both waiting when the hold ends, so they run one right after the
        // other. The invite must still be reported with its own session, peer and media although
        // the cancel follows at once.
        const QueueHold hold(*manager);
        manager->onReceivedSignalPacket(invite());
        manager->onReceivedSignalPacket(signal(QRVSignalCancel, kPeer));
    }
    EXPECT_THAT(heard(), ElementsAre("invite [900,42,2]", "cancel [900,42]"));
}

// The session id arrives just ahead of the cancel, so the peer gets a cancel for 900 and no
// invite. The stranger's call is cancelled before it has an id, which leaves its sid_request as
// its only packet. The last request belongs to the call to 7.
TEST_F(CallManagerTest, CancelThatOvertakesTheInviteKeepsItFromBeingSent) {
    manager->callOneOne(kPeer, 1, nullptr, nullptr);
    forget();
    {
        const QueueHold hold(*manager);
        manager->onReceivedSignalPacket(signal(QRVSignalSidCreated, kServer));
        manager->cancel();
        manager->callOneOne(kStranger, 1, nullptr, nullptr);
        manager->cancel();
        manager->callOneOne(7, 1, nullptr, nullptr);
    }
    EXPECT_THAT(sentTexts(), ElementsAre("cancel 42 900 null", "sid_request -1 0 null", "sid_request -1 0 null"));
}

// Hangup, the next invite and its accept wait on the queue together, so the old call is still
// being ended when the new one starts. Closing the first session must not touch the second, which
// is the one that vuder holds afterwards.
TEST_F(CallManagerTest, CallThatFollowsAtOnceKeepsItsOwnSession) {
    beInCall(kPeer);
    const auto first = vuder->session.load();
    QRVSignalPacket next = invite();
    next.session_id = kSid + 1;
    {
        const QueueHold hold(*manager);
        manager->hangup();
        manager->onReceivedSignalPacket(next);
        manager->accept();
    }
    EXPECT_THAT(heard(), ElementsAre("end [900,0]", "invite [901,42,2]", "connected [901]"));
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(vuder->session.load()->closed);
    EXPECT_EQ(vuder->session.load()->initNet, 3) << "the poorer network of the two";
}

// With expectsCallAnswer at 0 no accept is awaited. The join knows its session and connects with
// 900. The call to a peer connects before the server has given an id, so it reports 0.
TEST_F(CallManagerTest, WithoutExpectedAnswerAnOutgoingCallConnectsAtOnce) {
    vuder->loginManager->expectsCallAnswer = 0;
    manager->joinMultiparty(kSid, 1, nullptr, nullptr);
    EXPECT_THAT(heard(), ElementsAre("started [900,-1]", "connected [900]"));

    manager->hangup();
    manager->callOneOne(kPeer, 1, nullptr, nullptr);
    EXPECT_THAT(heard(), ElementsAre("end [900,0]", "connected [0]"));
}

TEST_F(CallManagerTest, StrangerCannotAnswerACallWithOrWithoutAnId) {
    manager->callOneOne(kPeer, 1, nullptr, nullptr);
    // The first pass runs before the call has an id, the second after the server's SidCreated has
    // set it. The forged packets carry the id that the call has at that moment, so the sender is
    // the only thing wrong with them.
    for (const int64_t sid : {int64_t{0}, kSid}) {
        for (const int type : {QRVSignalSidCreated, QRVSignalAccept, QRVSignalReject, QRVSignalBusy, QRVSignalEnd}) {
            QRVSignalPacket forged = signal(type, kStranger);
            forged.session_id = sid;
            receive(forged);
            EXPECT_EQ(manager->getCurrentState(), "Calling") << type;
            EXPECT_EQ(info->sid, sid);
        }
        receive(signal(QRVSignalSidCreated, kServer));
    }
    // The second SidCreated, sent after the last pass, does not announce the start again.
    EXPECT_THAT(heard(), ElementsAre("started [900,5]"));
}

TEST_F(CallManagerTest, MistypedInviteIsDroppedUnanswered) {
    const json relays{"relay:2"};
    // In order: no info at all, info that is a string, relays that are broken text, a number among
    // the relays, a member given as text, an opsrc too large for a signed 64-bit integer, and an
    // option that is a string.
    const QRVSignalPacket cases[] = {
        signal(QRVSignalInvite, kPeer),
        signal(QRVSignalInvite, kPeer, "relays"),
        signal(QRVSignalInvite, kPeer, {{"relays", "\xff not UTF-8"}}),
        signal(QRVSignalInvite, kPeer, {{"relays", {1}}}),
        signal(QRVSignalInvite, kPeer, {{"relays", relays}, {"members", {"7"}}}),
        signal(QRVSignalInvite, kPeer, {{"relays", relays}, {"opsrc", std::numeric_limits<uint64_t>::max()}}),
        signal(QRVSignalInvite, kPeer, {{"relays", relays}}, "video"),
    };
    for (const auto& packet : cases) {
        // A bad invite ends in one of two log lines, so their sum has to grow by exactly one for
        // each packet.
        const size_t warned = log.count("drop mistyped invite") + log.count("without relays");
        receive(packet);
        EXPECT_EQ(log.count("drop mistyped invite") + log.count("without relays"), warned + 1) << packet.toString();
        EXPECT_EQ(info->sid, 0);
    }
    EXPECT_THAT(sent(), IsEmpty());

    // Odd values in the option do not cost the invite. The media given as text is reported as 0,
    // and the oversized net does not stop the call from being announced.
    receive(signal(QRVSignalInvite, kPeer, {{"relays", relays}}, {{"net", 1e300}, {"media", "2"}}));
    EXPECT_THAT(heard(), ElementsAre("invite [900,42,0]"));
}

// Each of the five packets has one field of the wrong type and leaves one "drop mistyped" line
// without changing the state. The proper accept afterwards still connects, which shows that the
// call was left ringing.
TEST_F(CallManagerTest, MistypedAnswerLeavesTheCallRinging) {
    beCalling();
    for (const auto& packet :
         {signal(QRVSignalAccept, kPeer, {{"relays", 1}}), signal(QRVSignalAccept, kPeer, {{"media", 2}}),
          signal(QRVSignalReject, kPeer, {{"reason", 3}}), signal(QRVSignalEnd, kPeer, {{"reason", "bye"}}),
          signal(QRVSignalRing, kPeer, nullptr, 4)}) {
        receive(packet);
    }
    EXPECT_EQ(log.count("drop mistyped"), 5u);
    EXPECT_THAT(heard(), IsEmpty());

    // A boolean media in the info is accepted, though the number 2 in the same place was refused
    // above. The call's media comes from the option.
    receive(signal(QRVSignalAccept, kPeer, {{"relays", {"relay:3"}}, {"media", true}}, {{"media", 2}}));
    EXPECT_THAT(heard(), ElementsAre("connected [900]"));
    EXPECT_THAT(info->relays.load(), ElementsAre("relay:3"));
    EXPECT_EQ(info->media, 2);
}

TEST_F(CallManagerTest, ExpiryIsExactAndCannotOverflow) {
    // Holds the wall clock still, so that the edge at 30 s can be tested to the millisecond.
    QRVClock::setWallSource([] { return int64_t{1'000'000}; });
    const int64_t now = serverTimeMs();
    // A ttl of 30 lets a signal 30,000 ms old through and drops it at 30,001 ms. A ttl of 0 never
    // expires, even with timestamp 0. The two extreme timestamps would overflow if the ttl were
    // simply added to the one or the other were subtracted from the present time.
    const std::tuple<int64_t, uint32_t, bool> cases[] = {
        {now - 30'000, 30, true},
        {now - 30'001, 30, false},
        {0, 0, true},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<uint32_t>::max(), true},
        {std::numeric_limits<int64_t>::min(), 1, false},
    };
    for (const auto& [timestamp, ttl, arrives] : cases) {
        QRVSignalPacket packet = signal(QRVSignalStateSync, kPeer);
        packet.timestamp = timestamp;
        packet.ttl = ttl;
        // A state sync that gets past the expiry check is logged as "unprocessed", and that line
        // is the sign of its arrival.
        const size_t before = log.count("unprocessed");
        receive(packet);
        EXPECT_EQ(log.count("unprocessed") > before, arrives) << timestamp;
        // The same packet goes in again as a custom signal, because expiry has to hold for that
        // category too.
        packet.category = QRVSignalPacket::kCustomCategory;
        receive(packet);
        EXPECT_EQ(!heard().empty(), arrives) << timestamp;
    }
    // The source is set on the clock itself and not on this manager, so it would otherwise stay
    // fixed for later tests.
    QRVClock::setWallSource(nullptr);
}

// The first signal and 199 others fill the filter, so the repeat is still recognised. One more new
// signal pushes the first one out, and it then passes as new. The repeat did not renew its place,
// or the count would reach 2.
TEST_F(CallManagerTest, DuplicateFilterRemembersTwoHundredSignals) {
    const QRVSignalPacket first = signal(QRVSignalStateSync, kPeer);
    manager->onReceivedSignalPacket(first);
    for (int i = 1; i < 200; ++i) manager->onReceivedSignalPacket(signal(QRVSignalStateSync, kPeer));
    receive(first);
    EXPECT_EQ(log.count("duplicated signal"), 1u);

    receive(signal(QRVSignalStateSync, kPeer));
    receive(first);
    EXPECT_EQ(log.count("duplicated signal"), 1u);
}

TEST_F(CallManagerTest, PictureThatComesBeforeTheAcceptWaitsForIt) {
    receive(invite(kServer));
    receive(signal(QRVSignalMemberState, kServer, picture(10, {{kPeer, 4}, {kMe, 1}})));
    EXPECT_THAT(heard(), ElementsAre("invite [900,-1,2]"));

    manager->accept();
    // The picture is applied some time after accept returns, hence the wait for its time before
    // the callbacks are compared.
    ASSERT_TRUE(support::waitUntil([&] { return info->lastChangeTime == 10; }));
    EXPECT_THAT(heard(), ElementsAre("connected [900]", "firstMember []", "join [42]"));
    EXPECT_EQ(manager->getCurrentState(), "InCall") << "still being listed as invited is not being removed";
    // The peer has index 1 from the picture. The own user would have index 2, but is only listed
    // in state 1 and is mapped to -1.
    EXPECT_EQ(*vuder->session.load()->participants.load(), (QRVParticipantMap{{kPeer, 1}, {kMe, -1}}));
}

TEST_F(CallManagerTest, OldForgedAndMistypedPicturesChangeNothing) {
    beInCall(kServer);
    const auto before = info->getMembers();
    const json peerLeft = picture(3000, {{kPeer, 0}, {kMe, 4}});
    // Changes or adds a single value in an otherwise valid picture, so each variant has exactly
    // one thing wrong. If one were taken, the peer's state 0 would show up as a leave.
    const auto spoilt = [&](const char* pointer, json value) {
        json copy = peerLeft;
        copy[json::json_pointer(pointer)] = std::move(value);
        return copy;
    };

    // One less than the 2000 that beInCall set, so this picture is older than the known one.
    receive(signal(QRVSignalMemberState, kServer, spoilt("/lastChangeTime", 1999)));
    for (const int type : {QRVSignalMemberState, QRVSignalStateInfo}) {
        receive(signal(type, kPeer, peerLeft));
        for (const json& bad :
             {json(), spoilt("/lastChangeTime", "now"), spoilt("/lastChangeTime", 1e30), spoilt("/states", 4),
              spoilt("/states/7", 4), spoilt("/states/5/i", "2"), spoilt("/states/5/state", "4")}) {
            receive(signal(type, kServer, bad));
        }
    }
    // Seven spoilt pictures for each of the two signal types. The older picture and the ones sent
    // by the peer are ignored without this line.
    EXPECT_EQ(log.count("drop mistyped"), 14u);
    EXPECT_EQ(info->getMembers(), before);
    EXPECT_EQ(info->lastChangeTime, 2000);
    EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(CallManagerTest, FirstMemberIsAnnouncedOnceACallAndNotForAServiceUser) {
    // A member with this id is left out of every notification: alone it causes no callback, and it
    // is missing from the join list below.
    constexpr int64_t kRecorder = 80412;
    // The second round uses another session, so the first member has to be announced again there.
    for (const int64_t sid : {kSid, kSid + 1}) {
        const auto ofThisCall = [sid](QRVSignalPacket packet) {
            packet.session_id = sid;
            return packet;
        };
        receive(ofThisCall(invite(kServer)));
        manager->accept();
        forget();
        // The times 10, 20 and 30 must rise, since a member state older than the last one is
        // ignored.
        receive(ofThisCall(signal(QRVSignalMemberState, kServer, picture(10, {{kRecorder, 4}}))));
        EXPECT_THAT(heard(), IsEmpty());
        receive(ofThisCall(signal(QRVSignalMemberState, kServer, picture(20, {{kRecorder, 4}, {kMe, 4}, {kPeer, 4}}))));
        receive(ofThisCall(signal(QRVSignalMemberState, kServer, picture(30, {{kRecorder, 4}, {kMe, 4}, {kPeer, 0}}))));
        EXPECT_THAT(heard(), ElementsAre("firstMember []", "join [5,42]", "leave [42]")) << sid;
        manager->hangup();
        forget();
    }
}

TEST_F(CallManagerTest, StateInfoIsTakenWheneverItsTimeDiffers) {
    beInCall(kServer);
    // The same time as the known picture means no news, even though the contents differ.
    receive(signal(QRVSignalStateInfo, kServer, picture(2000, {{kPeer, 0}, {kMe, 4}})));
    EXPECT_THAT(heard(), IsEmpty());

    // An older time is accepted here, unlike in a member state signal, because a state info only
    // has to differ.
    receive(signal(QRVSignalStateInfo, kServer, picture(1000, {{kPeer, 0}, {kMe, 4}})));
    EXPECT_THAT(heard(), ElementsAre("leave [42]"));

    forget();
    // There is a new time but no states to go with it, so the manager asks the server for them and
    // sends the time of the picture it holds, which is 1000.
    receive(signal(QRVSignalStateInfo, kServer, {{"lastChangeTime", 3000}}));
    const auto packets = sent();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].type, QRVSignalStateSync);
    EXPECT_EQ(packets[0].info, (json{{"lastChangeTime", 1000}}));
}

TEST_F(CallManagerTest, MultipartyEndCountsOnlyWhenItIsRecentAndMeansTheOwnUser) {
    // The picture from beInCall has time 2000 and gives the peer index 1 and the own user index 2.
    // An end at 1940 is recent enough and one at 1939 is not. An idx of 2 or -1 ends the call,
    // while 1 or the text "2" does not.
    const std::tuple<int64_t, json, bool> cases[] = {
        {1939, json::object(), false}, {2000, {{"idx", 1}}, false}, {2000, {{"idx", "2"}}, false},
        {1940, json::object(), true},  {2000, {{"idx", 2}}, true},  {2000, {{"idx", -1}}, true},
    };
    for (auto [timestamp, endInfo, ends] : cases) {
        beInCall(kServer);
        endInfo["reason"] = {{"code", 7}};
        QRVSignalPacket end = signal(QRVSignalEnd, kServer, endInfo);
        end.timestamp = timestamp;
        // Timestamps near 2000 lie far in the past, and a ttl of 0 keeps the expiry check from
        // dropping the signal first.
        end.ttl = 0;
        receive(end);
        EXPECT_EQ(heard(), ends ? std::vector<std::string>{"end [900,7]"} : std::vector<std::string>{})
            << end.toString();
        // Leaves the call in the cases where the end did not count, so that the next beInCall
        // starts from Idle.
        manager->hangup();
    }
}

TEST_F(CallManagerTest, EngineEventsReachDelegatesThatMayRemoveThemselves) {
    struct OneShot : Recorder, std::enable_shared_from_this<OneShot> {
        void onCallEvent(int event, int64_t from) override {
            // Removes itself while the manager is still delivering the event, which must not upset
            // the delivery to the other delegates.
            manager->removeDelegate(shared_from_this());
            Recorder::onCallEvent(event, from);
        }
        QRVCallManager* manager = nullptr;
    };
    const auto oneShot = std::make_shared<OneShot>();
    oneShot->manager = manager.get();
    manager->addDelegate(std::make_shared<Recorder>());
    manager->addDelegate(oneShot);
    // Added twice on purpose of the check below: one event and one removal have to be enough, with
    // no second copy left to hear more.
    manager->addDelegate(oneShot);

    // Only the call with true becomes an event, number 10 from user 0.
    manager->onLowBandwidth(false);
    manager->onLowBandwidth(true);
    manager->sessionOnEvent(nullptr, 3, kPeer);
    // Commands and data have a callback of their own. The Message type reaches neither, which is
    // why the list below has two entries for three packets.
    for (const auto type :
         {QRVDataFrameContext::AppCommand, QRVDataFrameContext::Message, QRVDataFrameContext::AppData}) {
        manager->didReceiveAppData(shared_const_buffer(size_t{2}), QRVDataFrameContext::ofType(type), kPeer);
    }
    EXPECT_THAT(heard(), ElementsAre("event [10,0]", "event [3,42]", "command [2,42]", "data [2,42]"));
    EXPECT_THAT(oneShot->take(), ElementsAre("event [10,0]"));
}

// The expected end packet shows that close hangs up a running call itself, before it gives up the
// subscription and the session.
TEST_F(CallManagerTest, CloseGetsTheEndOutBeforeTheTransportCloses) {
    beInCall(kPeer);
    manager->close();
    EXPECT_FALSE(vuder->signals->ready);
    EXPECT_EQ(vuder->signals->subscriptions, 0);
    EXPECT_TRUE(vuder->session.load()->closed);
    EXPECT_THAT(sentTexts(), ElementsAre("end 42 900 null"));
}

TEST_F(CallManagerTest, TearDownFromACallbackLeavesLaterTasksHarmless) {
    beInCall(kPeer);
    // The completion runs on the manager's own queue, so the manager is torn down from inside one
    // of its tasks. The invite and the call that come after destory must leave no trace.
    manager->kickMultiparty({0}, 0, [this](int) {
        manager->close();
        manager->destory();
        manager->onReceivedSignalPacket(invite(kStranger));
        manager->callOneOne(kPeer, 2, nullptr, nullptr);
    });
    EXPECT_THAT(heard(), ElementsAre("end [900,0]"));
    EXPECT_THAT(sentTexts(), ElementsAre("end 42 900 null"));
    EXPECT_EQ(manager->getCurrentState(), "");
    // The manager has let go of the transport, and the fixture holds the last reference. The
    // fixture's destructor then calls close and destory a second time, so both have to stand being
    // repeated.
    EXPECT_EQ(vuder.use_count(), 1);
}

}  // namespace
