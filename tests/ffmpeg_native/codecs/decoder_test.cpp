/*
 * Feeds FFmpeg-backed decoders with streams from the fixture's encoder, from the ffmpeg program
 * and from damaged bytes, and compares what reaches the delegate with the numbered scenes. Each
 * packet's context carries its scene number through the decoder, so a picture can be matched to
 * its packet. The tests vary how units are framed, then picture sizes, failures, stopping and cost
 * reports, and finally strain the thread pool that runs the decoders. Forced formats and replaced
 * FFmpeg calls outlive a single decoder, so the tests that set them also reset them.
 */
#include <ravor/ffmpeg_native/decodethreadpool.h>

#include <deque>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "codecfixture.h"
#include "ffmpeg_native/decodersupport.h"
#include "support/process.h"

using namespace std::chrono_literals;
using enum VideoCodecCategory;
using support::waitUntil;

namespace {

// Declared in this namespace, it hides the fixture's overload for pictures from ordinary lookup,
// which is why calls for pictures are written `::bytesOf`.
Bytes bytesOf(const Packet& packet) {
    return {packet.data.span().begin(), packet.data.span().end()};
}

/// The scenes as the ffmpeg program encodes them into `container`, which decides the frames' form, and as FFmpeg's
/// demuxer splits them again.
std::vector<Packet> encodeWithProgram(const std::string& container, const std::vector<std::string>& options,
                                      int count = 5, LMVideoSize size = kSize) {
    const support::TempDir directory;
    std::string raw;
    // The raw file is just the pictures one after another, with no header, so the program has to
    // be told the dimensions through -s.
    for (int i = 0; i < count; ++i) std::ranges::copy(::bytesOf(scene(i, size)), std::back_inserter(raw));
    support::writeFile(directory / "in.yuv", raw);
    const std::string output = directory / ("out." + container);
    const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
    // With -bf 0 there are no B-frames, so packets come out in the order of the scenes. The loop
    // below relies on this when it uses a packet's position as its scene number. The caller's
    // options follow the input and so apply to the output.
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-s", dimensions, "-i", directory / "in.yuv", "-bf", "0"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(output);
    EXPECT_EQ(support::run(command).exitCode, 0);

    AVFormatContext* opened = nullptr;
    // A failed open leaves the pointer null. The expectation does not end the function, so the
    // loop tests `input` as well and the caller gets an empty list.
    EXPECT_EQ(avformat_open_input(&opened, output.c_str(), nullptr, nullptr), 0);
    const FFmpegPtr<AVFormatContext> input(opened);
    std::vector<Packet> packets;
    for (FFmpegPtr<AVPacket> packet(av_packet_alloc()); input && av_read_frame(input.get(), packet.get()) == 0;) {
        const auto index = static_cast<int>(packets.size());
        const bool isKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // The braces copy the packet's bytes into a vector, so the unref that follows can release
        // FFmpeg's buffer before the next read.
        packets.push_back(packetOf({packet->data, packet->data + packet->size}, isKey, index));
        av_packet_unref(packet.get());
    }
    return packets;
}

TEST(DecoderTest, DecodesStreamsOfTheFfmpegProgramInBothForms) {
    // The name of the encoder is at position 1 and its parameters at position 3, which the trace
    // and the choice of container rely on. With repeat-headers each key frame carries its
    // parameter sets, so a decoder can start from the frames alone.
    const std::vector<std::string> kEncoders[] = {
        {"-c:v", "libx264", "-x264-params", "repeat-headers=1:slices=3"},
        {"-c:v", "libx264", "-x264-params", "repeat-headers=1:aud=1"},
        {"-c:v", "libx265", "-x265-params", "repeat-headers=1:bframes=0:log-level=error"},
        {"-c:v", "libx265", "-x265-params", "repeat-headers=1:bframes=0:log-level=error:aud=1"},
    };
    for (const auto& options : kEncoders) {
        SCOPED_TRACE(options[1] + " " + options[3]);
        const auto packets = encodeWithProgram(options[1] == "libx264" ? "h264" : "hevc", options);
        ASSERT_EQ(packets.size(), 5);
        Receiver receiver;
        EXPECT_TRUE(decodesToScenes(receiver, packets));
        // Frames in start codes must pass through unconverted, while the same frames in lengths
        // must be marked as converted below. Together the two checks show that the decoder told
        // the forms apart.
        EXPECT_FALSE(packets[1].ctx->converted);

        std::vector<Packet> prefixed;
        std::ranges::transform(packets, std::back_inserter(prefixed), lengthPrefixed);
        Receiver other;
        EXPECT_TRUE(decodesToScenes(other, prefixed));
        for (const int i : {0, 1}) {
            EXPECT_TRUE(prefixed[i].ctx->converted);
            // A fresh conversion of the original packet serves as the reference: had the decoder
            // rewritten lengths into start codes in place, the buffer handed in would now differ
            // from it.
            EXPECT_EQ(prefixed[i].data, lengthPrefixed(packets[i]).data) << "the caller's bytes";
        }
    }
    // MP4 stores units behind lengths, so here the length form comes from FFmpeg's muxer and not
    // from the fixture's `lengthPrefixed`.
    Receiver receiver;
    EXPECT_TRUE(decodesToScenes(receiver, encodeWithProgram("mp4", kEncoders[0])));
}

TEST(DecoderTest, DecodesEveryPictureOfStreamsWhoseKeyFramesBeginWithA3ByteStartCode) {
    const std::vector<std::string> kEncoders[] = {
        {"-c:v", "libx264", "-g", "8", "-x264-params", "repeat-headers=1"},
        {"-c:v", "libx264", "-g", "8", "-x264-params", "repeat-headers=1:aud=1"},
        {"-c:v", "libx265", "-g", "8", "-x265-params", "repeat-headers=1:bframes=0:log-level=error"},
    };
    for (const auto& options : kEncoders) {
        SCOPED_TRACE(options[1] + " " + options[5]);
        // FFmpeg's demuxer already hands later HEVC key frames over with a 3-byte start code.
        const auto split = encodeWithProgram(options[1] == "libx264" ? "h264" : "hevc", options, 24);
        std::vector<Packet> packets;
        std::ranges::transform(split, std::back_inserter(packets), shortStartCodes);
        // With -g 8, key frames come at least at pictures 0, 8 and 16 of the 24. Without the later
        // two, the test would not reach a running codec that meets such a key frame.
        ASSERT_GE(std::ranges::count_if(packets, [](const Packet& packet) { return packet.ctx->isIFrame(); }), 3);

        for (const auto& stream : {split, packets}) {
            Receiver receiver;
            EXPECT_TRUE(decodesToScenes(receiver, stream));
            EXPECT_EQ(receiver.sink->iFrameRequests, 0);
        }
        for (const Packet& packet : packets) {
            EXPECT_FALSE(packet.ctx->converted) << packet.index();
            // The packets are in short start codes already, so converting them again should change
            // nothing, and a difference points to bytes written by the decoder.
            EXPECT_EQ(packet.data, shortStartCodes(packet).data) << "the caller's bytes";
        }
    }
}

/// A unit of supplemental information, `size` bytes long with its header, that carries unregistered user data.
Bytes seiUnit(VideoCodecCategory codec, size_t size) {
    constexpr uint8_t kUserData = 5;
    Bytes unit = codec == H264 ? Bytes{0x06} : Bytes{0x4e, 0x01};
    unit.push_back(kUserData);
    // The payload's size is written as a run of 255s and the rest; the unit ends in its stop bit.
    size_t payload = size - unit.size() - 2;
    while (unit.size() + (payload / 255 + 1) + payload + 1 > size) --payload;
    // For H.264 and a size of 262, the header and type take 2 bytes and the payload settles at
    // 257. It is written as 255 and 2, and with the stop bit this makes 2 + 2 + 257 + 1 = 262. A
    // payload that is a multiple of 255 still gets its closing 0.
    for (size_t rest = payload; rest >= 255; rest -= 255) unit.push_back(255);
    unit.push_back(static_cast<uint8_t>(payload % 255));
    // The filler has no zero bytes, so the payload cannot imitate a start code.
    unit.resize(unit.size() + payload, 0x5a);
    unit.push_back(0x80);
    return unit;
}

// Builds a new packet and hands on just the I-frame mark and the scene number, so `front` and
// `back` must not change which picture the frame shows.
Packet withBytes(const Packet& packet, const Bytes& front, const Bytes& back) {
    Bytes bytes = front;
    std::ranges::copy(packet.data.span(), std::back_inserter(bytes));
    bytes.insert(bytes.end(), back.begin(), back.end());
    return packetOf(bytes, packet.ctx->isIFrame(), packet.index());
}

TEST(DecoderTest, DecodesEveryPictureOfKeyFramesThatAlsoReadInTheOtherForm) {
    using Change = std::function<Packet(const Packet& key, int nth)>;
    // 00 00 01 and a unit's first byte also read as a length of 256 to 511; these key frames end just where it does,
    // or 4n bytes after, in zeros that a byte stream may carry.
    const auto toFirstLength = [](int beyond) {
        return [beyond](const Packet& key, int nth) {
            const Packet shortened = shortStartCodes(key);
            // The bytes 00 00 01 67 read as the length 0x167, or 359, and with the 4 bytes of the
            // length itself the frame ends at 363. With `beyond` at 2, the first changed key frame
            // ends 8 bytes later, at 371, and the second at 363.
            const size_t end = 0x104 + shortened.data.data()[3] + 4 * (nth % 2) * beyond;
            // The padding is an unsigned difference, so the key frame has to fit into `end`; the
            // tiny picture size below is chosen for that.
            EXPECT_LE(shortened.data.size(), end) << "too large a key frame for the case";
            return withBytes(shortened, {}, Bytes(end - shortened.data.size(), 0));
        };
    };
    // A first unit of 256 to 511 bytes gives a length that begins 00 00 01. What follows the last unit is shorter than
    // a length, or there is nothing.
    const auto withSeiFirst = [](VideoCodecCategory codec, std::vector<size_t> seiSizes) {
        return [codec, seiSizes](const Packet& key, int nth) {
            Bytes front;
            for (const size_t size : seiSizes) {
                const Bytes sei = seiUnit(codec, size);
                front.insert(front.end(), {0, 0, 0, 1});
                front.insert(front.end(), sei.begin(), sei.end());
            }
            // The supplemental units are added in start codes first, so that one conversion turns
            // them and the key frame into lengths together. The first changed key frame then gets
            // one trailing zero and the second gets two.
            return withBytes(lengthPrefixed(withBytes(key, front, {})), {}, Bytes(nth % 4, 0));
        };
    };
    const Change kStartCodes = [](const Packet& key, int) { return shortStartCodes(key); };
    const Change kLengths = [](const Packet& key, int) { return lengthPrefixed(key); };
    // The sizes 0x106 and 0x14e are not arbitrary. As lengths they are written 00 00 01 06 and 00
    // 00 01 4e, which also read as a start code followed by the header byte of supplemental
    // information in H.264 and in HEVC.
    const struct {
        const char* name;
        VideoCodecCategory codec;
        Change keyFrame, otherFrame;
    } kCases[] = {
        {"H.264 in start codes, one length long", H264, toFirstLength(0), kStartCodes},
        {"H.264 in start codes, one length and zeros long", H264, toFirstLength(2), kStartCodes},
        {"HEVC in start codes, one length long", HEVC, toFirstLength(1), kStartCodes},
        {"H.264 in lengths, the first 262 bytes long", H264, withSeiFirst(H264, {0x106}), kLengths},
        {"HEVC in lengths, the first 334 bytes long", HEVC, withSeiFirst(HEVC, {0x14e}), kLengths},
        {"HEVC in lengths, supplemental information first", HEVC, withSeiFirst(HEVC, {40}), kLengths},
        {"HEVC in lengths, two units of supplemental information first", HEVC, withSeiFirst(HEVC, {40, 24}), kLengths},
    };
    const std::vector<std::string> kOptions[] = {
        {"-c:v", "libx264", "-g", "8", "-x264-params", "repeat-headers=1"},
        {"-c:v", "libx265", "-g", "8", "-x265-params", "repeat-headers=1:bframes=0:log-level=error:info=0"},
    };
    // At this size a key frame with its parameter sets can stay within the few hundred bytes that
    // `toFirstLength` allows.
    constexpr LMVideoSize kTiny{32, 24};
    const std::vector<Packet> streams[] = {encodeWithProgram("h264", kOptions[0], 24, kTiny),
                                           encodeWithProgram("hevc", kOptions[1], 24, kTiny)};
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        std::vector<Packet> packets;
        int keys = 0;
        for (const Packet& packet : streams[test.codec == H264 ? 0 : 1]) {
            // The first key frame carries the encoder's own supplemental information, and is left as it comes.
            const bool change = packet.ctx->isIFrame() && packet.index() > 0;
            // `keys` is raised as it is passed, so the changed key frames get 1 and 2, and each
            // case runs with an odd and an even number.
            packets.push_back(change ? test.keyFrame(packet, ++keys) : test.otherFrame(packet, 0));
        }
        ASSERT_EQ(keys, 2);
        Receiver receiver;
        EXPECT_TRUE(decodesToScenes(receiver, packets));
        EXPECT_EQ(receiver.sink->iFrameRequests, 0);
    }

