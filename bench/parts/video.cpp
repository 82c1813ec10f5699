// The codec wrappers, the camera and the video engine, each alone, at 720p.

#include <compat/cameras.h>
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>

#include <cstring>
#include <future>
#include <semaphore>
#include <stdexcept>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg_native/devconf.h"
#include "rig/bare.h"
#include "rig/meters.h"
#include "scenario.h"
#include "support/files.h"
#include "support/wait.h"
#include "video/engine/scriptedcodecs.h"

namespace bench {
namespace {

using Image = std::shared_ptr<LMVideoImageBuffer>;
using Context = std::shared_ptr<QRVVideoFrameContext>;

constexpr int kBitsPerSecond = 2'000'000;
/// After their second I-frame the codecs have all the buffers that they need.
constexpr int kWarmUpPictures = 6 * kFramesPerSecond;

// The `__wrap_` functions at the end write the pointer and the counts on whichever thread calls
// FFmpeg, while the benchmark's thread may be reading them, so they are atomic. The counts are
// never reset between scenarios, so their readers compare two readings.
std::atomic<const uint8_t*> lastPixelsSentToFFmpeg{nullptr};
std::atomic<int> picturesSentToFFmpeg{0};
// Passes over a picture that the SDK asks of FFmpeg.
std::atomic<int> packetsDecoded{0};
std::atomic<int> picturesScaledOrCopied{0};

/// The SDK's encoder feeding its decoder. A step takes one picture through both, as `BareVideo` does.
class WrappedVideo : public QRVVideoEncoderDelegate, public QRVVideoDecoderDelegate {
public:
    WrappedVideo() {
        encoder_->setVideoCodecCategory(VideoCodecCategory::H264);
        encoder_->setOutputSize(k720p);
        encoder_->setAverageBitRate(kBitsPerSecond);
        // The deleter does nothing, because the object belongs to `codecWrappers`, which keeps it
        // on its stack. With the default deleter, letting go of the last delegate would delete it.
        const std::shared_ptr<WrappedVideo> self(this, [](WrappedVideo*) {});
        encoder_->delegate = self;
        decoder_->delegate = self;
    }

    /// A step for one of the first pictures, which the encoder holds back.
    void prime() {
        // The count is read before the picture is posted. Read afterwards, it might already
        // include this picture, and the wait would then be for one that never comes.
        const int before = picturesSentToFFmpeg;
        encodeNext();
        if (!support::waitUntil([&] { return picturesSentToFFmpeg > before; }))
            throw std::runtime_error("no picture is encoded");
    }

    void step() {
        encodeNext();
        // Once primed, each step puts one picture in and takes one out, though the one that comes
        // out may be an earlier one. This wait also keeps the next `drawNext` from overwriting
        // `picture_` while the encoder still has to take it.
        if (!decoded_.try_acquire_for(support::kDeadline)) throw std::runtime_error("no picture is decoded");
        copiedInputs += lastPixelsSentToFFmpeg != picture_->getRawBuffer();
    }

    /// The callers' CPU time for each picture.
    std::vector<double> postingTimes, decodePostingTimes;
    int copiedInputs = 0;

private:
    void encodeNext() {
        scene_.drawNext(picture_->bytes.data());
        const auto context = std::make_shared<QRVVideoFrameContext>();
        context->captureTimeMs = scene_.timeMs();
        // The clock starts after the drawing and counts this thread alone, so what is noted is the
        // cost of handing the picture over, not that of encoding it on another thread.
        const double start = threadCpuSeconds();
        encoder_->encode(picture_, context);
        postingTimes.push_back(threadCpuSeconds() - start);
    }

    void encodeOutput(shared_const_buffer data, Context context, int64_t, int64_t) override {
        // `decodeOutput` takes the same mutex, so the picture cannot end the step before the time
        // below is stored, and `codecWrappers` can read the vectors without a lock. The decoder
        // must therefore deliver on another thread: calling back from within `decode` would lock a
        // `std::mutex` twice on one thread.
        std::lock_guard lock(mutex_);
        const double start = threadCpuSeconds();
        decoder_->decode(std::move(data), std::move(context));
        decodePostingTimes.push_back(threadCpuSeconds() - start);
    }
    void decodeOutput(Image, Context) override {
        std::lock_guard lock(mutex_);
        decoded_.release();
    }
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat>) override {}
    void decodeFailedNeedIFrame() override {}

