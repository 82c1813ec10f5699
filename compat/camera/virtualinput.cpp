/*
 * Presents a virtual camera to FFmpeg as an input format whose packets hold raw YUV420P pictures
 * from a PictureSource. openVirtualInput creates the input and offers it to readHeader through the
 * context's opaque pointer. After a successful open the pointer lives in the context's private
 * data, where readPacket finds it and closeInput deletes it. The clock alone decides which picture
 * is due, so reads do not queue or catch up.
 */
#include "camera/virtualinput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <chrono>
#include <string>

#include "camera/picturesource.h"

namespace compat {
namespace {

class VirtualInput {
public:
    VirtualInput(const Camera& camera, const CameraMode& mode)
        : id_(camera.id),
          mode_(mode),
          source_(camera.path.empty() ? makeLandscape(camera.name, mode) : makeVideoLoop(camera.path, mode)),
          pictureSize_(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, mode.width, mode.height, 1)),
          buffers_(av_buffer_pool_init(pictureSize_ + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_allocz)) {}
    VirtualInput(const VirtualInput&) = delete;
    VirtualInput& operator=(const VirtualInput&) = delete;
    // Uninit only marks the pool for freeing. Packets that a reader still holds keep their buffers
    // valid after the input is closed.
    ~VirtualInput() { av_buffer_pool_uninit(&buffers_); }

    int addStream(AVFormatContext* input) const {
        // A pool that could not be made in the constructor is reported here, as the open fails.
        AVStream* stream = buffers_ ? avformat_new_stream(input, nullptr) : nullptr;
        if (!stream) return AVERROR(ENOMEM);
        // Matches read, which stamps packets in microseconds.
        stream->time_base = AV_TIME_BASE_Q;
        stream->r_frame_rate = stream->avg_frame_rate = mode_.rate;
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        stream->codecpar->format = AV_PIX_FMT_YUV420P;
        stream->codecpar->width = mode_.width;
        stream->codecpar->height = mode_.height;
        return 0;
    }

    int read(AVPacket* packet) {
        using namespace std::chrono;
        const int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        // Counts the whole frame periods up to now. At 30 pictures a second, 1,000,000 µs gives
        // tick 30, and so does 1,033,333; tick 31 starts at 1,033,334. A late reader gets the
        // current tick and skips those between.
        const int64_t tick = av_rescale_q_rnd(now, AV_TIME_BASE_Q, av_inv_q(mode_.rate), AV_ROUND_DOWN);
        if (tick == lastTick_) return AVERROR(EAGAIN);
        // Stored before the steps that can fail, so a failure also uses up its tick.
        lastTick_ = tick;
        // As a V4L2 node answers once its camera is unplugged.
        if (!isVirtualCameraListed(id_)) return AVERROR(ENODEV);

        packet->buf = av_buffer_pool_get(buffers_);
        if (!packet->buf) return AVERROR(ENOMEM);
        packet->data = packet->buf->data;
        packet->size = pictureSize_;
        packet->pts = packet->dts = now;
        return source_->draw(tick, packet->data) ? 0 : AVERROR(EIO);
    }

private:
    const std::string id_;
    const CameraMode mode_;
    const std::unique_ptr<PictureSource> source_;
    // Must stay declared before buffers_, whose initializer reads it.
    const int pictureSize_;
    AVBufferPool* buffers_;
    int64_t lastTick_ = -1;
};

VirtualInput*& inputOf(AVFormatContext* context) {
    return *static_cast<VirtualInput**>(context->priv_data);
}

/// The context takes the input over only when the open succeeds, since only then is it closed.
int readHeader(AVFormatContext* context) {
    auto& offered = *static_cast<std::unique_ptr<VirtualInput>*>(context->opaque);
    // It points at a local variable of openVirtualInput and would dangle after the open.
    context->opaque = nullptr;
    const int result = offered->addStream(context);
    if (result >= 0) inputOf(context) = offered.release();
    return result;
}

int readPacket(AVFormatContext* context, AVPacket* packet) {
    return inputOf(context)->read(packet);
}

int closeInput(AVFormatContext* context) {
    delete inputOf(context);
    return 0;
}

constexpr AVInputFormat kVirtualCameraFormat{
    .name = "virtualcamera",
    .long_name = "Virtual camera",
    .flags = AVFMT_NOFILE,
    .priv_data_size = sizeof(VirtualInput*),
    .read_header = readHeader,
    .read_packet = readPacket,
    .read_close = closeInput,
};

}  // namespace

int openVirtualInput(AVFormatContext** input, const Camera& camera, const CameraMode& mode) {
    // Still owns the input if the open fails, and then destroys it on return. The caller must pass
    // an allocated context, since opaque is set before the open.
    auto offered = std::make_unique<VirtualInput>(camera, mode);
    (*input)->opaque = &offered;
    return avformat_open_input(input, "", &kVirtualCameraFormat, nullptr);
}

}  // namespace compat