    // Neither as start codes nor as lengths does this key frame hold parameter sets: in start codes it opens with a
    // slice of an HEVC key frame, and as a single length it holds a slice that could open none.
    Receiver receiver;
    // The size is 298 bytes. Read as a length, 00 00 01 26 gives 294, which with its own 4 bytes
    // covers the buffer exactly, so the length form cannot be ruled out by size.
    Bytes unreadable(0x104 + 0x26, 0x5a);
    // After a start code, the header byte 0x26 gives unit type 19, an HEVC key frame slice. After
    // a length, the unit begins at 0x02 and has type 1, an ordinary slice.
    std::ranges::copy(Bytes{0, 0, 1, 0x26, 0x02, 0x01}, unreadable.begin());
    receiver.decode({packetOf(unreadable, true)});
    EXPECT_EQ(receiver.sink->iFrameRequests, 1);
}

TEST(DecoderTest, FollowsSizeAndFormatEvenWhereNoIFrameIsMarked) {
    const auto small = encodeScenes(3, H264, {160, 120});
    auto large = encodeWithProgram("h264", {"-c:v", "libx264", "-s", "650x482", "-pix_fmt", "yuv444p"});
    // With the flags cleared, the context no longer marks the first large frame as an I-frame, so
    // the decoder must notice the new stream from the data.
    large[0].ctx->flags = 0;

    for (const std::vector<int32_t>& forced : {std::vector<int32_t>{}, {LMPixelFormatBGRA}, {LMPixelFormatYUV420P}}) {
        setForceOutputPixelFormat(forced.data(), static_cast<int32_t>(forced.size()));
        Receiver receiver;
        // This picture is kept across every later change of codec, and its bytes are compared at
        // the end to show that its buffer was not written again.
        const Image held = receiver.decode(small).back().picture;
        const Bytes before = ::bytesOf(held);
        EXPECT_TRUE(decodesToScenes(receiver, large));
        const Image last = receiver.decode({large[0]}).back().picture;
        EXPECT_EQ(last->getPixelFormat(), forced.empty() ? LMPixelFormatYUV444P : forced[0]);
        EXPECT_EQ(last->getRawBufferSize(), getBufferSize(last->getPixelFormat(), 650, 482));
        EXPECT_TRUE(decodesToScenes(receiver, small));
        EXPECT_TRUE(decodesToScenes(receiver, encodeScenes(3, HEVC)));

        std::vector<LMVideoSize> sizes;
        for (const auto& format : receiver.sink->formats.all()) sizes.push_back(format.size);
        // Five runs give four reports: decoding the first large frame once more changes neither
        // size nor codec and adds none.
        EXPECT_EQ(sizes, (std::vector<LMVideoSize>{{160, 120}, {650, 482}, {160, 120}, kSize}));
        EXPECT_EQ(::bytesOf(held), before);
    }
    // The forced list belongs to no decoder, so it would otherwise still apply to the tests that
    // follow.
    setForceOutputPixelFormat(nullptr, 0);
}

