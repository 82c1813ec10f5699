#include <compat/hwaccel.h>

#include "direct3d/d3d11objects.h"
#include "direct3d/d3d9objects.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/d3d11va.h>
#include <libavcodec/dxva2.h>
}

#include <algorithm>
#include <deque>
#include <map>
#include <span>
#include <tuple>

namespace compat {
namespace {

/// A real decoder predicts from earlier surfaces and so returns them late; holding a few makes the same happen here.
constexpr size_t kHeldSurfaces = 3;

struct Deleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, Deleter>;

/// What FFmpeg on Windows offers for such a stream, the software format last.
std::vector<AVPixelFormat> offeredFormats(AVCodecID codec, AVPixelFormat software) {
    const bool accelerated = software == AV_PIX_FMT_YUV420P || software == AV_PIX_FMT_YUVJ420P ||
                             (software == AV_PIX_FMT_YUV420P10 && codec == AV_CODEC_ID_HEVC);
    if (!accelerated) return {software, AV_PIX_FMT_NONE};
    return {AV_PIX_FMT_DXVA2_VLD, AV_PIX_FMT_D3D11VA_VLD, software, AV_PIX_FMT_NONE};
}

bool isSurfaceFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_DXVA2_VLD || format == AV_PIX_FMT_D3D11VA_VLD;
}

/// The handle as one of the surfaces of a complete hardware context, or null.
template <typename Context>
auto surfaceIn(const Context* context, const void* handle) -> std::remove_pointer_t<decltype(context->surface)> {
    if (!context || !context->decoder || !context->cfg || !context->surface) return nullptr;
    const std::span surfaces(context->surface, context->surface_count);
    const auto found = std::ranges::find(surfaces, handle);
    return found == surfaces.end() ? nullptr : *found;
}

d3d::Pixels* pixelsOf(const AVCodecContext& context, const void* handle) {
    if (context.pix_fmt == AV_PIX_FMT_DXVA2_VLD) {
        auto* const surface = surfaceIn(static_cast<const dxva_context*>(context.hwaccel_context), handle);
        return surface ? &d3d::Surface9::pixelsOf(surface) : nullptr;
    }
    const auto* const hardware = static_cast<const AVD3D11VAContext*>(context.hwaccel_context);
    auto* const view = surfaceIn(hardware, handle);
    return view && hardware->video_context ? &d3d::View<ID3D11VideoDecoderOutputView>::pixelsOf(view) : nullptr;
}

/// Stands in for the decoder of one codec context, on the thread that drives that.
class Acceleration {
public:
    explicit Acceleration(AVCodecContext& context) : context_(context) {}

    int send(const AVPacket* packet) {
        if (const int error = software_ ? 0 : open(); error < 0) return error;
        if (const int error = avcodec_send_packet(software_.get(), packet); error < 0) return error;
        // FFmpeg decodes as soon as it has the packet, so this is where a missing surface shows.
        const int result = ready_ ? 0 : decode();
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
    }

    int receive(AVFrame& frame) {
        av_frame_unref(&frame);
        if (!software_) return AVERROR(EAGAIN);
        if (const int error = ready_ ? 0 : decode(); error < 0) return error;
        av_frame_move_ref(&frame, ready_.get());
        ready_.reset();
        return 0;
    }

private:
    using StreamFormat = std::tuple<int, int, int, int>;

    int open() {
        software_.reset(avcodec_alloc_context3(context_.codec));
        const int result = software_ ? avcodec_open2(software_.get(), context_.codec, nullptr) : AVERROR(ENOMEM);
        if (result < 0) software_.reset();
        return result;
    }

    /// Puts the next picture in `ready_`.
    int decode() {
        Frame picture(av_frame_alloc());
        if (!picture) return AVERROR(ENOMEM);
        if (const int error = avcodec_receive_frame(software_.get(), picture.get()); error < 0) return error;
        followStream(*picture);
        if (context_.pix_fmt == AV_PIX_FMT_NONE) return AVERROR_INVALIDDATA;
        if (isSurfaceFormat(context_.pix_fmt)) return writeToSurface(*picture);
        ready_ = std::move(picture);
        return 0;
    }

