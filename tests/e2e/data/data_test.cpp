/*
 * Plays data traffic between complete parties that talk through a test server, with Bob behind a
 * proxy that can spoil his link. A test gives each party orders with run and learns the outcome
 * from awaited events, counts of pending events and log lines. It covers application frames and
 * whiteboard commands before, during and after calls, over a bad link and with damaged payloads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "e2e/harness/party.h"

using namespace e2e;
using namespace std::chrono_literals;
using testing::IsEmpty;
using testing::SizeIs;

namespace {

using Bytes = std::vector<uint8_t>;

// The raw payloads further down spell this id out as "wbid":4 and have to change with it.
constexpr int kBoard = 4;
constexpr int kOtherBoard = 5;

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

Bytes randomBytes(size_t size) {
    // Seeded with the size, so a given size yields the same bytes in every run and a failure can
    // be repeated.
    std::mt19937 random(size);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

/// A whiteboard command's wire form, without a tail.
Bytes framed(const std::string& json) {
    // The length prefix has two bytes, high byte first, so the JSON must stay within 65535 bytes.
    return bytesOf(std::string{static_cast<char>(json.size() >> 8), static_cast<char>(json.size())} + json);
}

// A sender's frames keep their order, so what comes next also shows that nothing came before it.

void expectNextFrame(Party& receiver, const std::string& kind, const Party& sender, const Bytes& bytes) {
    const Json frame = receiver.await("appFrame");
    EXPECT_EQ(frame[0], kind);
    EXPECT_EQ(frame[1], sender.uid);
    // Compared inside EXPECT_TRUE so that a mismatch reports two sizes instead of printing up to
    // 20,000 bytes.
    EXPECT_TRUE(frame[2].get<Bytes>() == bytes) << frame[2].size() << " bytes came, " << bytes.size() << " were sent";
}

Json nextCommand(Party& receiver) {
    return receiver.await("boardCommand")[0];
}

Json command(int code) {
    return {{"c", code}};
}

struct DataChannelTest : testing::Test {
    // One party ends the call, but both must finish cleaning up before a test may start the next
    // one or rely on being outside a call.
    void hangUp() {
        alice.run("hangup");
        for (Party* party : {&alice, &bob}) party->awaitLog("callmanager call clean finish");
    }

    // The order matters: the proxy needs the server's port, and Bob is given a pointer to the
    // proxy. Destruction runs the other way, so the parties go before what they are connected to.
    support::TestServer server;
    support::Proxy bobsLink{server.port()};
    Party alice{server, 11};
    Party bob{server, 22, {}, &bobsLink};
};

using WhiteboardTest = DataChannelTest;

TEST_F(DataChannelTest, BroadcastsReachBothOthersAndUnicastsOne) {
    Party carol(server, 33);
    connectAll(alice, {&bob, &carol});
    const Bytes withZeros{0, 1, 0, 255, 0};
    const Bytes large = randomBytes(20'000);

    alice.run("sendAppCommand", withZeros);
    alice.run("sendAppDataTo", large, bob.uid);
    alice.run("sendAppCommandTo", bytesOf("for Carol"), carol.uid);
    // No party has id 44. If this frame went to everyone instead, it would turn up in the strict
    // sequences expected of Bob and Carol.
    alice.run("sendAppDataTo", bytesOf("for nobody in the call"), 44);
    alice.run("sendAppData", Bytes());

    expectNextFrame(bob, "command", alice, withZeros);
    expectNextFrame(bob, "data", alice, large);
    expectNextFrame(bob, "data", alice, {});
    expectNextFrame(carol, "command", alice, withZeros);
    expectNextFrame(carol, "command", alice, bytesOf("for Carol"));
    expectNextFrame(carol, "data", alice, {});

    carol.run("sendAppData", large);
    expectNextFrame(alice, "data", carol, large);
    expectNextFrame(bob, "data", carol, large);
    // A broadcast does not come back to its sender.
    EXPECT_EQ(carol.pending("appFrame"), 0U);
}

TEST_F(DataChannelTest, NothingIsSentOutsideACall) {
    // Covers a broadcast, a unicast and a board command, since each takes its own way through the
    // sender. It runs before the call, while it is ringing and after it has ended.
    const auto sendOneOfEach = [&] {
        alice.run("sendAppCommand", bytesOf("outside"));
        alice.run("sendAppDataTo", bytesOf("outside"), bob.uid);
        alice.run("sendBoardCommand", kBoard, command(1));
    };
    alice.run("registerBoard", kBoard);
    bob.run("registerBoard", kBoard);
    sendOneOfEach();

    alice.run("callOneOne", bob.uid, kAudio);
    bob.await("onReceiveInvite");
    sendOneOfEach();
    bob.run("accept");
    alice.await("onCallConnected");
    alice.run("sendAppData", bytesOf("first call"));
    // This is the first frame Bob sees, so the ones sent earlier were discarded and not saved up
    // until the call connected.
    expectNextFrame(bob, "data", alice, bytesOf("first call"));
    bob.await("onCallConnected");

    hangUp();
    sendOneOfEach();

    connect(alice, bob);
    alice.run("sendAppData", bytesOf("second call"));
    expectNextFrame(bob, "data", alice, bytesOf("second call"));
    EXPECT_THAT(bob.log("received whiteboard command"), IsEmpty());
}

TEST_F(WhiteboardTest, CommandsReachTheBoardOfTheirIdInOrderAndIntactOverABadLink) {
    constexpr int kCommands = 40;
    const Json keys{{"colour", "grün"}, {"points", {{1, 2}, {3.5, 4}}}};
    std::string stroke;
    // Written out as decimal numbers, 3000 random bytes make a text of roughly 10,000 characters,
    // far more than one network packet holds.
    for (const uint8_t byte : randomBytes(3000)) stroke += std::to_string(byte) + ' ';

    for (Party* party : {&alice, &bob}) {
        party->run("registerBoard", kBoard);
        party->run("registerBoard", kOtherBoard);
    }
    connect(alice, bob);
    // Set only after the call is connected, so the losses hit the commands and not the call setup.
    bobsLink.set({.loss = 0.1, .delay = 10ms, .reordering = 0.2});
    // Codes 0, 3, 6 and so on go to the other board. The receiving loop expects one common order
    // over both boards.
    const auto boardOf = [](int code) { return code % 3 == 0 ? kOtherBoard : kBoard; };
    for (int code = 0; code < kCommands; ++code) {
        // Each text starts one character further on than the one before, so texts that were mixed
        // up between commands would be noticed.
        Json fields{{"c", code}, {"keys", keys}, {"text", stroke.substr(code)}};
        // Commands 0, 10, 20 and 30 are unicasts among broadcasts, and the order has to hold
        // across the two kinds.
        if (code % 10 == 0) fields["to"] = bob.uid;
        alice.run("sendBoardCommand", boardOf(code), fields);
    }

    for (int code = 0; code < kCommands; ++code) {
        const Json received = nextCommand(bob);
        ASSERT_EQ(received["c"], code);
        EXPECT_EQ(received["board"], boardOf(code));
        EXPECT_EQ(received["from"], alice.uid);
        EXPECT_EQ(received["onMainQueue"], true);
        EXPECT_EQ(received["json"]["colour"], keys["colour"]);
        EXPECT_EQ(received["json"]["points"], keys["points"]);
        EXPECT_TRUE(received["text"] == stroke.substr(code));
    }
    EXPECT_EQ(alice.pending("boardCommand"), 0U);
    // Board commands must not surface as application data as well.
    EXPECT_EQ(bob.pending("appFrame"), 0U);
}

TEST_F(WhiteboardTest, ABoardReceivesUntilItUnregistersOrTheCallEnds) {
    // A refused command produces no event, so this watches Bob's log until the number of refusals
    // reaches soFar. The count runs on through the whole test, including the second call.
    const auto expectRefused = [&](size_t soFar) {
        alice.run("sendBoardCommand", kBoard, command(0));
        bob.runUntil([&](const Json& lines) { return lines.size() == soFar; }, "log", "but no valid whiteboard");
    };
    const auto expectReceivedOnceRegistered = [&](int code) {
        bob.run("registerBoard", kBoard);
        alice.run("sendBoardCommand", kBoard, command(code));
        EXPECT_EQ(nextCommand(bob)["c"], code);
    };
    connect(alice, bob);

    // Without a kit the registration does not take effect, and sending through the board ends in a
    // log line.
    alice.run("registerBoardWithoutKit", kBoard);
    EXPECT_EQ(alice.run("isBoardRegistered", kBoard), false);
    alice.run("sendBoardCommand", kBoard, command(0));
    EXPECT_THAT(alice.log("no register or null command"), SizeIs(1));
    alice.run("registerBoard", kBoard);
    expectReceivedOnceRegistered(1);

    bob.run("unregisterBoard", kBoard);
    EXPECT_EQ(bob.run("isBoardRegistered", kBoard), false);
    expectRefused(1);
    expectReceivedOnceRegistered(2);

    // Alice's board goes on sending without registering again.
    hangUp();
    connect(alice, bob);
    // The end of the call has dropped Bob's registration, so this refusal is the second one
    // counted.
    expectRefused(2);
    expectReceivedOnceRegistered(3);
}

TEST_F(WhiteboardTest, BadPayloadsAreDroppedAndTheCallGoesOn) {
    const Bytes boardContext{1, 0, 0};
    const Bytes good = framed(R"({"c":7,"wbid":4})");
    // Among these, the prefix 0xFF 0xFF promises 65535 bytes where 2 follow, and 1e30 is too large
    // for its field. The deeply nested one is 64018 bytes long, so its length can still be written
    // and only the nesting stands in the way.
    const std::vector<Bytes> unreadable{
        {},
        {0},
        {0xFF, 0xFF, '{', '}'},
        framed(R"({"wbid":4)"),
        framed(R"({"wbid":4,"c":"text"})"),
        framed(R"({"wbid":4,"c":1e30})"),
        framed(R"({"wbid":4,"deep":)" + std::string(32'000, '[') + std::string(32'000, ']') + "}"),
    };
    alice.run("registerBoard", kBoard);
    bob.run("registerBoard", kBoard);
    connect(alice, bob);

    // Raw frames go out as given, without the checks that sending a board command applies.
    for (const Bytes& payload : unreadable) alice.run("sendRawFrame", boardContext, payload);
    // Here the payload is good and the context is wrong: three have the wrong length and two an
    // unsuitable type.
    for (const Bytes& context : {Bytes{}, Bytes{1, 0}, Bytes{1, 0, 0, 0}, Bytes{100, 0, 0}, Bytes{77, 0, 0}})
        alice.run("sendRawFrame", context, good);
    // 70,000 characters do not fit the length field, so nothing is sent. Otherwise code 1 would
    // arrive ahead of the 7 expected below.
    alice.run("sendBoardCommand", kBoard, Json{{"c", 1}, {"keys", {{"long", std::string(70'000, 'x')}}}});
    alice.run("sendRawFrame", boardContext, good);

    EXPECT_EQ(nextCommand(bob)["c"], 7);
    // Exactly the unreadable payloads are counted: frames with a bad context are turned away
    // before their payload is parsed.
    EXPECT_THAT(bob.log("but parse data failed"), SizeIs(unreadable.size()));
    EXPECT_EQ(bob.pending("appFrame"), 0U);
    // Traffic in the other direction shows that the connection has survived on both sides.
    bob.run("sendAppCommand", bytesOf("still here"));
    expectNextFrame(alice, "command", bob, bytesOf("still here"));
    EXPECT_EQ(bob.pending("onCallEnd"), 0U);
}

}  // namespace
