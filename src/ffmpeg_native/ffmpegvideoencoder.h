#pragma once

#include <ravor/video/qrvvideoencoder.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <fstream>
#include <thread>

#include "ffmpeg_native/codecowner.h"
#include "ffmpeg_native/codectasks.h"
#include "ffmpeg_native/encoderrules.h"
#include "ffmpeg_native/pictureconverter.h"
#include "video/lmnaluutil.h"

namespace boost::asio {
class io_context;
}
class LMCodecCostTimeMetrix;

/// Encodes one stream to H.264 or HEVC on a thread of its own. The public operations store a value or post a task;
/// only `flush` and `destroy` wait. The codec is opened by the first picture and opened anew after any change that it
/// cannot follow.
///
/// The wrapper and the tasks own it together, so a wrapper that gives up waiting frees nothing that is in use.
class FFmpegVideoEncoderImpl final : public QRVVideoEncoderImpl,
                                     public std::enable_shared_from_this<FFmpegVideoEncoderImpl> {
public:
    /// The result lives at least until its `destroy`.
    static QRVVideoEncoderImpl* create(QRVVideoEncoder* owner);

    bool setOutputSize(LMVideoSize size) override;
    bool setMaxBitRate(uint32_t bitsPerSecond) override;
    void setAverageBitRate(uint32_t bitsPerSecond) override;
    void setExpectedFrameRate(uint32_t framesPerSecond) override;
    void setGopSize(int32_t frames) override;
    VideoCodecCategory getVideoCodecCategory() override { return m_codec_category; }
    bool setVideoCodecCategory(VideoCodecCategory category) override;
    QRVPublicIndicator getCodecCostTimeMetrix() override;
    void encode(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx) override;
    void forceIFrame() override;
    void invalidEncodeConfig() override;
    void setStopped(bool stopped) override;
    VideoCodecSupport queryCodecSupport(VideoCodecCategory category) override;
    bool isHardwareAccelerated() override;
    void prepareEncodeContext(LMPixelFormat format, const LMVideoSize& size) override;
    std::string detailTimeCost() override;
    int32_t pendingFrameCnt() override { return m_pending_ctxs.size(); }
    void flush(int32_t intervalMs, int32_t maxFrames) override;
    bool isReady() override { return m_open; }
    bool setVideoContentType(VideoContentType type) override;
    VideoContentType getVideoContentType() override { return m_content_type; }
    ~FFmpegVideoEncoderImpl() override;
    void destroy() override;

private:
    /// A picture on its way to the codec.
    struct Picture {
        std::shared_ptr<LMVideoImageBuffer> image;
        /// The image's own bytes, or a copy when those belong to hardware.
        shared_const_buffer bytes;
        PictureLayout layout;
    };

    /// The settings that an open codec cannot change.
    struct FixedSettings {
        VideoCodecCategory category = VideoCodecCategory::Auto;
        VideoContentType contentType = VideoContentType::Default;
        int gopSize = -1;

        bool operator==(const FixedSettings&) const = default;
    };

    /// An encoder that has had no I-frame for this long takes any request for one.
    static constexpr int64_t kLongAgoMs = 5000;

    explicit FFmpegVideoEncoderImpl(QRVVideoEncoder* owner);

    bool isThumb() const;
    const char* streamName() const { return isThumb() ? "thumb" : "main"; }

    // Settings: ffmpegvideoencoder.cpp
    bool mayHaveCodec() const { return !m_tasks.isIdle() || m_open; }
    FixedSettings fixedSettings() const { return {m_codec_category, m_content_type, m_gop_size}; }
    void postFixedSettings();
    void resizeInThread(LMVideoSize size);
    static LMVideoSize evenSize(LMVideoSize size);
    void storeOutputSize(LMVideoSize size);
    EncoderRates wantedRates() const;
    /// Whether a codec that refuses a change of rate may be opened anew to take it.
    enum class RateChange { InPlace, MayReopen };
    void markRatesPending(RateChange change);
    void postRateChange(RateChange change);
    void applyRates(RateChange change);
    void retryRefusedRates();

    // The thread: ffmpegvideoencoder_thread.cpp
    CodecTasks::Completion postTask(CodecTasks::Task body);
    void startThreadIfNeed();
    bool isOnEncoderThread() const;
    bool isHanging(int maxWaitingTasks, const char* consequence) const;
    bool skipsSettingAsHanging() const;
    bool awaitLastTask();
    int flushInThread(int intervalMs, int maxFrames);
    int receiveFlushedPacket();

    // Opening and closing: ffmpegvideoencoder_open.cpp
    void prepareEncodeContextInThread(AVPixelFormat format, LMVideoSize size);
    void openEncoder();
    void createEncodeCont(LMVideoSize size);
    bool canCreateEncoder(LMVideoSize size) const;
    bool trySpecified(LMVideoSize size, bool hevc);
    bool createEncodeCont_impl(LMVideoSize size, bool hevc, const char* hardwareName);
    bool findCodec(bool hevc, const char* hardwareName);
    void configureContext(LMVideoSize size);
    bool allocateFrameAndPacket();
    bool create_sws_context(AVPixelFormat imageFormat);
    std::shared_ptr<QRVVideoFormat> getVideoFormat();
    void openDumpFile();
    void invalidEncoder();
    void freeCodecResources();

    // Pictures in: ffmpegvideoencoder_input.cpp
    void encodeTask(const Picture& picture, const std::shared_ptr<QRVVideoFrameContext>& ctx);
    void adaptToPicture(const PictureLayout& picture);
    void adaptToInputSize(LMVideoSize input);
    bool realEncode(const Picture& picture, int64_t ptsMs, bool isForceIFrame);
    bool lendPicture(const Picture& picture);
    bool convertPicture(const Picture& picture);
    void markAsIFrame();
    bool sendFrame(int64_t ptsMs);
    bool checkReceived(int ret);
    bool hasPacket(int ret) const;
    void countFailure(int error);

    // Frames out: ffmpegvideoencoder_output.cpp
    void after_encode(bool isForceIFrame, std::shared_ptr<QRVVideoFrameContext> ctx);
    void noteIFrame(bool isForceIFrame);
    bool givesUpWaitingForIFrame();
    void reportCosts();
    void logCostHistory() const;

    CodecOwner<QRVVideoEncoder> m_owner;
    /// The wrapper's share in this object.
    std::shared_ptr<FFmpegVideoEncoderImpl> m_self;

    const std::shared_ptr<boost::asio::io_context> m_io_context;
    std::shared_ptr<void> m_work_guard;
    std::once_flag m_thread_started;
    std::thread m_thread;
    CodecTasks m_tasks;
    /// 0 until a task finishes with the current codec.
    std::atomic<int64_t> m_last_task_finish_ms{0};
    const std::shared_ptr<LMCodecCostTimeMetrix> m_cost_metrix;

    // What the callers ask for.
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_force_iframe{false};
    std::atomic<LMVideoSize> m_output_size{LMVideoSize()};
    /// Resizes posted and not yet done.
    std::atomic<int> m_resizes_waiting{0};
    std::atomic<int> m_avg_bitrate{1'000'000};
    std::atomic<int> m_max_bitrate{0};
    /// The open codec may be running at other rates than these two: a set of the bits below.
    static constexpr int kRatesPending = 1;
    static constexpr int kPendingMayReopen = 2;
    std::atomic<int> m_rates_pending{0};
    std::atomic<int> m_frame_rate{30};
    std::atomic<VideoCodecCategory> m_codec_category{VideoCodecCategory::Auto};
    std::atomic<VideoContentType> m_content_type{VideoContentType::Default};
    std::atomic<int> m_gop_size{-1};

    // What the callers can see of the codec without waiting for it.
    std::atomic<bool> m_open{false};
    std::atomic<EncoderType> m_encoder_type{EncoderType::Unknown};
    std::atomic<AVCodecID> m_video_codecID{AV_CODEC_ID_H264};
    std::atomic<int64_t> m_last_iframe_ms{currentTimeMs() - kLongAgoMs};

    /// Guards everything below, since a hanging encoder is closed from a second thread. The delegate is never called
    /// under it, so the codec may be gone after any such call.
    std::recursive_mutex m_codec_lock;
    const AVCodec* m_codec = nullptr;
    EncoderContextPtr m_codec_ctx;
    FFmpegPtr<AVFrame> m_encode_frame;
    FFmpegPtr<AVPacket> m_encode_pkt;
    std::unique_ptr<PictureConverter> m_converter;
    FixedSettings m_opened_with;
    EncoderRates m_applied_rates;
    bool m_rates_refused = false;
    /// The picture format that the codec was, or will be, chosen for.
    AVPixelFormat m_pix_fmt = AV_PIX_FMT_NONE;
    LMVideoSize m_input_size;
    /// Frames that the open codec has produced.
    int64_t m_frame_idx = 0;
    /// P-frames that have come out since an I-frame was asked for.
    int m_wait_iframe_cnt = 0;
    int m_fail_cnt = 0;
    PendingFrameContexts m_pending_ctxs;
    /// The last parameter sets of an AMF encoder.
    NALUnitInfo m_csd_info;
    std::ofstream m_output_file;
};