    Scene scene_;
    const std::shared_ptr<TestPicture> picture_ = std::make_shared<TestPicture>(k720p);
    std::mutex mutex_;  ///< A step ends only when its times are noted.
    std::counting_semaphore<> decoded_{0};
    // Members are destroyed from the last to the first, so the encoder is let go before the
    // decoder that it feeds, and both before the mutex and the semaphore that their callbacks use.
    const std::shared_ptr<QRVVideoDecoder> decoder_ = QRVVideoDecoder::init(FFmpegVideoDecoderImplFactory);
    const std::shared_ptr<QRVVideoEncoder> encoder_ = QRVVideoEncoder::init(FFmpegVideoEncoderImplFactory);
};

/// The CPU time of one second of pictures.
double costOfSecond(auto& video) {
    const double start = cpuSeconds();
    for (int picture = 0; picture < kFramesPerSecond; ++picture) video.step();
    return cpuSeconds() - start;
}

/// The two take turns with the same pictures, so that a change in the machine's speed meets both.
Figures codecWrappers() {
    // The label "450 pictures" below is these 15 turns of 30 pictures, written out by hand, so the
    // two must change together.
    constexpr int kTurns = 15;
    BareVideo bare("Scene", kBitsPerSecond);
    WrappedVideo wrapped;
    while (!bare.step()) wrapped.prime();
    // The loop ends when `bare` first gives a picture back, and by then it has taken one more than
    // `wrapped`. If it held back two, `wrapped` was primed twice, and this step is the third
    // picture for both.
    wrapped.step();
    for (int picture = 0; picture < kWarmUpPictures; ++picture) bare.step(), wrapped.step();

    std::vector<double> ratios, costs;
    int64_t allocations = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        const int64_t allocationsBefore = pictureSizedAllocations();
        costs.push_back(costOfSecond(wrapped));
        allocations += pictureSizedAllocations() - allocationsBefore;
        // Each ratio compares two neighbouring seconds, so a slow spell spoils a few ratios and
        // the median passes over them. Only the wrapped second lies between the two readings of
        // allocations.
        ratios.push_back(costs.back() / costOfSecond(bare));
    }
    const double perPicture = median(costs) / kFramesPerSecond;
    // Both medians are seconds for one picture, as is `perPicture`. With 0.04 ms for `encode`,
    // 0.01 ms for `decode` and 5 ms in all, the share is 1 %.
    const double posting = median(wrapped.postingTimes) + median(wrapped.decodePostingTimes);
    return {
        {"Encode and decode through the wrappers, over bare FFmpeg", median(ratios), "times", atMost(1.15)},
        {"CPU for a picture", 1000 * perPicture, "ms"},
        {"The share of it that the callers of `encode` and `decode` pay", 100 * posting / perPicture, "%", atMost(2)},
        {"Input pictures copied", 1.0 * wrapped.copiedInputs, "", atMost(0)},
        {"Pixel allocations in 450 pictures", static_cast<double>(allocations), "", atMost(0)}};
}

/// The median time of the work when it is done at a camera's pace, by the clock given.
double pacedCost(double (*clock)(), int pictures, const std::function<void()>& work) {
    std::vector<double> costs;
    for (int picture = 0; picture < pictures; ++picture) {
        // The pause is counted from the end of the work before, not from a fixed timetable, so
        // late work is not followed by a burst of pictures without pauses. The clock starts only
        // after the sleep.
        sleepUntil(now() + 1.0 / kFramesPerSecond);
        const double start = clock();
        work();
        costs.push_back(clock() - start);
    }
    return median(costs);
}

struct PictureCounter : QRVVideoCaptureDelegate {
    /// What the capture thread did for a picture, between the delivery of the one before and its own.
    struct Work {
        double cpu;
        int decodes;
        int passes;  ///< Scales and copies.
    };

    void onNewVideoCaptureData(Image, Context) override {
        // The readings are running totals, so an entry is the difference from the delivery before.
        // The first entry is taken against zeros and holds all that came earlier, which is why
        // `capture` skips the first second. `pictures` goes up last, once the entry is stored.
        const Work now{threadCpuSeconds(), packetsDecoded, picturesScaledOrCopied};
        work.push_back({now.cpu - last.cpu, now.decodes - last.decodes, now.passes - last.passes});
        last = now;
        ++pictures;
    }

