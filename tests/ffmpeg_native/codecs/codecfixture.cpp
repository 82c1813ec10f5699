#include "codecfixture.h"

#include <compat/pcibus.h>
#include <vuder/random.h>

#include <cmath>

#include "debugconfig.h"
#include "ffmpeg_native/pictureconverter.h"
#include "video/lmnaluutil.h"
#include "video/pixelformat.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

constexpr int64_t kFirstCaptureMs = 1'700'000'000'000;
/// Scenes are drawn and compared at this size.
constexpr PictureLayout kSketch{AV_PIX_FMT_YUV420P, {64, 48}};

Bytes sketch(int index) {
    Bytes bytes;
    for (int plane = 0; plane < 3; ++plane) {
        const int step = plane == 0 ? 1 : 2;
        const double swing = plane == 0 ? 50 : 20;
        for (int y = 0; y < kSketch.size.height; y += step) {
            for (int x = 0; x < kSketch.size.width; x += step) {
                const double wave = std::sin(x / 7.0 + y / 11.0 + index * 0.7 + plane * 2);
                bytes.push_back(static_cast<uint8_t>(128 + swing * wave));
            }
        }
    }
    return bytes;
}

Bytes convert(Bytes bytes, const PictureLayout& from, const PictureLayout& to) {
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    const FFmpegPtr<AVFrame> input(av_frame_alloc());
    const FFmpegPtr<AVFrame> output(av_frame_alloc());
    const auto converter = PictureConverter::create(from, to);
    from.fill(*input, bytes.data());
    converter->attachBuffer(*output);
    converter->scale(*input, *output);

    Bytes packed(to.byteCount());
    av_image_copy_to_buffer(packed.data(), to.byteCount(), output->data, output->linesize, to.format, to.size.width,
                            to.size.height, 1);
    return packed;
}

std::atomic<uint32_t> fixedDraw;

// The tests count on the software encoders, also on a machine that has others.
[[maybe_unused]] const bool kAdaptersHidden = (compat::setPciDeviceDirectory({}), true);

}  // namespace

void PrintTo(const LMVideoSize& size, std::ostream* out) {
    *out << size.width << 'x' << size.height;
}

std::shared_ptr<FFMpegVideoImageBuffer> scene(int index, LMVideoSize size, LMPixelFormat format) {
    auto picture = std::make_shared<FFMpegVideoImageBuffer>(
        shared_const_buffer(convert(sketch(index), kSketch, {toAVPixelFormat(format), size})));
    picture->setSize(size.width, size.height);
    picture->setPixelFormat(format);
    return picture;
}

Bytes bytesOf(const Image& picture) {
    return {picture->getRawBuffer(), picture->getRawBuffer() + picture->getRawBufferSize()};
}

AssertionResult showsScene(const Image& picture, int index) {
    const PictureLayout layout{toAVPixelFormat(picture->getPixelFormat()), picture->getImageSize()};
    if (layout.byteCount() != static_cast<int>(picture->getRawBufferSize())) return AssertionFailure() << "wrong size";

    const Bytes seen = convert(bytesOf(picture), layout, kSketch);
    const Bytes wanted = sketch(index);
    double error = 0;
    for (size_t i = 0; i < wanted.size(); ++i) error += std::abs(seen[i] - wanted[i]);
    error /= static_cast<double>(wanted.size());
    // The next scene differs by 17.
    return error < 3 ? AssertionSuccess() : AssertionFailure() << "differs from scene " << index << " by " << error;
}

Packet packetOf(const Bytes& bytes, bool isIFrame, int index) {
    auto ctx = std::make_shared<QRVVideoFrameContext>();
    ctx->audioSeqid = static_cast<uint16_t>(index);
    if (isIFrame) ctx->setFlag(QRVVideoFrameContext::IFrame);
    return {shared_const_buffer(bytes.data(), bytes.size()), ctx};
}

namespace {

/// The same frame with what `prefix` writes, given a unit's length, in place of each start code.
Packet withPrefixes(const Packet& packet, const std::function<void(Bytes&, uint32_t)>& prefix) {
    const uint8_t* data = packet.data.data();
    const auto size = static_cast<uint32_t>(packet.data.size());
    Bytes bytes;
    for (uint32_t pos = 0; pos < size;) {
        const uint32_t header = pos + (data[pos + 2] == 1 ? 3 : 4);
        pos = NALUnitUtil::findNextStartCode(data, size, header);
        prefix(bytes, pos - header);
        bytes.insert(bytes.end(), data + header, data + pos);
    }
    return packetOf(bytes, packet.ctx->isIFrame(), packet.index());
}

}  // namespace

