// Real sessions, sockets and server. How well the rates are controlled is shown in simulated time, in adaptation_test.

#include <gmock/gmock.h>
#include <vuder/clock.h>
#include <vuder/random.h>
#include <vuder/signalpacket.h>
#include <vuder/transportsession.h>

#include <thread>

#include "fakevideo.h"
#include "support/proxy.h"
#include "support/wait.h"

namespace mediatest {
namespace {

using support::Proxy;
using support::waitUntil;
using testing::ElementsAre;
using testing::IsEmpty;
using Buffer = shared_const_buffer;
using SessionPtr = std::shared_ptr<QRVTransportSession>;

// Takes the bytes by value and moves them in, so a braced list such as buffer({1, 2, 3}) becomes a
// payload within one expression.
Buffer buffer(Bytes bytes) {
    return Buffer(std::move(bytes));
}

/// What a session has handed to its delegates.
struct Received {
    struct Packet {
        Buffer payload;
        Buffer context;
        short seqid;
        int64_t from;

        // Compares payload, context, seqid and sender together, so the tests can hold whole lists
        // of deliveries against what was sent, order included.
        bool operator==(const Packet&) const = default;
    };
    struct Request {
        int64_t requester;
        bool thumbnail;
        std::shared_ptr<LMVideoDecoderCapacity> capacity;
    };

    // Stays 0 until the first call signal comes in; awaitSignal() relies on that.
    int64_t createdSid = 0;
    std::vector<Packet> audio;
    std::vector<Packet> data;
    // One decoder for each sender. Main pictures and thumbnails of the same sender go through the
    // same one.
    std::map<int64_t, FakeDecoder> video;
    std::vector<Request> requests;
    std::vector<std::string> notices;
    std::thread::id audioThread;
    std::thread::id dataThread;
};

/// Stands in for the call manager and the three engines.
class Engines : public QRVSignalHandlerProtocol,
                public QRVTransportSessionDelegate,
                public QRVTransportSessionAudioDelegate,
                public QRVTransportSessionVideoDelegate,
                public QRVTransportSessionDataDelegate {
public:
    // Returns a copy made under the lock, since the callbacks keep writing on other threads. Two
    // calls may see different states, and indexing video on such a copy adds an empty decoder to
    // the copy alone, so a sender who was never seen reads as 0 frames.
    Received received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Index 0 is for the main stream, 1 for the thumbnail. askForIFrameFrom() sets a flag on a
    // callback, and sendPicture() takes it on the camera thread, hence the atomics.
    std::atomic<bool> keyWanted[2]{};
    std::atomic<int> repeatFactor{0};
    std::atomic<bool> closeOnAudio{false};

private:
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override {
        std::lock_guard lock(mutex_);
        // Keeps the id from whichever call signal came last: for the caller the server's answer to
        // his request, for the others the invitation.
        received_.createdSid = packet.session_id;
    }
    void sessionOnRequestVideoUsers(const std::vector<int64_t>& users) override {
        note("request " + testing::PrintToString(users));
    }
    void sessionOnParticipantsChanged(const std::vector<int64_t>& joined,
                                      const std::vector<int64_t>& staying) override {
        note("present " + testing::PrintToString(joined) + testing::PrintToString(staying));
    }
    void didReceiveAudioData(SessionPtr session, Buffer payload, Buffer context, short seqid, int64_t from) override {
        // Closes before the lock is taken: the mutex is not recursive, so a callback that ran
        // inside close() would block on it. The packet that triggers the close is still recorded
        // below.
        if (closeOnAudio) session->close();
        std::lock_guard lock(mutex_);
        received_.audio.push_back({payload, context, seqid, from});
        received_.audioThread = std::this_thread::get_id();
    }
    void didReceiveData(SessionPtr, Buffer payload, Buffer context, short seqid, int64_t from) override {
        std::lock_guard lock(mutex_);
        received_.data.push_back({payload, context, seqid, from});
        received_.dataThread = std::this_thread::get_id();
    }
    void didReceiveVideoData(SessionPtr, Buffer data, Buffer context, short seqid, int64_t from) override {
        std::lock_guard lock(mutex_);
        // The first picture of a sender creates his decoder. The lock is held throughout the
        // decoding, so received() sees a picture either wholly counted or not at all.
        received_.video[from].decode(seqid, context.span(), data.span(), Clock::now());
    }
    void askForIFrameFrom(SessionPtr, int64_t requester, bool isThumb,
                          std::shared_ptr<LMVideoDecoderCapacity> capacity) override {
        std::lock_guard lock(mutex_);
        received_.requests.push_back({requester, isThumb, capacity});
        // The bool serves as the index, so a request for the thumbnail leaves the main stream's
        // flag alone.
        keyWanted[isThumb] = true;
    }
    void stopAcceptVideoForLowBandwidth(SessionPtr, bool stopped) override { note(stopped ? "stopped" : "resumed"); }
    int requestJitterBufferAudioRepeatFactorOf(SessionPtr, int64_t) override { return repeatFactor; }

    void sessionOnEvent(SessionPtr, int, int64_t) override {}
    bool requestUIInfoViewPos(SessionPtr, int*, int*, int*, int*, int64_t) override { return false; }
    void notifyNotSeenInUI(const int64_t*, unsigned) override {}
    void memberUIOfMeInfoChanged(SessionPtr, int64_t, std::shared_ptr<LMMemberUIOfMeInfo>) override {}

    void note(std::string text) {
        std::lock_guard lock(mutex_);
        received_.notices.push_back(std::move(text));
    }

    mutable std::mutex mutex_;
    Received received_;
};

/// A logged-in user behind a link of his own.
class User {
public:
    // The client is built from the profile that has been through link.route(), which is what puts
    // the proxy in its path. The handler is registered before the service starts, so that no early
    // signal finds nobody listening.
    User(const support::TestServer& server, int64_t uid) : uid(uid), link(server.port(), static_cast<uint32_t>(uid)) {
        const auto profile = link.route(server.issue(uid));
        client_ = support::registeredClient(profile, directory_.path());
        client_->signalService->registerHandler(engines, QRVSignalPacket::kCallCategory);
        client_->signalService->start();
        EXPECT_EQ(support::logIn(*client_, uid, profile.token), 0);
    }