    /// Over the pictures from `first` on.
    double mean(int first, int Work::*what) const {
        double sum = 0;
        for (size_t i = first; i < work.size(); ++i) sum += work[i].*what;
        // There must be more than `first` entries, or this divides by zero. `capture` waits for 30
        // + 90 pictures and passes 30, so at least 90 are averaged.
        return sum / static_cast<double>(work.size() - first);
    }

    std::vector<Work> work;
    Work last{};
    std::atomic<int> pictures{0};
};

Figures capture() {
    constexpr int kPictures = 90;
    compat::setCameraNodeDirectory("");
    compat::setVirtualCameras({{"Scene"}});
    // An opened camera is remembered in the device file, which belongs to no checkout.
    const support::TempDir directory;
    set_dev_conf_dir(directory.string());
    const auto counter = std::make_shared<PictureCounter>();
    const auto camera = QRVVideoCapture::init(FFmpegVideoCaptureImplFactory);
    camera->delegate = counter;
    camera->setCameraPosition(QRVVideoCameraPosition::Front);
    camera->setCaptureVideoSize(k720p);
    const auto await = [&](int pictures) {
        if (!support::waitUntil([&] { return counter->pictures >= pictures; })) throw std::runtime_error("no pictures");
    };
    if (camera->CaptureSessionCreate()) camera->CaptureSessionStart();
    // The first second covers the opening of the camera and its first buffers, and is left out of
    // the allocations as it is out of the times. If the session could not be created, this wait
    // fails and throws.
    await(kFramesPerSecond);
    const int64_t allocationsBefore = pictureSizedAllocations();
    await(kFramesPerSecond + kPictures);
    const int64_t allocations = pictureSizedAllocations() - allocationsBefore;
    camera->CaptureSessionStop();
    camera->CaptureSessionDestroy();

    Scene scene;
    std::vector<uint8_t> drawn(Scene::kPictureBytes), block(drawn.size());
    const double bare = pacedCost(threadCpuSeconds, kPictures, [&] {
        scene.drawNext(drawn.data());
        std::memcpy(block.data(), drawn.data(), drawn.size());
    });
    std::vector<double> costs;
    // `work` has no lock, so it is read only now that the session is stopped and destroyed. More
    // pictures than awaited may have come before the stop, hence the loop to `size()`.
    for (size_t i = kFramesPerSecond; i < counter->work.size(); ++i) costs.push_back(counter->work[i].cpu);
    return {{"The capture thread's CPU for a picture", 1000 * median(costs), "ms"},
            {"Drawing the picture and copying it once", 1000 * bare, "ms"},
            {"Decodes for a picture", counter->mean(kFramesPerSecond, &PictureCounter::Work::decodes), "", atMost(1)},
            {"Scales or copies for a picture", counter->mean(kFramesPerSecond, &PictureCounter::Work::passes), "",
             atMost(1)},
            {"Pixel allocations in 90 pictures", static_cast<double>(allocations), "", atMost(0)}};
}

/// An engine in a call with user 2, on a scripted transport and camera.
struct EngineInCall {
    EngineInCall(QRVVideoEncoderImplFactory encoders, QRVVideoDecoderImplFactory decoders) {
        engine->setEncoderImplFac(encoders);
        engine->setDecoderImplFac(decoders);
        engine->setCaptureImplFac(ScriptedCamera::factory);
        transport->participants = participantsOf({1, 2});
        transport->figures.suggestedBitrate = kBitsPerSecond / 1000;
        engine->setTransportSession(transport);
        if (!engine->Start()) throw std::runtime_error("the video engine does not start");
    }

    ~EngineInCall() {
        // The engine stops first, so that it does not meet a closed transport while it still runs.
        engine->Stop();
        transport->close();
    }

    const std::shared_ptr<QRVVideoEngine> engine = QRVVideoEngine::init();
    const std::shared_ptr<support::ScriptedSession> transport = std::make_shared<support::ScriptedSession>(1);
};

