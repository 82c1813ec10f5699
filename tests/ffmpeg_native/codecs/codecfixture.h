#pragma once

#include <gmock/gmock.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <ravor/video/qrvvideodecoder.h>
#include <ravor/video/qrvvideoencoder.h>
#include <vuder/vuder.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "ffmpeg_native/ffmpegvideoimagebuffer.h"
#include "support/files.h"
#include "support/logcapture.h"
#include "support/wait.h"

using Bytes = std::vector<uint8_t>;
using Image = std::shared_ptr<LMVideoImageBuffer>;
using Context = std::shared_ptr<QRVVideoFrameContext>;

constexpr LMVideoSize kSize{320, 240};
constexpr int kFrameMs = 33;

void PrintTo(const LMVideoSize& size, std::ostream* out);

/// Picture `index` of a scene that moves so fast that no two neighbours look alike. Its size does not change its look.
std::shared_ptr<FFMpegVideoImageBuffer> scene(int index, LMVideoSize size = kSize,
                                              LMPixelFormat format = LMPixelFormatYUV420P);
/// Whether the picture, in whichever format and size, shows `scene(index)`.
::testing::AssertionResult showsScene(const Image& picture, int index);
Bytes bytesOf(const Image& picture);

/// An encoded frame and its context, whose `audioSeqid` is the number of its picture.
struct Packet {
    shared_const_buffer data;
    Context ctx;
    int64_t pts = 0;

    int index() const { return ctx->audioSeqid; }
};

Packet packetOf(const Bytes& bytes, bool isIFrame, int index = 0);
/// The same frame with each start code replaced by its unit's length.
Packet lengthPrefixed(const Packet& packet);
/// The same frame with a 3-byte start code before each unit, as many senders write them.
Packet shortStartCodes(const Packet& packet);

/// Holds the threads that pass it while it is closed.
class Gate {
public:
    void close();
    void open();
    void pass();
    [[nodiscard]] bool awaitArrival();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool arrived_ = false;
};

/// What a delegate has been given; thread-safe.
template <typename T>
class Received {
public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
    }
    std::vector<T> all() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::vector<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(values_, {});
    }
    size_t size() const { return all().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

struct EncoderSink : QRVVideoEncoderDelegate {
    void encodeOutput(shared_const_buffer data, Context ctx, int64_t pts, int64_t dts) override;
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) override { formats.add(*format); }

    Received<Packet> packets;
    Received<QRVVideoFormat> formats;
    Gate gate;
    std::function<void()> onOutput;
};

/// An FFmpeg encoder and what it has produced.
struct Sender {
    explicit Sender(VideoCodecCategory codec = VideoCodecCategory::H264);

    /// Hands a picture over without waiting.
    void post(Image picture, int index);
    /// Also waits until the encoder is done with it, so that none is dropped.
    void send(Image picture, int index);
    void sendScenes(int count, LMVideoSize size = kSize, LMPixelFormat format = LMPixelFormatYUV420P);
    /// Flushes, and takes every packet so far.
    std::vector<Packet> finish();

    std::shared_ptr<EncoderSink> sink = std::make_shared<EncoderSink>();
    std::shared_ptr<QRVVideoEncoder> encoder = QRVVideoEncoder::init(FFmpegVideoEncoderImplFactory);
    int next = 0;
};

std::vector<Packet> encodeScenes(int count, VideoCodecCategory codec = VideoCodecCategory::H264,
                                 LMVideoSize size = kSize);

struct Decoded {
    Image picture;
    Context ctx;
};

struct DecoderSink : QRVVideoDecoderDelegate {
    void decodeOutput(Image picture, Context ctx) override;
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) override { formats.add(*format); }
    void decodeFailedNeedIFrame() override { ++iFrameRequests; }

    Received<Decoded> pictures;
    Received<QRVVideoFormat> formats;
    std::atomic<int> iFrameRequests{0};
    Gate gate;
    std::function<void()> onOutput;
};

/// An FFmpeg decoder and what it has produced.
struct Receiver {
    explicit Receiver(QRVVideoDecoderImplFactory factory = FFmpegVideoDecoderImplFactory);

    /// Decodes the packets, and takes every picture so far.
    std::vector<Decoded> decode(const std::vector<Packet>& packets);

    std::shared_ptr<DecoderSink> sink = std::make_shared<DecoderSink>();
    std::shared_ptr<QRVVideoDecoder> decoder;
};

/// Whether there is one picture for each packet, showing the scene that its context names.
::testing::AssertionResult decodesToScenes(Receiver& receiver, const std::vector<Packet>& packets);

/// Makes a fresh directory, in which a debug switch is on, both the current and the work directory.
struct DebugSwitch {
    explicit DebugSwitch(const std::string& key);
    ~DebugSwitch();

    const std::filesystem::path previous = std::filesystem::current_path();
    const support::TempDir directory;
    const std::shared_ptr<QRVVuder> sdk = QRVVuder::createWithEnv({}, "");
};

/// Fixes what `randomDraw` gives while it lives.
struct FixedDraw {
    explicit FixedDraw(uint32_t value);
    ~FixedDraw();
};