    ~User() {
        // Assigning an empty jthread asks the camera thread to stop and joins it. This has to come
        // first, because that thread uses the session until its last round. The session may be
        // null when the user never opened one or a test has given it away.
        camera_ = {};
        if (session) session->close();
        client_->close();
    }

    Received received() const { return engines->received(); }

    /// Invites one user, or through the server several.
    int64_t invite(int64_t to, const std::vector<int64_t>& members = {}) {
        // The request carries session id 0, as there is none yet. The id comes back as a signal,
        // and only then can the invitation name it. A user can do this once: awaitSignal() would
        // hand a second call the old id at once.
        signal(kSidRequest, 0, QRVSignalPacket::kServer);
        const int64_t sid = awaitSignal();
        signal(kInvite, sid, to, {{"members", members}, {"relays", client_->selectedUdpRelays()}});
        return sid;
    }

    // Waits for the invitation first, as the answer must carry its session id.
    void accept(int64_t to) { signal(kAccept, awaitSignal(), to); }

    void open(int64_t sid) {
        // The id must already be known here, from invite() or from the signal that accept() waited
        // for. One Engines object serves as all four delegates, so its use count later tells
        // whether the session has let go of them.
        session = client_->newTransportSession(sid, client_->selectedUdpRelays(), 0);
        session->delegate = engines;
        session->audioDelegate = engines;
        session->videoDelegate = engines;
        session->dataDelegate = engines;
    }

    /// Sends sound and pictures at the suggested rates until the user goes.
    void startMedia(int limitKbps, bool withThumbnail = false) {
        // This limit is in bit/s while the suggestions are in kbit/s: startMedia(1200) sets
        // 1200000 here, and suggestedBitrate() can then reach 1200.
        session->setSoftBitrateLimit(limitKbps * 1000);
        camera_ = std::jthread([this, withThumbnail](std::stop_token stop) {
            // The encoders live on the camera thread's own stack and are touched by no other
            // thread, so they need no lock. Requests for key frames reach them through the atomics
            // in Engines.
            FakeEncoder encoders[] = {{}, {.thumbnail = true}};
            for (short seqid = 0; !stop.stop_requested(); ++seqid) {
                session->sendAudioData(buffer(pattern(seqid, 160)), {}, seqid);
                sendPicture(encoders[0], session->suggestedBitrate());
                if (withThumbnail) sendPicture(encoders[1], session->suggestedThumbBitrate());
                // Gives about 30 rounds a second, each with one audio packet and one picture for
                // each stream. The stop request is seen only between rounds, so ending the media
                // can take one sleep longer.
                std::this_thread::sleep_for(33ms);
            }
        });
    }