TEST(DecoderTest, ChoosesAmongTheFirst24ForcedFormats) {
    // Position 23 is the 24th entry and position 24 the 25th. The source format itself stands just
    // past the limit, so it would be the natural choice if the list were read further, and NV12
    // shows that it was not.
    std::vector<int32_t> formats(30, LMPixelFormatGray8);
    formats[23] = LMPixelFormatNV12;
    formats[24] = LMPixelFormatYUV420P;
    setForceOutputPixelFormat(formats.data(), 30);
    EXPECT_EQ(outputFormatFor(AV_PIX_FMT_YUV420P), AV_PIX_FMT_NV12);
    // A negative count acts as an empty list: the codec's own format is kept, and nothing stays
    // forced for later tests.
    setForceOutputPixelFormat(formats.data(), -1);
    EXPECT_EQ(outputFormatFor(AV_PIX_FMT_YUV420P), AV_PIX_FMT_YUV420P);
}

TEST(DecoderTest, ReusesOnlyBuffersThatNoPictureHolds) {
    Receiver receiver;
    std::deque<Decoded> held;
    std::set<const uint8_t*> buffers;
    std::vector<Bytes> clutter;
    for (const Packet& packet : encodeScenes(30)) {
        held.push_back(receiver.decode({packet}).at(0));
        buffers.insert(held.back().picture->getRawBuffer());
        if (held.size() < 4) continue;
        // The oldest picture is checked after three newer ones have been decoded, so a buffer
        // reused too early would show a later scene.
        EXPECT_TRUE(showsScene(held.front().picture, held.front().ctx->audioSeqid));
        held.pop_front();
        // Takes the address that a freed buffer would otherwise get again.
        clutter.emplace_back(held.back().picture->getRawBufferSize());
    }
    // Three pictures are held between two calls and the next one needs a fourth buffer. All 30
    // must therefore fit in four addresses; a buffer freed and allocated anew would tend to add a
    // fifth because of the clutter.
    EXPECT_EQ(buffers.size(), 4);
}

