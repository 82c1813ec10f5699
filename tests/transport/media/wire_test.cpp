// What the media path does with input that it cannot trust.

#include <gmock/gmock.h>

#include "client/media/relaychoice.h"
#include "fakevideo.h"
#include "wire/media/link.h"

namespace mediatest {
namespace {

TEST(MediaWireTest, PayloadsThatContradictThemselvesAreRefused) {
    const Bytes full(kFragmentBytes);
    const Bytes small(10);
    const Bytes tooManyArrivals(Report::kMaxArrivalBytes + 1);
    // Writes the payload as a packet, takes the given number of bytes off its end and tells
    // whether the rest still parses.
    const auto parses = [](const Payload& payload, size_t cut = 0) {
        Bytes packet;
        writePacket({}, payload, packet);
        packet.resize(packet.size() - cut);
        return parsePayload(packet).has_value();
    };

    EXPECT_TRUE(parses(Fragment{.index = 1, .count = 2, .bytes = small}));
    EXPECT_FALSE(parses(Fragment{.index = 2, .count = 2, .bytes = small}));
    // Only the last fragment of a frame may be short: 10 bytes pass above as index 1 of 2 but not
    // as index 0.
    EXPECT_FALSE(parses(Fragment{.index = 0, .count = 2, .bytes = small}));
    // This fragment is full, so what gets it refused is the frame size that 65535 such pieces
    // would claim.
    EXPECT_FALSE(parses(Fragment{.index = 0, .count = 65535, .bytes = full}));
    EXPECT_FALSE(parses(Fragment{.count = 1}, 1));

    EXPECT_TRUE(parses(AudioBundle{.packets = {small}}));
    EXPECT_FALSE(parses(AudioBundle{.packets = {small}}, 1));
    // A bundle must hold at least one packet, and seven are too many.
    EXPECT_FALSE(parses(AudioBundle{}));
    EXPECT_FALSE(parses(AudioBundle{.packets = std::vector<ByteSpan>(7, small)}));

    EXPECT_TRUE(parses(Report{}));
    EXPECT_FALSE(parses(Report{}, 1));
    EXPECT_FALSE(parses(Report{.reverse = {.lossPercent = 101}}));
    EXPECT_FALSE(parses(Report{.arrivals = tooManyArrivals}));
}

TEST(MediaWireTest, DecoderCapacityOfAnyOtherLengthIsRefused) {
    const auto message = writeControl(KeyFrameRequest{5, true, LMVideoDecoderCapacity{}});
    Bytes bytes(message.span().begin(), message.span().end());
    EXPECT_TRUE(parseControl(bytes));
    // One byte less is refused here and one byte more below, so the length has to match exactly.
    EXPECT_FALSE(parseControl(ByteSpan(bytes).first(bytes.size() - 1)));
    bytes.push_back(0);
    EXPECT_FALSE(parseControl(bytes));
}

TEST(MediaWireTest, UnfinishedFramesTakeBoundedMemoryAndDoNotBlockTheRest) {
    const Bytes full(kFragmentBytes);
    FrameAssembler assembler;
    std::vector<Frame> ready;
    const Lane video{Stream::Video};

    uint32_t frame = 0;
    // Each fragment starts another frame that lacks 9999 pieces, so none is ever completed. The
    // loop ends when the assembler refuses one; the ASSERT ends the test if it never does.
    while (assembler.add({.lane = video, .frame = frame, .count = 10000, .bytes = full}, ready))
        ASSERT_LT(++frame, 100000U);
    EXPECT_LE(assembler.bytes(), FrameAssembler::kCrowdedBytes);
    EXPECT_TRUE(ready.empty());

    // Data still gets through while the video lane is full. The key frame after it restarts that
    // lane, which discards the unfinished frames, so no bytes are left.
    EXPECT_TRUE(assembler.add({.lane = {Stream::Data}, .count = 1, .bytes = full}, ready));
    EXPECT_TRUE(assembler.add({.lane = video, .key = true, .restart = true, .frame = frame, .count = 1}, ready));
    EXPECT_EQ(ready.size(), 2U);
    EXPECT_EQ(assembler.bytes(), 0U);

    // Frames that are due next may grow further, but not without end either.
    for (Fragment fragment{.count = 10000, .bytes = full}; assembler.add(fragment, ready);) {
        ASSERT_LE(assembler.bytes(), FrameAssembler::kMaxBytes);
        // Moves on to the next source at 9000 of 10000 fragments, so again no frame is completed
        // and memory can only grow until add() refuses.
        if (++fragment.index == 9000)
            fragment = {{Stream::Video, fragment.lane.source + 1}, false, false, 0, 0, 10000, full};
    }
}

TEST(MediaWireTest, RelayEndIgnoresAClaimedSourceAndItsOwnDatagrams) {
    struct End : Link::Listener {
        void transmit(ByteSpan datagram) override { sent.assign(datagram.begin(), datagram.end()); }
        void onAudio(int64_t source, ByteSpan, TimePoint) override { sources.push_back(source); }
        void onFrame(Frame, TimePoint) override {}
        bool hasRoomForData() const override { return true; }

        Bytes sent;
        std::vector<int64_t> sources;
    } client, relay;
    const Ticket ticket = Ticket::generate();
    const TimePoint now = Clock::now();
    Link clientLink(Link::End::Client, ticket, client, now);
    Link relayLink(Link::End::Relay, ticket, relay, now);
    const Bytes packet(5);

    // Handing the relay's end its own datagram shows that the two directions are told apart, even
    // though both ends hold the same ticket.
    relayLink.sendAudio(1, packet, 0, now);
    EXPECT_EQ(relayLink.receive(relay.sent, now), Link::Receipt::Rejected);

    clientLink.sendAudio(99, packet, 0, now);
    // Two copies of the first datagram: one is delivered after the second datagram has overtaken
    // it, the other repeats it.
    Bytes overtaken = client.sent;
    Bytes replayed = client.sent;
    clientLink.sendAudio(99, packet, 0, now);
    EXPECT_EQ(relayLink.receive(client.sent, now), Link::Receipt::Newest);
    EXPECT_EQ(relayLink.receive(overtaken, now), Link::Receipt::Accepted);
    EXPECT_EQ(relayLink.receive(replayed, now), Link::Receipt::Rejected);
    // The client claimed source 99, but the relay's end reports 0. Two entries also show that the
    // rejected replay was not delivered.
    EXPECT_THAT(relay.sources, testing::ElementsAre(0, 0));
}

TEST(MediaWireTest, PeerCannotNameARelayOfHisOwn) {
    using vuder::wire::Address;
    const Address server{"calls.example", 443};
    // Only the relay that both lists name is kept. It comes after the server, which is used
    // although neither list has it.
    EXPECT_EQ(chooseRelays(server, {"stranger.example:9", "127.0.0.2:19001"}, {"127.0.0.1:19001", "127.0.0.2:19001"}),
              (std::vector{server, Address{"127.0.0.2", 19001}}));
}

}  // namespace
}  // namespace mediatest