    const int64_t uid;
    Proxy link;
    const std::shared_ptr<Engines> engines = std::make_shared<Engines>();
    SessionPtr session;

private:
    enum SignalType { kInvite = 1, kSidRequest = 2, kAccept = 6 };

    void signal(SignalType type, int64_t sid, int64_t to, nlohmann::json info = {}) {
        // A signal that cannot be sent marks the test as failed but does not end it; the waits
        // that follow then run out by themselves.
        EXPECT_TRUE(client_->signalService->send(
            std::make_shared<QRVSignalPacket>(QRVSignalPacket{.category = QRVSignalPacket::kCallCategory,
                                                              .timestamp = serverTimeMs(),
                                                              .to = to,
                                                              .uuid = makeUuid(),
                                                              .type = type,
                                                              .session_id = sid,
                                                              .info = std::move(info)})));
    }

    int64_t awaitSignal() const {
        // ASSERT cannot be used in a function that returns a value, so after a timeout the test is
        // marked failed and goes on with session id 0.
        EXPECT_TRUE(waitUntil([&] { return received().createdSid != 0; }));
        return received().createdSid;
    }

    void sendPicture(FakeEncoder& encoder, int kbps) {
        // exchange() reads and clears in one step, so a request that comes in right after it is
        // kept for the next picture instead of being lost.
        if (engines->keyWanted[encoder.thumbnail].exchange(false)) encoder.keyWanted = true;
        const FakeFrame frame = encoder.encode(kbps);
        session->sendVideoData(buffer(frame.payload), buffer(frame.context), frame.seqid, frame.key, encoder.thumbnail);
    }

    // Members are destroyed in reverse order, so the client is released while the directory it was
    // given still exists.
    support::TempDir directory_;
    std::shared_ptr<QRVVuder> client_;
    std::jthread camera_;
};

QRVParticipants mapOf(QRVParticipantMap map) {
    return std::make_shared<const QRVParticipantMap>(std::move(map));
}

class SessionTest : public testing::Test {
protected:
    // The two signal each other directly, without the server as the addressee. This is the
    // one-to-one case, as opposed to callWith().
    void call() {
        sid = alice.invite(bob.uid);
        bob.accept(alice.uid);
        openAll({&alice, &bob});
    }

    void callWith(User& carol) {
        // Addressed to the server with a list of members, this makes a group call, and the answers
        // go to the server as well.
        sid = alice.invite(QRVSignalPacket::kServer, {bob.uid, carol.uid});
        bob.accept(QRVSignalPacket::kServer);
        carol.accept(QRVSignalPacket::kServer);
        openAll({&alice, &bob, &carol});
    }

    void openAll(const std::vector<User*>& users) const {
        // Opens every session before it waits for any. A measured round trip proves that a user's
        // path works in both directions, so media sent afterwards is not lost to a connection
        // still being set up. A failed ASSERT leaves only this helper, not the test that called
        // it.
        for (User* user : users) user->open(sid);
        for (User* user : users) ASSERT_TRUE(waitUntil([&] { return user->session->avgRTTDown() > 0; }));
    }

    /// Returns when all that Alice has sent before is with Bob, or has been dropped.
    void sendMarker(short seqid) {
        // The seqid must not have been used for audio to Bob before in the same test, or the count
        // is above 0 already and the wait proves nothing.
        alice.session->sendAudioData(buffer({0}), {}, seqid);
        ASSERT_TRUE(
            waitUntil([&] { return std::ranges::count(bob.received().audio, seqid, &Received::Packet::seqid) > 0; }));
    }