/// With the encoder's thread held in its first output, a wait for it would be endless and a copy would show.
Figures sendPath() {
    const EngineInCall call(FFmpegVideoEncoderImplFactory, ScriptedDecoder::factory);
    // This is declared after `call` and so destroyed before it. If something below throws, the
    // abandoned promise makes the future ready, `wait` returns, and the encoder's thread is free
    // by the time the destructor of `call` stops the engine. The future is shared because every
    // output waits on it, and those after the release pass at once.
    std::promise<void> release;
    call.transport->onVideo = [released = release.get_future().share()](auto&&...) { released.wait(); };

    const auto picture = std::make_shared<TestPicture>(k720p);
    std::vector<uint8_t> block(Scene::kPictureBytes);
    const double sending = pacedCost(now, 60, [&] { ScriptedCamera::deliver(*call.engine, picture); });
    const double copying = pacedCost(now, 30, [&] { std::memcpy(block.data(), picture->bytes.data(), block.size()); });
    release.set_value();
    return {{"Camera to encoder's queue, with the encoder blocked", 1e6 * sending, "µs"},
            {"The same, over one copy of the picture", sending / copying, "times", atMost(1)}};
}

Figures receivePath() {
    constexpr int kFrames = 30;
    const EngineInCall call(ScriptedEncoder::factory, ScriptedDecoder::factory);
    QRVVideoFrameContext context;
    context.setFlag(QRVVideoFrameContext::IFrame);
    int copied = 0;
    for (short frame = 1; frame <= kFrames; ++frame) {
        // An even share of the bitrate: 2,000,000 bits / 8 / 30 pictures is 8333 bytes.
        const shared_const_buffer data(size_t{kBitsPerSecond / 8 / kFramesPerSecond});
        call.engine->didReceiveVideoData(call.transport, data, context.toData(), frame, 2);
        if (!support::pumpUntil([&] { return ScriptedDecoder::decoded == frame; }))
            throw std::runtime_error("a frame does not reach the decoder");
        // `data` is still held here, so its memory cannot have been given to another buffer, and
        // an equal address means that the decoder got this very one.
        copied += ScriptedDecoder::lastBytes != data.data();
    }
    return {{"Frames copied between transport and decoder, of 30", 1.0 * copied, "", atMost(0)}};
}

const Scenario kCodecWrappers("codecs", Table::Parts, codecWrappers);
const Scenario kCapture("capture", Table::Parts, capture);
const Scenario kSendPath("video-send", Table::Parts, sendPath);
const Scenario kReceivePath("video-receive", Table::Parts, receivePath);

}  // namespace
}  // namespace bench

// These names belong to the linker's `--wrap` option: a call to `avcodec_send_frame` goes to
// `__wrap_avcodec_send_frame`, and `__real_avcodec_send_frame` is FFmpeg's own. The link must name
// all four functions, and they must stay `extern "C"` and outside the namespace for the symbols to
// match.
extern "C" decltype(avcodec_send_frame) __real_avcodec_send_frame;
extern "C" decltype(avcodec_send_packet) __real_avcodec_send_packet;
extern "C" decltype(sws_scale) __real_sws_scale;
extern "C" decltype(av_image_copy_to_buffer) __real_av_image_copy_to_buffer;

extern "C" int __wrap_avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
    // A null frame tells the encoder to flush and has no pixels, so the last address stays.
    if (frame) bench::lastPixelsSentToFFmpeg = frame->data[0];
    const int result = __real_avcodec_send_frame(context, frame);
    // Counted only after the real call has returned, because `prime` takes the count as leave to
    // draw over the same picture.
    ++bench::picturesSentToFFmpeg;
    return result;
}

extern "C" int __wrap_avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    ++bench::packetsDecoded;
    return __real_avcodec_send_packet(context, packet);
}

extern "C" int __wrap_sws_scale(SwsContext* scaler, const uint8_t* const source[], const int sourceStrides[], int top,
                                int rows, uint8_t* const target[], const int targetStrides[]) {
    // Scaling and copying share one count, so a picture that is scaled and then copied counts 2
    // and misses the reach of at most 1.
    ++bench::picturesScaledOrCopied;
    return __real_sws_scale(scaler, source, sourceStrides, top, rows, target, targetStrides);
}

extern "C" int __wrap_av_image_copy_to_buffer(uint8_t* target, int size, const uint8_t* const planes[4],
                                              const int strides[4], AVPixelFormat format, int width, int height,
                                              int align) {
    ++bench::picturesScaledOrCopied;
    return __real_av_image_copy_to_buffer(target, size, planes, strides, format, width, height, align);
}