TEST(DecoderTest, HostileFramesDoNoHarmAndTheNextIFrameRecovers) {
    for (const auto codec : {H264, HEVC}) {
        const auto good = encodeScenes(3, codec);
        const Bytes key = bytesOf(good[0]);
        const Bytes prefixed = bytesOf(lengthPrefixed(good[0]));
        std::vector<Bytes> hostile = {
            {},
            {0},
            {0, 0, 1},
            {0, 0, 0, 1},
            {1, 0, 0, 0, 0x67},
            {0, 0, 0, 0, 0, 0, 0, 0},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
            {0xFF, 0xFF, 0xFF, 0xFC, 0x67, 1, 2, 3},
            {0, 0, 0, 2, 0x67, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x68},
            {0, 0, 0, 2, 0x09, 0x10, 0, 0},
            {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1},
            {0, 0, 0, 1, 0x46, 1, 0x10, 0, 0, 1},
        };
        // The default seed makes the damage the same in each run, so a failing number in the trace
        // can be reproduced.
        std::minstd_rand random;
        for (const Bytes& whole : {key, prefixed}) {
            // The cuts fall inside the first units, and the one below takes 100 bytes off the end.
            // The key frame therefore has to be longer than 100 bytes in both forms.
            for (const size_t size : {5, 12, 30, 90}) hostile.emplace_back(whole.begin(), whole.begin() + size);
            hostile.emplace_back(whole.begin(), whole.end() - 100);
            // Damage confined to the first 40 or 100 bytes falls near the parameter sets and unit
            // borders, while the last reach spreads it over the whole frame.
            for (const size_t reach : {size_t{40}, size_t{100}, whole.size()}) {
                Bytes& damaged = hostile.emplace_back(whole);
                for (int i = 0; i < 6; ++i) damaged[random() % reach] = static_cast<uint8_t>(random());
            }
        }

        Receiver receiver;
        for (size_t i = 0; i < hostile.size(); ++i) {
            SCOPED_TRACE(i);
            // One receiver lives through all cases, and each input comes unmarked, marked as an
            // I-frame and unmarked again, so that it meets the decoder in different states.
            receiver.decode({packetOf(hostile[i], false), packetOf(hostile[i], true), packetOf(hostile[i], false)});
            std::vector<Packet> recovery = good;
            // Recovery alternates between start codes and lengths, so a form remembered from the
            // damaged frame would show. The assertion ends the test on failure, as the next case
            // needs a decoder that works.
            if (i % 2) std::ranges::transform(good, recovery.begin(), lengthPrefixed);
            ASSERT_TRUE(decodesToScenes(receiver, recovery));
        }
    }
}