    // Declared before the users, so it is built before they log in and outlives them.
    support::TestServer server;
    User alice{server, 11};
    User bob{server, 22};
    int64_t sid = 0;
};

TEST_F(SessionTest, AudioArrivesUntouchedWithItsTrueSenderAndNeverComesBack) {
    call();
    std::vector<Received::Packet> sent;
    // The seqids run over the edge of a short, from 32767 to -32768, and 5 occurs twice with
    // different sizes. All five packets must arrive, so the session may neither sort nor drop by
    // this number.
    for (const auto& [size, seqid] : {std::pair<size_t, short>{1, 32767}, {2, -32768}, {3, 5}, {900, 5}, {120, -1}}) {
        sent.push_back({buffer(pattern(seqid, size)), buffer({1, 2, 3}), seqid, alice.uid});
        EXPECT_EQ(alice.session->sendAudioData(sent.back().payload, sent.back().context, seqid), 0);
    }
    // 900 bytes passed above, while 1200 are too many for one audio packet and are refused at
    // once, so Bob still gets just the five.
    EXPECT_EQ(alice.session->sendAudioData(Buffer(1200), {}, 0), -1);

    ASSERT_TRUE(waitUntil([&] { return bob.received().audio.size() == sent.size(); }));
    EXPECT_EQ(bob.received().audio, sent);
    EXPECT_THAT(alice.received().audio, IsEmpty());
}

TEST_F(SessionTest, DataReachesAllOrOneInOrderAndWaitsForItsDelegate) {
    User carol(server, 33);
    callWith(carol);
    // Without a delegate, Carol's frames have to wait in her session until one is set further
    // down.
    carol.session->dataDelegate = nullptr;
    const Received::Packet empty{{}, buffer({200, 0, 0}), 1, alice.uid};
    // 1048577 bytes, one more than a mebibyte, and addressed to Bob alone. The small frame sent
    // after it must not overtake it.
    const Received::Packet large{buffer(pattern(2, (1 << 20) + 1)), buffer({201, 0, 0}), 2, alice.uid};
    const Received::Packet last{buffer({9}), {}, 3, alice.uid};

    // Makes sure that Bob has heard audio, so audioThread is set when the two threads are compared
    // below.
    sendMarker(1);
    alice.session->sendData(empty.payload, empty.context, empty.seqid);
    alice.session->sendData(large.payload, large.context, large.seqid, bob.uid);
    alice.session->sendData(last.payload, last.context, last.seqid);
    ASSERT_TRUE(waitUntil([&] { return bob.received().data.size() == 3; }, 120s));
    // EXPECT_TRUE on the comparison keeps a failure from printing a megabyte of payload, as
    // EXPECT_EQ would.
    EXPECT_TRUE(bob.received().data == std::vector({empty, large, last}));
    EXPECT_NE(bob.received().dataThread, bob.received().audioThread);

    carol.session->dataDelegate = carol.engines;
    ASSERT_TRUE(waitUntil([&] { return carol.received().data.size() == 2; }));
    // The large frame was for Bob only, so Carol gets the first and the last, still in the order
    // of sending.
    EXPECT_TRUE(carol.received().data == std::vector({empty, last}));
    EXPECT_THAT(alice.received().data, IsEmpty());
}

TEST_F(SessionTest, OneToOnePeerJoinsTheFirstMapAndIsAskedForTwiceBeforeHeIsAnnounced) {
    call();
    // Even with no map at all, the peer of a one-to-one call counts as a participant.
    bob.session->setActiveParticipants(nullptr);
    EXPECT_TRUE(bob.session->participants.load()->contains(alice.uid));

    alice.session->setActiveParticipants(mapOf({{11, 1}}));
    // The map given names only Alice herself. Bob is added with -1, which the next map replaces
    // with his real value.
    EXPECT_EQ(*alice.session->participants.load(), (QRVParticipantMap{{11, 1}, {22, -1}}));
    alice.session->setActiveParticipants(mapOf({{11, 1}, {22, 2}}));
    alice.session->setActiveParticipants(nullptr);
    alice.session->setActiveParticipants(mapOf({{11, 1}, {22, 2}, {33, 3}}));
    alice.session->setActiveParticipants(mapOf({{11, 1}, {33, 3}}));

    // Waits for seven or more, then closes the session, so the list has come to rest when it is
    // compared. A notice too many fails the exact match just as a missing one does.
    ASSERT_TRUE(waitUntil([&] { return alice.received().notices.size() >= 7; }));
    alice.session->close();
    // The two lists after "present" are those who joined and those who stayed. Bob's leaving shows
    // only in the last notice, where 33 stays alone. Alice's own 11 is never listed.
    EXPECT_THAT(alice.received().notices,
                ElementsAre("request { 22 }", "request { 22 }", "present { 22 }{}", "request { 33 }", "request { 33 }",
                            "present { 33 }{ 22 }", "present {}{ 33 }"));
}

TEST_F(SessionTest, VideoOfAStrangerStartsAtAKeyFrameOnceHeIsAParticipant) {
    User carol(server, 33);
    callWith(carol);
    const LMVideoDecoderCapacity capacity{.codecs = {{{1, 3}, {2, 1}}}, .flag = 1};
    bob.session->decoderCapacity = std::make_shared<LMVideoDecoderCapacity>(capacity);
    // Alice's 11 is left out of Bob's map. Carol sets no map, and her 20 frames prove that the
    // video is flowing while Bob is given none of it.
    bob.session->setActiveParticipants(mapOf({{22, 2}, {33, 3}}));
    alice.startMedia(200);
    ASSERT_TRUE(waitUntil([&] { return carol.received().video[11].frames > 20; }));
    EXPECT_EQ(bob.received().video[11].frames, 0);

    // Bob now comes in mid-stream, where ordinary frames build on pictures he never had. His
    // session must ask Alice for a key frame of the main stream and pass on the decoder capacity
    // set above.
    bob.session->setActiveParticipants(mapOf({{11, 1}, {22, 2}, {33, 3}}));
    ASSERT_TRUE(waitUntil([&] { return bob.received().video[11].frames > 5; }));
    EXPECT_EQ(bob.received().video[11].corrupt, 0);
    EXPECT_TRUE(std::ranges::any_of(alice.received().requests, [&](const Received::Request& request) {
        return request.requester == bob.uid && !request.thumbnail && request.capacity && *request.capacity == capacity;
    }));
}

TEST_F(SessionTest, LossyLinkDeliversWholeFramesAndDataOnceAndIsMeasured) {
    call();
    for (User* user : {&alice, &bob}) user->link.set({.loss = 0.1, .delay = 48ms, .jitter = 4ms, .reordering = 0.02});
    alice.startMedia(500);
    std::vector<Received::Packet> sent;
    for (short seqid = 0; seqid < 40; ++seqid) {
        // Sizes grow from 0 to 39 * 60 = 2340 bytes, so the set holds an empty frame, small ones
        // and some too large for a single datagram.
        sent.push_back({buffer(pattern(seqid, 60 * seqid)), {}, seqid, alice.uid});
        alice.session->sendData(sent.back().payload, {}, seqid);
    }

    // Waits for at least 40 data frames rather than exactly 40, so a frame delivered twice ends
    // the wait and then fails the comparison.
    ASSERT_TRUE(waitUntil([&] { return bob.received().video[11].frames > 150 && bob.received().data.size() >= 40; }));
    EXPECT_EQ(bob.received().video[11].corrupt, 0);
    EXPECT_TRUE(bob.received().data == sent);

    // Both ends count. 48 ms each way make 96 ms, so 110 with a tolerance of 15 takes 95 to 125
    // and leaves most of its room above.
    const auto near = [](int figure, int expected, int tolerance) { return std::abs(figure - expected) <= tolerance; };
    // A busy machine only ever adds to the round trip.
    EXPECT_TRUE(waitUntil([&] { return near(alice.session->avgRTT(), 110, 15); }));
    EXPECT_TRUE(waitUntil([&] { return near(bob.session->avgRTTDown(), 110, 15); }));
    EXPECT_TRUE(waitUntil([&] { return near(alice.session->lossRateUp(), 10, 2); }));
    EXPECT_TRUE(waitUntil([&] { return near(bob.session->lossRateDown(), 10, 2); }));
    EXPECT_TRUE(waitUntil([&] { return near(bob.session->averageLossRateDown(), 10, 4); }));
    EXPECT_TRUE(waitUntil([&] { return near(alice.session->repairRate(), 20, 12); }));

    int64_t average = 0, max = 0, total = 0;
    bob.session->statisticsTrafficInBytes(average, max, total);
    EXPECT_TRUE(average > 0 && max >= average && total > max);
    EXPECT_GT(alice.session->trafficOut(), 0);
}

TEST_F(SessionTest, SuggestionsFollowTheLinkAndHonourTheLimits) {
    call();
    alice.link.set({.delay = 10ms, .rateKbps = 2000});
    alice.startMedia(1200);
    const auto& session = *alice.session;
    const auto fits = [&](int kbps) { return session.suggestedBitrate() + session.suggestedAudioBitrate() < kbps; };
    // The soft limit of 1200 is below the 2000 of the link, so a suggestion that has climbed as
    // far as it may stands at exactly 1200.
    const auto full = [&] { return session.suggestedBitrate() == 1200; };
    ASSERT_TRUE(waitUntil(full, 60s));

    // The bounds are the controller's, far above what a busy machine adds.
    alice.link.set({.delay = 10ms, .rateKbps = 400});
    EXPECT_TRUE(waitUntil([&] { return fits(400); }, 5s));
    alice.link.set({.delay = 10ms, .rateKbps = 2000});
    EXPECT_TRUE(waitUntil(full, 20s));

    for (User* user : {&alice, &bob}) user->link.set({.loss = 0.05, .delay = 10ms});
    // Watches for the full 10 s and passes when the rate never drops below 900: random loss of 5 %
    // must not be taken for a full link. This line therefore takes its whole time whenever the
    // test succeeds.
    EXPECT_FALSE(waitUntil([&] { return session.suggestedBitrate() < 900; }, 10s));
    for (User* user : {&alice, &bob}) user->link.set({});

    // This limit is in kbit/s, unlike the soft limit in startMedia(), and covers sound and
    // pictures together.
    alice.session->setBandwidthUpperLimit(300);
    EXPECT_EQ(session.bandwidthUpperLimit(), 300U);
    ASSERT_TRUE(waitUntil([&] { return session.maxPermitBitrate() == 300 && session.trafficOut() <= 300; }));
    EXPECT_TRUE(fits(300));
    EXPECT_GT(session.maxPermitBitrateExceeded(), 0);
    EXPECT_EQ(bob.received().video[11].corrupt, 0);
}

TEST_F(SessionTest, ThinMemberGetsTheThumbnailWhileTheOtherKeepsTheMainStream) {
    User carol(server, 33);
    // Set before the call begins, so Carol's session never sees a fast link.
    carol.link.set({.delay = 10ms, .rateKbps = 300});
    callWith(carol);
    alice.startMedia(1000, true);

    EXPECT_TRUE(waitUntil(
        [&] {
            // All four must hold at the same moment. The last one shows that Carol's 300 kbit/s do
            // not pull down the rate of the main stream that Bob still watches.
            return carol.received().video[11].thumbnail && !bob.received().video[11].thumbnail &&
                   bob.received().video[11].frames > 30 && alice.session->suggestedBitrate() > 700;
        },
        60s));
    EXPECT_EQ(bob.received().video[11].corrupt + carol.received().video[11].corrupt, 0);
}

TEST_F(SessionTest, RepeatFactorOfTheJitterBufferBringsRedundancy) {
    call();
    alice.startMedia(50);
    // Neither link loses anything, so the extra traffic can come only from this factor, which
    // Bob's session asks of his engines and Alice's has to act on. Back at 0, it must vanish
    // entirely.
    bob.engines->repeatFactor = 3;
    EXPECT_TRUE(waitUntil([&] { return alice.session->repairRate() > 30; }));
    bob.engines->repeatFactor = 0;
    EXPECT_TRUE(waitUntil([&] { return alice.session->repairRate() == 0; }));
}

TEST_F(SessionTest, WireShowsNoPayloadAndTakesNoForgedReplayedOrTruncatedDatagram) {
    call();
    struct Wire {
        std::mutex mutex;
        std::vector<std::pair<Proxy::Direction, Bytes>> datagrams;
    };
    const auto record = [](User& user) {
        auto wire = std::make_shared<Wire>();
        // The callback owns a share of the record, so the record lives as long as the tap does.
        // The mutex is there because datagrams are noted while the test goes on sending.
        user.link.tap([wire](Proxy::Direction direction, ByteSpan datagram) {
            std::lock_guard lock(wire->mutex);
            wire->datagrams.emplace_back(direction, Bytes(datagram.begin(), datagram.end()));
        });
        return wire;
    };
    const auto wires = {std::pair(&alice, record(alice)), std::pair(&bob, record(bob))};

    const std::string secret = "attack at dawn, bring sandwiches";
    const Buffer payload(secret.data(), secret.size());
    alice.session->sendAudioData(payload, {}, 1);
    alice.session->sendData(payload, {}, 1);
    // Larger than a datagram may be, so it travels in several pieces and the size check below has
    // something to find.
    alice.session->sendData(Buffer(5000), {}, 2);
    ASSERT_TRUE(waitUntil([&] { return bob.received().data.size() == 2; }));

    for (const auto& [user, wire] : wires) {
        // Recording ends before anything is injected, or the list being walked would grow with its
        // own replays.
        user->link.tap(nullptr);
        for (auto [direction, datagram] : wire->datagrams) {
            EXPECT_LT(datagram.size(), 1200U);
            EXPECT_TRUE(std::ranges::search(datagram, payload.span()).empty());
            // Each datagram comes back three times: whole as a replay, cut to its first half, and
            // with one byte changed. The loop works on a copy, so the change stays out of the
            // record.
            user->link.inject(direction, datagram);
            user->link.inject(direction, ByteSpan(datagram).first(datagram.size() / 2));
            datagram[2] += 0x40;  // Were it believed, everything after it would look too old.
            user->link.inject(direction, datagram);
        }
    }
    // Sent last, the marker proves two things by arriving: Bob's side has gone through what was
    // injected, and none of it has made new datagrams look old. Hence two audio packets, the first
    // and the marker.
    sendMarker(2);
    EXPECT_EQ(bob.received().audio.size(), 2U);
    EXPECT_EQ(bob.received().data.size(), 2U);
}

TEST_F(SessionTest, OutsiderWhoKnowsTheSessionIdGetsNothingInOrOut) {
    User mallory(server, 66);
    call();
    // Mallory has logged in but was never invited. He is opened directly, because openAll() would
    // wait for a round trip that he is not going to get.
    mallory.open(sid);
    mallory.startMedia(100);
    alice.startMedia(100);

    ASSERT_TRUE(waitUntil([&] { return mallory.session->metrix.load()->noReceivedWarning(); }));
    ASSERT_TRUE(waitUntil([&] { return bob.received().video[11].frames > 5; }));
    EXPECT_THAT(mallory.received().audio, IsEmpty());
    // Bob sends no media in this test, so any sound Alice heard would have to be Mallory's.
    EXPECT_THAT(alice.received().audio, IsEmpty());
    EXPECT_EQ(mallory.session->trafficIn(), 0);
}

TEST_F(SessionTest, HeartbeatsKeepALoneMemberAliveAndTheirAbsenceShows) {
    const int64_t before = serverTimeMs();
    // Bob neither accepts nor opens a session, so whatever Alice receives here does not come from
    // another member.
    alice.open(alice.invite(QRVSignalPacket::kServer, {bob.uid}));
    const auto& session = *alice.session;
    const auto metrix = session.metrix.load();
    // The time of last receipt must be sensible from the start, before the test has waited for
    // anything to arrive; the suggestions must likewise be usable at once.
    EXPECT_GE(session.lastReceiveTimestamp(), before);
    EXPECT_GT(std::min({session.suggestedBitrate(), session.suggestedThumbBitrate(), session.suggestedAudioBitrate()}),
              0);
    ASSERT_TRUE(waitUntil([&] { return static_cast<int64_t>(session.lastReceiveTimestamp()) > before + 500; }));

    alice.link.set({.blackout = true});
    // The same metrix object, loaded once above, is polled through the blackout and after it, so
    // it has to be updated in place. Everything must recover without the session being opened
    // anew.
    ASSERT_TRUE(waitUntil([&] { return metrix->noReceivedOver3s() && !session.networkReachable(); }));
    EXPECT_TRUE(metrix->noReceivedWarning());
    alice.link.set({});
    EXPECT_TRUE(waitUntil([&] { return !metrix->noReceivedWarning() && session.networkReachable(); }));
}

TEST_F(SessionTest, ClosingFromADelegateEndsDeliveryAndDropsTheDelegates) {
    call();
    bob.engines->closeOnAudio = true;
    for (short seqid = 0; seqid < 20; ++seqid) alice.session->sendAudioData(buffer({1}), {}, seqid);
    // A use count of 1 leaves only the pointer in User, so the session has dropped all four
    // delegates.
    ASSERT_TRUE(waitUntil([&] { return !bob.received().audio.empty() && bob.engines.use_count() == 1; }));

    EXPECT_EQ(bob.session->sendAudioData(buffer({1}), {}, 0), -1);
    // The exchange gives up the test's own pointer, and the temporary dies with this statement.
    // The session can then expire only when nothing inside the client holds on to it either. The
    // count below is taken after that, when no further delivery is possible.
    const std::weak_ptr<QRVTransportSession> session = std::exchange(bob.session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session.expired(); }));
    EXPECT_EQ(bob.received().audio.size(), 1U);
}

}  // namespace
}  // namespace mediatest