    /// Tells the owner's context what the stream holds, and lets the owner choose a format when that has changed.
    void followStream(const AVFrame& picture) {
        context_.width = picture.width;
        context_.height = picture.height;
        // A picture that was held back for reordering can be older than the private context's size.
        const bool current = picture.width == software_->width && picture.height == software_->height;
        context_.coded_width = current ? software_->coded_width : picture.width;
        context_.coded_height = current ? software_->coded_height : picture.height;
        context_.profile = software_->profile;
        context_.refs = software_->refs;
        context_.sample_aspect_ratio = software_->sample_aspect_ratio;
        context_.sw_pix_fmt = static_cast<AVPixelFormat>(picture.format);

        const StreamFormat format{context_.coded_width, context_.coded_height, context_.profile, picture.format};
        if (std::exchange(format_, format) == format) return;
        context_.pix_fmt =
            context_.get_format(&context_, offeredFormats(context_.codec_id, context_.sw_pix_fmt).data());
    }

    int writeToSurface(const AVFrame& picture) {
        Frame frame(av_frame_alloc());
        if (!frame || av_frame_copy_props(frame.get(), &picture) < 0) return AVERROR(ENOMEM);
        frame->format = context_.pix_fmt;
        frame->width = picture.width;
        frame->height = picture.height;
        if (const int error = context_.get_buffer2(&context_, frame.get(), AV_GET_BUFFER_FLAG_REF); error < 0) {
            return error;
        }
        d3d::Pixels* const pixels = pixelsOf(context_, frame->data[3]);
        if (!pixels || !pixels->store(picture, scaler_)) return AVERROR_EXTERNAL;

        held_.emplace_back(av_frame_clone(frame.get()));
        if (held_.size() > kHeldSurfaces) held_.pop_front();
        ready_ = std::move(frame);
        return 0;
    }

    AVCodecContext& context_;
    std::unique_ptr<AVCodecContext, Deleter> software_;
    StreamFormat format_;
    d3d::Scaler scaler_;
    std::deque<Frame> held_;
    Frame ready_;
};

/// A context stays here until it is freed, also when its owner stops lending: the stream lives in the private context.
class Accelerations {
public:
    static Accelerations& shared() {
        static auto* const all = new Accelerations;
        return *all;
    }

    /// Null for a context that FFmpeg decodes itself.
    Acceleration* of(AVCodecContext* context) {
        std::lock_guard lock(mutex_);
        if (context->get_buffer2 != avcodec_default_get_buffer2) {
            return &entries_.try_emplace(context, *context).first->second;
        }
        const auto found = entries_.find(context);
        return found == entries_.end() ? nullptr : &found->second;
    }

    void remove(const AVCodecContext* context) {
        std::unique_lock lock(mutex_);
        const auto removed = entries_.extract(context);
        // Returning the surfaces calls their owner.
        lock.unlock();
    }

private:
    std::mutex mutex_;
    std::map<const AVCodecContext*, Acceleration> entries_;
};

}  // namespace

int sendPacket(AVCodecContext* context, const AVPacket* packet) {
    Acceleration* const acceleration = Accelerations::shared().of(context);
    return acceleration ? acceleration->send(packet) : avcodec_send_packet(context, packet);
}

int receiveFrame(AVCodecContext* context, AVFrame* frame) {
    Acceleration* const acceleration = Accelerations::shared().of(context);
    return acceleration ? acceleration->receive(*frame) : avcodec_receive_frame(context, frame);
}

void freeContext(AVCodecContext** context) {
    Accelerations::shared().remove(*context);
    avcodec_free_context(context);
}

}  // namespace compat
