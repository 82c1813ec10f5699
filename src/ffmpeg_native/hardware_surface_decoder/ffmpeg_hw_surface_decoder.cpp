// The hooks through which FFmpeg chooses the hardware format and borrows surfaces.

#include "ffmpeg_native/hardware_surface_decoder/ffmpeg_hw_surface_decoder.h"

#include <vuder/log.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <span>
#include <utility>

namespace {

/// Accompanies a surface for as long as FFmpeg has it.
struct va_buffer_opaque {
    // Weak, so that a buffer still held by FFmpeg does not count as an owner of the decoder. The
    // surface below is shared, so it stays valid until FFmpeg gives the buffer back.
    std::weak_ptr<ffmpeg_hw_surface_decoder> decoder;
    std::shared_ptr<va_surface_t> surface;
};

// FFmpeg ends the list with AV_PIX_FMT_NONE. The span leaves that terminator out and is empty when
// it comes first.
std::span<const AVPixelFormat> formatList(const AVPixelFormat* formats) {
    const AVPixelFormat* end = formats;
    while (*end != AV_PIX_FMT_NONE) ++end;
    return {formats, end};
}

/// True when a hardware format is among them.
bool logOfferedFormats(std::span<const AVPixelFormat> formats) {
    bool anyHardware = false;
    for (const AVPixelFormat format : formats) {
        const AVPixFmtDescriptor* const descriptor = av_pix_fmt_desc_get(format);
        if (!descriptor) continue;
        const bool hardware = descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL;
        QRV_DETAIL("available %sware decoder output format %d (%s)", hardware ? "hard" : "soft", format,
                   descriptor->name);
        anyHardware |= hardware;
    }
    return anyHardware;
}

// Valid only between hookCodecContext and restoreCodecContext: outside them opaque holds the
// host's own pointer, and the cast would be wrong.
ffmpeg_hw_surface_decoder& decoderOf(AVCodecContext* context) {
    return *static_cast<ffmpeg_hw_surface_decoder*>(context->opaque);
}

}  // namespace

ffmpeg_hw_surface_decoder::~ffmpeg_hw_surface_decoder() = default;

bool ffmpeg_hw_surface_decoder::open() {
    hookCodecContext();
    return true;
}

void ffmpeg_hw_surface_decoder::close() {
    restoreCodecContext();
}

void ffmpeg_hw_surface_decoder::hookCodecContext() {
    // A second call must not get past this, or the saved fields would take up our own hooks and
    // the host's would be lost.
    if (std::exchange(hooked, true)) return;
    // Frame threads would call the hooks concurrently.
    avctx->thread_type &= ~FF_THREAD_FRAME;
    saved_pix_fmt = avctx->pix_fmt;
    saved_opaque = std::exchange(avctx->opaque, this);
    saved_get_format = std::exchange(avctx->get_format, ffmpeg_get_va_format);
    saved_get_buffer2 = std::exchange(avctx->get_buffer2, ffmpeg_get_va_buffer2);
}

void ffmpeg_hw_surface_decoder::restoreCodecContext() {
    // Without a preceding hook the saved fields hold defaults or old values, which must not reach
    // the context. This also makes a repeated close harmless.
    if (!std::exchange(hooked, false)) return;
    avctx->pix_fmt = saved_pix_fmt;
    avctx->opaque = saved_opaque;
    avctx->get_format = saved_get_format;
    avctx->get_buffer2 = saved_get_buffer2;
}

int ffmpeg_hw_surface_decoder::codedWidth(const AVCodecContext* context) {
    // The coded size includes the padding to whole blocks, so 1080 lines of H.264 are typically
    // coded as 1088. The plain size stands in while the coded one is not set.
    return context->coded_width > 0 ? context->coded_width : context->width;
}

int ffmpeg_hw_surface_decoder::codedHeight(const AVCodecContext* context) {
    return context->coded_height > 0 ? context->coded_height : context->height;
}

AVPixelFormat ffmpeg_hw_surface_decoder::ffmpeg_get_va_format(AVCodecContext* context, const AVPixelFormat* offered) {
    return decoderOf(context).getFormat(context, offered);
}

AVPixelFormat ffmpeg_hw_surface_decoder::getFormat(AVCodecContext* context, const AVPixelFormat* offered) {
    if (const auto formats = formatList(offered); logOfferedFormats(formats)) {
        const AVPixelFormat own = hwaccelPixelFormat();
        if (std::ranges::count(formats, own) > 0 && ensureHardwareContext(context)) return own;
        // Hardware was offered but cannot be used, so the host's opaque and callbacks go back
        // before software decoding starts.
        close();
    }
    QRV_WARN("hardware acceleration is not available for %s", avcodec_get_name(context->codec_id));
    // Has to follow close, which would otherwise put the saved callback back over this one.
    context->get_buffer2 = avcodec_default_get_buffer2;
    return avcodec_default_get_format(context, offered);
}

bool ffmpeg_hw_surface_decoder::ensureHardwareContext(AVCodecContext* context) {
    const int width = codedWidth(context);
    const int height = codedHeight(context);
    // One profile can allow several bit depths.
    const bool unchanged = width == hw_width && height == hw_height && context->profile == hw_profile &&
                           context->sw_pix_fmt == hw_stream_format;
    if (unchanged && context->hwaccel_context) return true;

    // A failure leaves null here and the recorded values below untouched; the null alone makes the
    // next call run setup again.
    context->hwaccel_context = setup(context);
    if (!context->hwaccel_context) {
        QRV_WARN("acceleration setup failure");
        return false;
    }
    hw_width = width;
    hw_height = height;
    hw_profile = context->profile;
    hw_stream_format = context->sw_pix_fmt;
    QRV_DETAIL("Using %s for hardware decoding. %d\n", description.c_str(), hwaccelPixelFormat());
    return true;
}

int ffmpeg_hw_surface_decoder::ffmpeg_get_va_buffer2(AVCodecContext* context, AVFrame* frame, int /*flags*/) {
    std::ranges::fill(frame->data, nullptr);
    std::ranges::fill(frame->linesize, 0);
    std::ranges::fill(frame->buf, nullptr);

    ffmpeg_hw_surface_decoder& decoder = decoderOf(context);
    const auto surface = decoder.getBuffer();
    // hasSurface later tells by this field that the frame was decoded into a lent surface.
    frame->opaque = surface.get();
    if (!surface) {
        QRV_WARN("va->getBuffer failed");
        return -1;
    }
    frame->data[0] = frame->data[3] = static_cast<uint8_t*>(surface->handle());

    // The loan belongs to the buffer from here on, and ffmpeg_release_va_buffer deletes it when
    // the last reference to the buffer goes.
    auto* const loan = new va_buffer_opaque{decoder.lifetime, surface};
    frame->buf[0] = av_buffer_create(frame->data[0], 0, ffmpeg_release_va_buffer, loan, 0);
    if (frame->buf[0]) return 0;
    // When av_buffer_create fails it does not run the callback. Without this call the loan would
    // leak and the surface would stay lent.
    ffmpeg_release_va_buffer(loan, frame->data[0]);
    return -1;
}

void ffmpeg_hw_surface_decoder::ffmpeg_release_va_buffer(void* opaque, uint8_t* /*handle*/) {
    const std::unique_ptr<va_buffer_opaque> loan(static_cast<va_buffer_opaque*>(opaque));
    // The lock fails once the decoder is destroyed, and then the surface's share is merely dropped
    // with the loan. A successful lock does not prolong the decoder's life, as lifetime has an
    // empty deleter.
    if (const auto decoder = loan->decoder.lock()) decoder->releaseBuffer(*loan->surface);
}