TEST(DecoderTest, FirstFrameThatKeepsFailingIsDroppedWithARequest) {
    const support::LogCapture log;
    Receiver receiver;
    receiver.decode({packetOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true)});
    EXPECT_EQ(receiver.sink->iFrameRequests, 1);
    // A single frame leads to four created decoders, so it is tried again with new ones before it
    // is given up, but the delegate is asked just once.
    EXPECT_EQ(log.count("created decoder hevc"), 4);
}

TEST(DecoderTest, FramesBeforeTheFirstIFrameAreDroppedAndEachAsksForOne) {
    const auto packets = encodeScenes(3);
    Receiver receiver;
    EXPECT_TRUE(receiver.decode({packets[1], packets[2]}).empty());
    EXPECT_EQ(receiver.sink->iFrameRequests, 2);
    EXPECT_TRUE(decodesToScenes(receiver, packets));
    EXPECT_EQ(receiver.sink->iFrameRequests, 2);
}

TEST(DecoderTest, CountedFailuresCloseARunningCodec) {
    // The replacement functions capture nothing, so what they share with the test has to be
    // static.
    static std::atomic<int> sendError, receiveError, closed;
    FFmpegDecoderCalls::replace({
        [](AVCodecContext* context, const AVPacket* packet) {
            // While a receive error is set, sending reports success without reaching the codec, so
            // the failure is seen at the receiving end alone.
            return sendError ? sendError.load() : receiveError ? 0 : avcodec_send_packet(context, packet);
        },
        [](AVCodecContext* context, AVFrame* frame) {
            return receiveError ? receiveError.load() : avcodec_receive_frame(context, frame);
        },
        [](AVCodecContext** context) {
            ++closed;
            avcodec_free_context(context);
        },
    });
    constexpr int kNever = 15;
    // `closesAt` is the number of the failing frame at which the codec is closed: the 6th for a
    // counted send error and the 11th for a counted receive error. Errors that are not counted run
    // to `kNever`, the cap on the loop.
    const struct {
        std::atomic<int>& call;
        int error;
        uint32_t draw;
        int closesAt;
        int requests;
    } kCases[] = {
        {sendError, AVERROR_INVALIDDATA, 1, 6, 1},     {sendError, AVERROR(ENOMEM), 0, 6, 1},
        {sendError, AVERROR(EINVAL), 1, kNever, 0},    {sendError, AVERROR(EAGAIN), 0, kNever, 0},
        {receiveError, AVERROR_INVALIDDATA, 1, 11, 0}, {receiveError, AVERROR_INPUT_CHANGED, 0, kNever, 0},
    };
    const auto packets = encodeScenes(2);
    for (const auto& failure : kCases) {
        SCOPED_TRACE(ffmpegErrorText(failure.error));
        const FixedDraw draw(failure.draw);
        Receiver receiver;
        ASSERT_TRUE(decodesToScenes(receiver, {packets[0]}));
        // Reset after the codec has opened and decoded a frame, because the previous receiver's
        // end also counts as a close.
        closed = 0;
        failure.call = failure.error;
        int frames = 0;
        for (; closed == 0 && frames < kNever; ++frames) receiver.decode({packets[1]});
        // Cleared before the receiver goes and the next one starts, since that one must first
        // decode a good frame.
        failure.call = 0;
        EXPECT_EQ(frames, failure.closesAt);
        EXPECT_EQ(receiver.sink->iFrameRequests, failure.requests);
    }
    FFmpegDecoderCalls::replace({});
}

