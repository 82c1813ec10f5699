#pragma once

#include <ravor/ffmpeg_native/hardware_surface_decoder/lmhardwarevideoimagebuffer.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

/// One entry of a decoder's pool of surfaces. Each buffer lent to FFmpeg has a share in it, since FFmpeg may return
/// the buffer when the pool or the decoder is gone.
struct va_surface_t {
    virtual ~va_surface_t() = default;
    /// What FFmpeg gets in a frame's `data[3]`.
    virtual void* handle() const = 0;

    int refcount = 0;  ///< 1 while FFmpeg holds it.
    int order = 0;     ///< Tells which one was lent first.
};

/// A surface as the CPU sees it while it is mapped.
struct MappedSurface {
    /// `YUV420P10LE` stands for a P010 surface, which has two planes and its samples in the high bits.
    LMPixelFormatEx format;
    LMVideoSize size;
    /// A plane that is left null follows the one before it; a pitch that is left 0 follows from that of the luma.
    std::array<const uint8_t*, 3> planes{};
    std::array<int, 3> pitches{};
    /// Cr comes before Cb.
    bool swapChroma = false;
};

/// Width over height of a picture as shown, 0 for a picture without height. The frame's sample shape goes before the
/// codec context's. A shape whose numerator is 0 or 1 is not applied, so 1:2 counts as square as 0:1 and 1:1 do; nor
/// is one without a denominator.
double displayAspectRatio(int width, int height, AVRational frameSample, AVRational contextSample);

/// Makes one codec context decode into GPU surfaces, and turns the decoded frames into pictures. Its owner calls
/// `open` before `avcodec_open2`, `outputFrame` for each frame, and `close` before it frees the context. When the
/// hardware cannot take the stream the decoder closes itself, and the context goes on in software.
///
/// It has no lock: all but `isZeroCopyUsable` run on the thread that drives the context, which has no frame threads.
class ffmpeg_hw_surface_decoder {
public:
    /// Null when the host has registered no interop builder of that kind.
    static std::unique_ptr<ffmpeg_hw_surface_decoder> create_hw_decoder_d3d11(AVCodecContext* context);
    static std::unique_ptr<ffmpeg_hw_surface_decoder> create_hw_decoder_dxva2(AVCodecContext* context);

    ffmpeg_hw_surface_decoder(const ffmpeg_hw_surface_decoder&) = delete;
    ffmpeg_hw_surface_decoder& operator=(const ffmpeg_hw_surface_decoder&) = delete;

    virtual bool open();
    /// May be called again.
    virtual void close();
    /// Prepares for the context's size and profile. Returns its `hwaccel_context`, or null.
    virtual void* setup(AVCodecContext* context) = 0;
    /// Lends a surface; null when there is none.
    virtual std::shared_ptr<va_surface_t> getBuffer() = 0;
    virtual void releaseBuffer(va_surface_t& surface) = 0;
    virtual AVPixelFormat hwaccelPixelFormat() const = 0;
    virtual void ensureHostBuffers(size_t size);
    /// Empty when no picture results.
    virtual std::shared_ptr<LMVideoImageBuffer> outputFrame(AVFrame* frame, int pixelFormat, int width, int height) = 0;
    /// Copies a picture out of a surface and keeps its pitch. Empty when the surface cannot hold such a picture, and
    /// for two of three dark pictures in a row.
    virtual std::shared_ptr<LMVideoImageBuffer> copyToFrame(const AVFrame& frame, LMVideoSize size,
                                                            MappedSurface surface);
    /// Does not close.
    virtual ~ffmpeg_hw_surface_decoder();
    virtual bool isZeroCopyUsable() const { return copy_mode == zeroCopy; }

    std::string getDescription() const { return description; }
    bool isVideoOom() const { return video_oom; }

protected:
    enum CopyMode { zeroCopy = 0, genericCopy = 2 };

    explicit ffmpeg_hw_surface_decoder(AVCodecContext* context) : avctx(context) {}

    void hookCodecContext();
    void restoreCodecContext();
    static int codedWidth(const AVCodecContext* context);
    static int codedHeight(const AVCodecContext* context);
    double frameDisplayAspectRatio(const AVFrame& frame) const;

    /// False for a frame that was not decoded into a lent surface.
    static bool hasSurface(const AVFrame& frame);
    std::shared_ptr<LMVideoImageBuffer> makeZeroCopyPicture(const AVFrame& frame, LMVideoSize size,
                                                            const LMPixelFormatEx& format,
                                                            std::shared_ptr<VideoSurfaceInterop> interop) const;
    /// There is no way back.
    void switchToGenericCopy();

    /// The surfaces could not be made for lack of video memory.
    bool video_oom = false;
    std::string description;
    std::atomic<CopyMode> copy_mode{zeroCopy};
    AVCodecContext* const avctx;

private:
    static AVPixelFormat ffmpeg_get_va_format(AVCodecContext* context, const AVPixelFormat* offered);
    static int ffmpeg_get_va_buffer2(AVCodecContext* context, AVFrame* frame, int flags);
    static void ffmpeg_release_va_buffer(void* opaque, uint8_t* handle);

    AVPixelFormat getFormat(AVCodecContext* context, const AVPixelFormat* offered);
    bool ensureHardwareContext(AVCodecContext* context);

    shared_const_buffer takeHostBuffer(size_t size);
    bool dropsAsDark(const LMHardwareVideoImageBuffer& image, const uint8_t* luma);
    void stamp(LMHardwareVideoImageBuffer& image, const AVFrame& frame) const;

    bool hooked = false;
    AVPixelFormat saved_pix_fmt = AV_PIX_FMT_NONE;
    decltype(AVCodecContext::get_format) saved_get_format = nullptr;
    decltype(AVCodecContext::get_buffer2) saved_get_buffer2 = nullptr;
    void* saved_opaque = nullptr;

    std::vector<shared_const_buffer> host_buffers;
    size_t host_buffer_index = 0;

    /// What the hardware context was last set up for.
    int hw_width = 0;
    int hw_height = 0;
    int hw_profile = 0;
    AVPixelFormat hw_stream_format = AV_PIX_FMT_NONE;

    int dark_frame_count = 0;

    /// Owns nothing: lent buffers watch it to learn whether the decoder still exists.
    const std::shared_ptr<ffmpeg_hw_surface_decoder> lifetime{this, [](ffmpeg_hw_surface_decoder*) {}};
};