Packet lengthPrefixed(const Packet& packet) {
    return withPrefixes(packet, [](Bytes& bytes, uint32_t length) {
        for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(length >> shift));
    });
}

Packet shortStartCodes(const Packet& packet) {
    return withPrefixes(packet, [](Bytes& bytes, uint32_t) { bytes.insert(bytes.end(), {0, 0, 1}); });
}

void Gate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_ = false;
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 2 * support::kDeadline, [this] { return !closed_; });
}

bool Gate::awaitArrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, support::kDeadline, [this] { return arrived_; });
}

void EncoderSink::encodeOutput(shared_const_buffer data, Context ctx, int64_t pts, int64_t /*dts*/) {
    gate.pass();
    if (onOutput) onOutput();
    packets.add({std::move(data), std::move(ctx), pts});
}

Sender::Sender(VideoCodecCategory codec) {
    encoder->delegate = sink;
    encoder->uid = 7;
    encoder->isThumb = false;
    encoder->setVideoCodecCategory(codec);
}

void Sender::post(Image picture, int index) {
    auto ctx = std::make_shared<QRVVideoFrameContext>();
    ctx->audioSeqid = static_cast<uint16_t>(index);
    ctx->captureTimeMs = kFirstCaptureMs + index * kFrameMs;
    encoder->encode(std::move(picture), std::move(ctx));
}

void Sender::send(Image picture, int index) {
    const std::weak_ptr<LMVideoImageBuffer> held = picture;
    post(std::move(picture), index);
    ASSERT_TRUE(support::waitUntil([&] { return held.expired(); }));
}

void Sender::sendScenes(int count, LMVideoSize size, LMPixelFormat format) {
    for (const int end = next + count; next < end; ++next) send(scene(next, size, format), next);
}

std::vector<Packet> Sender::finish() {
    encoder->flush(0, -1);
    return sink->packets.take();
}

std::vector<Packet> encodeScenes(int count, VideoCodecCategory codec, LMVideoSize size) {
    Sender sender(codec);
    sender.sendScenes(count, size);
    return sender.finish();
}

void DecoderSink::decodeOutput(Image picture, Context ctx) {
    gate.pass();
    if (onOutput) onOutput();
    pictures.add({std::move(picture), std::move(ctx)});
}

Receiver::Receiver(QRVVideoDecoderImplFactory factory) : decoder(QRVVideoDecoder::init(factory)) {
    decoder->delegate = sink;
    decoder->uid = 9;
}

std::vector<Decoded> Receiver::decode(const std::vector<Packet>& packets) {
    for (const Packet& packet : packets) decoder->decode(packet.data, packet.ctx);

    // A frame without bytes changes nothing, and its context is let go when every frame before it is done.
    auto marker = std::make_shared<QRVVideoFrameContext>();
    const std::weak_ptr<QRVVideoFrameContext> held = marker;
    decoder->decode({}, std::move(marker));
    EXPECT_TRUE(support::waitUntil([&] { return held.expired() && decoder->isLastFrameDecoded(); }));
    return sink->pictures.take();
}

AssertionResult decodesToScenes(Receiver& receiver, const std::vector<Packet>& packets) {
    const auto decoded = receiver.decode(packets);
    if (decoded.empty() || decoded.size() != packets.size()) {
        return AssertionFailure() << decoded.size() << " pictures of " << packets.size() << " packets";
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        if (decoded[i].ctx != packets[i].ctx) return AssertionFailure() << "picture " << i << " has another's context";
        if (auto result = showsScene(decoded[i].picture, packets[i].index()); !result) return result;
    }
    return AssertionSuccess();
}

DebugSwitch::DebugSwitch(const std::string& key) {
    std::filesystem::current_path(directory.path());
    sdk->registerWithOption(QRVOption::optionWithAppID("app"), directory.string());
    support::writeFile("debugconfig.json", "{\"" + key + "\": true}");
    DebugConfig::getInstance()->Load();
}

DebugSwitch::~DebugSwitch() {
    std::filesystem::remove("debugconfig.json");
    std::filesystem::current_path(previous);
    DebugConfig::getInstance()->Load();
}

FixedDraw::FixedDraw(uint32_t value) {
    fixedDraw = value;
    setRandomSource([] { return fixedDraw.load(); });
}

FixedDraw::~FixedDraw() {
    setRandomSource(nullptr);
}