TEST(DecoderTest, StopClosesEvenACodecThatIsOnlyAboutToOpen) {
    const DebugSwitch debug("DebugDecoderFile");
    const auto packets = encodeScenes(3);
    Receiver receiver;
    receiver.decoder->decode(packets[0].data, packets[0].ctx);
    // Nothing waits for the first frame, so the stop can arrive before its codec has opened. The
    // second frame is given while stopped and must leave no trace in the dump.
    receiver.decoder->stop();
    receiver.decoder->decode(packets[1].data, packets[1].ctx);
    receiver.decoder->resume();
    EXPECT_EQ(receiver.decode({packets[2]}).size(), 1);

    // The dump is read after the decoder is gone, so that all its writes are done. The relative
    // name works because `DebugSwitch` made its fresh directory the current one.
    receiver.decoder.reset();
    EXPECT_EQ(support::readFile("9.dec").size(), packets[0].data.size() + packets[2].data.size());
}

TEST(DecoderTest, ReportsItsCostsWhileItRuns) {
    const auto packets = encodeScenes(1);
    Receiver receiver;
    EXPECT_EQ(receiver.decoder->lastAvgFrameTimeCost(), -1);
    // The delay puts a known floor under the average, which is then expected to be at least 19.
    receiver.sink->onOutput = [] { std::this_thread::sleep_for(20ms); };
    const auto isReport = ::testing::Matches(::testing::MatchesRegex(
        R"(costtime \(max,median\) : send : [^;]*; recv: [^;]*; copy: [^;]*; callback:[^;]*; total: .*)"));
    // Reports do not follow each frame, so the same I-frame is decoded again and again until one
    // appears.
    EXPECT_TRUE(waitUntil([&] {
        receiver.decode(packets);
        return receiver.decoder->lastAvgFrameTimeCost() >= 19 && isReport(receiver.decoder->detailTimeCost());
    }));

    receiver.decoder->stop();
    EXPECT_EQ(receiver.decoder->lastAvgFrameTimeCost(), -1);
    EXPECT_EQ(receiver.decoder->detailTimeCost(), "");
    // The collected metrics outlast the stop, unlike the average and the text above.
    EXPECT_GE(receiver.decoder->getCodecCostTimeMetrix().min, 0);
}

