#pragma once

#include <ravor/ffmpeg_native/decodethreadpool.h>
#include <ravor/video/qrvvideodecoder.h>
#include <vuder/nlock.h>

#include <fstream>

#include "ffmpeg_native/codecowner.h"
#include "ffmpeg_native/codectasks.h"
#include "ffmpeg_native/decodersupport.h"
#include "ffmpeg_native/ffmpegvideoimagebuffer.h"
#include "ffmpeg_native/hardware_surface_decoder/ffmpeg_hw_surface_decoder.h"
#include "ffmpeg_native/pictureconverter.h"
#include "video/lmnaluutil.h"

class LMCodecCostTimeMetrix;

/// Decodes one sender's H.264 or HEVC frames on its lane of a thread pool. The public operations only post or read a
/// flag. An I-frame opens the codec; one with other parameter sets rebuilds it; repeated failures close it. Whatever
/// cannot be decoded for want of an I-frame makes it ask its delegate for one.
/// Frames come from the network and may hold anything.
///
/// The wrapper and the tasks own it together, so a wrapper that gives up waiting frees nothing that is in use.
class FFmpegVideoDecoderImpl final : public QRVVideoDecoderImpl,
                                     public std::enable_shared_from_this<FFmpegVideoDecoderImpl> {
public:
    /// The result lives at least until its `destroy`.
    static QRVVideoDecoderImpl* create(QRVVideoDecoder* owner, decode_thread_pool& pool);

    void decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx) override;
    void invalidate() override;
    void setStopped(bool stopped) override;
    bool isLastFrameDecoded() override { return m_last_frame_decoded; }
    std::string detailTimeCost() override;
    int32_t lastAvgFrameTimeCost() override;
    QRVPublicIndicator getCodecCostTimeMetrix() override;
    VideoCodecSupport queryCodecSupport(VideoCodecCategory category) override { return queryDecoderSupport(category); }
    VideoDecoderHardwareAcceleratedLevel isHardwareAccelerated() override;
    ~FFmpegVideoDecoderImpl() override;
    void destroy() override;

private:
    /// An encoded frame on its way through the decoder.
    struct Frame {
        shared_const_buffer data;
        std::shared_ptr<QRVVideoFrameContext> ctx;
        /// `data` is the decoder's own copy, which it may rewrite.
        bool copied = false;
        /// How often the codec has been rebuilt because this frame failed on it.
        int recreations = 0;

        void makeWritable();
    };

    /// Whether a new codec follows a closed one at once, so that the decoder keeps its place in the pool.
    enum class Close { ToRebuild, ForGood };

    struct ContextDeleter {
        void (*freeContext)(AVCodecContext**);
        void operator()(AVCodecContext* context) const { freeContext(&context); }
    };

    FFmpegVideoDecoderImpl(QRVVideoDecoder* owner, decode_thread_pool& pool);

    // Tasks and costs: ffmpegvideodecoder.cpp
    void postTask(CodecTasks::Task body) { m_tasks.post(shared_from_this(), std::move(body)); }
    void finishTask(int taskId);
    bool awaitLastTask();
    void reportCosts();
    void logCostHistory() const;

    // Opening and closing: ffmpegvideodecoder_open.cpp
    bool openFor(Frame& frame);
    void readParameterSets(Frame& frame);
    bool openCodec(const Frame& frame);
    void findCodec(bool is264);
    bool parseFormatFromFrame(std::span<const uint8_t> bytes);
    bool createAndAnnounceCodec();
    void createDecodeCont();
    void closeDecoder(Close reason);
    void releaseDecodeCont();

    // Decoding: ffmpegvideodecoder_decode.cpp
    void decodeTask(Frame frame);
    void dump(const shared_const_buffer& data);
    bool realDecode(Frame& frame);
    int sendPacket(const shared_const_buffer& data);
    bool handleSendError(int error, Frame& frame, bool firstPicture);
    bool handleReceiveError(int error, Frame& frame, bool firstPicture);
    bool retryOnNewCodec(Frame& frame, uint32_t strictOneIn);
    bool re_create_and_decode(Frame& frame);
    void giveUpAndAskForIFrame();
    void askForIFrame();

    // Pictures out: ffmpegvideodecoder_output.cpp
    bool adoptLayout(const PictureLayout& layout);
    bool createConvertorIfNeed();
    AVPixelFormat outputFormat() const { return m_converter ? m_converter->to().format : m_layout.format; }
    std::shared_ptr<QRVVideoFormat> getVideoFormat();
    void announceFormat();
    std::shared_ptr<LMVideoImageBuffer> makePicture();
    std::shared_ptr<LMVideoImageBuffer> convertToPicture(const AVFrame& decoded);
    std::shared_ptr<LMVideoImageBuffer> copyToPicture(const AVFrame& frame);

    // Hardware surfaces: ffmpegvideodecoder_hardware.cpp
    void decideOnHardware();
    void prepareHwDecoderTryList();
    int currentHwType() const;
    bool hasHwTypeToTry() const;
    void openHwDecoder();
    void prepare_hw_output_decoder();
    bool judgeHwOutput(Frame& frame, bool firstPicture, bool gotPicture);
    bool retryOnNextHwType(Frame& frame);
    void closeAndParkHwDecoder();
    void destroyParkedHwDecoder();

    CodecOwner<QRVVideoDecoder> m_owner;
    /// The wrapper's share in this object.
    std::shared_ptr<FFmpegVideoDecoderImpl> m_self;
    const FFmpegDecoderCalls m_calls = FFmpegDecoderCalls::current();

    const std::shared_ptr<decode_thread_pool::Lane> m_lane;
    CodecTasks m_tasks;
    const std::shared_ptr<LMCodecCostTimeMetrix> m_cost_metrix;

    // Shared with the callers.
    std::atomic<int> m_last_task_id{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_last_frame_decoded{true};
    std::atomic<int> m_last_avg_frame_cost{-1};
    std::atomic<bool> m_open{false};
    /// Held while the codec is closed or `hw_decoder` is replaced, and by callers who read that.
    std::recursive_mutex m_codec_lock;
    /// Set only while there is a codec context.
    std::unique_ptr<ffmpeg_hw_surface_decoder> hw_decoder;

    // Only the tasks use the rest.
    NALUnitInfo m_csd_info;
    AVCodecID m_video_codecID = AV_CODEC_ID_H264;
    const AVCodec* m_codec = nullptr;
    std::unique_ptr<AVCodecContext, ContextDeleter> m_codec_ctx{nullptr, {m_calls.freeContext}};
    FFmpegPtr<AVFrame> m_decoded_frame;
    /// Of the decoded pictures; unknown until the codec has given one.
    PictureLayout m_layout;
    int m_fail_cnt = 0;
    std::unique_ptr<PictureConverter> m_converter;
    PictureBuffers m_picture_buffers;
    std::ofstream m_output_file;

    /// The kinds of surface decoder to try, in order; past its end comes software.
    std::vector<int> m_hw_try_list;
    int m_hw_try_idx = 0;
    /// The previous one, closed, and since when. The times are the steady clock's.
    std::unique_ptr<ffmpeg_hw_surface_decoder> m_parked_hw_decoder;
    int64_t m_parked_hw_ms = 0;
    int64_t m_last_output_ms = 0;
};