TEST(DecoderTest, WrapperMayDieWhileItsDelegateRuns) {
    const auto packets = encodeScenes(2);
    const support::LogCapture log;
    Receiver own;
    // The delegate destroys the decoder through the very pointer used below, so the gate holds it
    // back until that `decode` call has returned.
    own.sink->gate.close();
    own.sink->onOutput = [&] { own.decoder.reset(); };
    own.decoder->decode(packets[0].data, packets[0].ctx);
    own.sink->gate.open();
    ASSERT_TRUE(waitUntil([&] { return own.sink->pictures.size() == 1; }));
    // The decoder is destroyed on the thread that runs its task; waiting there for that task to
    // end would only run into the time limit.
    EXPECT_FALSE(log.contains("HANG..."));

    // The pool goes too, as its last decoder has.
    static std::optional<decode_thread_pool> pool;
    // The pool is static because the factory lambda below captures nothing. It is optional so that
    // the test can choose when it dies.
    pool.emplace();
    Receiver stuck(
        [](QRVVideoDecoder* owner) { return FFmpegVideoDecoderImplFactoryWithSpecifiedPool(owner, &*pool); });
    stuck.sink->gate.close();
    for (const Packet& packet : packets) stuck.decoder->decode(packet.data, packet.ctx);
    ASSERT_TRUE(stuck.sink->gate.awaitArrival());
    // The first picture is stuck in the delegate and the second frame waits. Both the decoder and
    // then its pool are destroyed in that state, and neither may block for good.
    stuck.decoder.reset();
    pool.reset();
    EXPECT_TRUE(log.contains("HANG... too long to wait Video decoder last task"));
    stuck.sink->gate.open();
    // One message comes from the shared pool used by the first receiver and one from this test's
    // own pool.
    ASSERT_TRUE(waitUntil([&] { return log.count("decoder pool thread 0 finished.") == 2; }));
    EXPECT_EQ(stuck.sink->pictures.size(), 1);
}

size_t poolThreads() {
    size_t count = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
        // Linux cuts thread names to 15 characters, which is the length of this prefix.
        count += support::readFile(thread.path() / "comm").starts_with("TavrinDecoderPl");
    }
    return count;
}

TEST(DecodePoolTest, KeepsEachOrderAndEndsItsThreadsAfterTheLastClose) {
    // Each change of size rebuilds the codec.
    std::vector<Packet> stream;
    for (const int width : {160, 176, 192}) {
        std::ranges::copy(encodeScenes(6, H264, {width, 120}), std::back_inserter(stream));
    }
    // Mirrors the pool's size: 8 hardware threads give 6, while 2 or an unknown count give 2. The
    // minimum matters here, as one thread will be blocked and another must serve the rest.
    const size_t threads = std::max(std::thread::hardware_concurrency() * 3 / 4, 2U);
    std::vector<Receiver> receivers(8);
    EXPECT_TRUE(waitUntil([] { return poolThreads() == 0; }));

    for (int round = 0; round < 2; ++round) {
        receivers[0].sink->gate.close();
        for (const Packet& packet : stream) {
            for (Receiver& receiver : receivers) receiver.decoder->decode(packet.data, packet.ctx);
        }
        // Goes from the last receiver down to the first, so the seven others must finish while
        // receiver 0 still blocks a thread.
        for (size_t i = receivers.size(); i-- > 0;) {
            if (i == 0) receivers[0].sink->gate.open();  // It has held up none of the others.
            const auto decoded = receivers[i].decode({});
            // Compares the context pointers themselves, which shows that each packet came out once
            // and in order.
            EXPECT_TRUE(std::ranges::equal(decoded, stream, {}, &Decoded::ctx, &Packet::ctx));
            // The pool keeps its full number of threads as long as one decoder is open; they go
            // after the last `invalidate`. The second round shows that the same decoders can start
            // it again.
            EXPECT_TRUE(waitUntil([&] { return poolThreads() == threads; }));
            receivers[i].decoder->invalidate();
        }
        ASSERT_TRUE(waitUntil([] { return poolThreads() == 0; }));
    }

    // An unmarked frame opens no codec, so there is no close to set off the end of the threads.
    Receiver().decode({stream[1]});
    EXPECT_TRUE(waitUntil([] { return poolThreads() == 0; })) << "after a decoder that never opened";
}

TEST(DecodePoolTest, LosesNoTaskWhileItStopsAndStarts) {
    const auto packets = encodeScenes(1, H264, {32, 24});
    const support::LogCapture log;
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 2; ++caller) {
        callers.emplace_back([&] {
            Receiver receiver;
            for (size_t i = 1; i <= 100; ++i) {
                receiver.decoder->decode(packets[0].data, packets[0].ctx);
                // Closing at once makes the pool's last close in one caller overlap with an
                // opening in the other or in the next turn.
                receiver.decoder->invalidate();
                if (i % 2 == 0) continue;
                // The count must equal all turns so far, so this also catches a picture lost in
                // the even turns, which do not wait.
                ASSERT_TRUE(waitUntil([&] { return receiver.sink->pictures.size() == i; }));
            }
        });
    }
    // Clearing joins the threads, so the log is complete when it is read.
    callers.clear();
    EXPECT_FALSE(log.contains("should not happen"));
}

TEST(DecodePoolTest, SurvivesADelegateThatThrows) {
    const auto packets = encodeScenes(3);
    const support::LogCapture log;
    Receiver receiver;
    receiver.sink->onOutput = [first = true]() mutable {
        // The exchange yields true just once, so the first picture throws and the later ones pass.
        if (std::exchange(first, false)) throw std::runtime_error("from the host");
    };
    EXPECT_EQ(receiver.decode(packets).size(), 2);
    EXPECT_TRUE(waitUntil([&] { return log.contains("video decoder throws exception. from the host"); }));
}

}  // namespace
