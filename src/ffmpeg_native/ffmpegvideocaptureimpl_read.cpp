// The capture thread. Each pass reads one packet and decodes it straight into the block that the picture will refer to.

#include <ravor/video/qrvvideocapture.h>
#include <vuder/clock.h>
#include <vuder/log.h>

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"
#include "video/pixelformat.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kReadBudgetMs = 1500;
constexpr auto kPollPause = 5ms;
constexpr auto kFailurePause = 30ms;
constexpr int kFailuresWithoutPause = 5;

/// More than a driver queues. The limit is for a machine that reads no faster than the camera writes.
constexpr int kLongestBacklog = 64;

/// A compressed stream changes its packet size with every picture.
void notePacketSize(FFmpegCaptureSession& session, int size) {
    static std::atomic<uint32_t> changes{0};
    const int before = session.m_last_packet_size.exchange(size);
    if (before == 0) {
        QRV_TRACE("read capture video raw size:%d", size);
    } else if (before != size && ++changes % 120 == 1) {
        QRV_TRACE("(1/120) read capture size changed: %d to %d", before, size);
    }
}

/// The camera whose capture thread this is.
thread_local const FFmpegVideoCaptureNativeImpl* capturing = nullptr;

}  // namespace

void FFmpegVideoCaptureNativeImpl::videoCaptureThread() {
    capturing = this;
    QRV_TRACE("work_thread begin.");
    while (m_thread_ctrl.checkThreadCtrl()) {
        const Session session = m_ffmpeg_capture_session.load();
        if (!session) {
            QRV_TRACE("no_available_ffmpeg_capture_session\n");
            std::this_thread::sleep_for(kRetryPause);
        } else if (session->m_need_reset) {
            resetCaptureSession();
        } else if (m_backlog_is_stale.exchange(false)) {
            discardBacklog(*session);
        } else {
            readVideoFrame();
        }
    }
    QRV_TRACE("work_thread end.");
}

/// What the driver has queued shows the moments after the user switched the camera off, which nobody is meant to see.
void FFmpegVideoCaptureNativeImpl::discardBacklog(FFmpegCaptureSession& session) {
    const FFmpegPtr<AVPacket> packet(av_packet_alloc());
    armDeadline(kReadBudgetMs);
    for (int count = 0; packet && count < kLongestBacklog; ++count) {
        if (av_read_frame(session.m_output_context.get(), packet.get()) < 0) return;
        av_packet_unref(packet.get());
        // The monitor only watches a camera that has given a frame, and this one may have gone since it gave these.
        if (ownerWithDelegate()) recordFrameLatency(0);
    }
}

QRV_VIDEO_DEVICE_RET FFmpegVideoCaptureNativeImpl::readVideoFrame() {
    const Session session = m_ffmpeg_capture_session.load();
    m_stall_threshold_ms = kStallThresholdMs;
    logFrameStep(0);

    std::shared_ptr<QRVMemBuffer> block;
    if (ownerWithDelegate()) {
        block = nextFreeBlock();
        if (!block) return dropFrame(session);
        if (block->size() != session->m_output_buffer_size) {
            QRV_ERROR("buffer check fail: %d - %d\n", block->size(), session->m_output_buffer_size);
            return QRV_VIDEO_DEVICE_BUFFER_MISMATCH;
        }
    }
    session->m_output_buffer = block ? block->data() : nullptr;

    if (const int result = ffmpeg_capture_read_frame(session); result < 0) {
        if (result != kNoPacketYet) QRV_ERROR("readVideoFrame fail: %d\n", result);
        return QRV_VIDEO_DEVICE_READ_FAIL;
    }
    if (session->m_need_reset) {
        QRV_WARN("readVideoFrame capture_need_reset.\n");
        return QRV_VIDEO_DEVICE_NEED_RESET;
    }
    m_last_output_pixel_format = session->outputPixelFormat();

    QRVVideoCapture* const owner = ownerWithDelegate();
    if (!owner) {
        QRV_DETAIL("self(capture) is null.\n");
    } else if (block) {
        deliver(*owner, *session, std::move(block));
    }
    return QRV_VIDEO_DEVICE_OK;
}

bool FFmpegVideoCaptureNativeImpl::onCaptureThread() const {
    return capturing == this;
}

/// Null unless a delegate has been assigned. Whether that one still lives is for the owner to find out.
QRVVideoCapture* FFmpegVideoCaptureNativeImpl::ownerWithDelegate() const {
    QRVVideoCapture* const owner = m_owner;
    if (!owner) return nullptr;
    const std::weak_ptr<QRVVideoCaptureDelegate> none;
    const auto delegate = owner->delegate.load();
    return delegate.owner_before(none) || none.owner_before(delegate) ? owner : nullptr;
}

/// The ring's next block that no picture refers to. When all are taken, one is left to its picture and replaced from
/// the pool, to which it goes back with that picture. Null when the pool has run out too.
std::shared_ptr<QRVMemBuffer> FFmpegVideoCaptureNativeImpl::nextFreeBlock() {
    const auto advance = [this]() -> std::shared_ptr<QRVMemBuffer>& {
        const int count = static_cast<int>(m_mem_buffers.size());
        return m_mem_buffers[std::exchange(m_mem_buffer_index, (m_mem_buffer_index + 1) % count)];
    };
    for (size_t tried = 0; tried < m_mem_buffers.size(); ++tried) {
        if (const auto& block = advance(); block && !block->holdsPicture()) return block;
    }
    auto fresh = m_mem_pool->allocBuffer();
    if (fresh) advance() = fresh;
    return fresh;
}

/// The packet is read all the same, so that no backlog grows and the camera does not pass for stalled.
QRV_VIDEO_DEVICE_RET FFmpegVideoCaptureNativeImpl::dropFrame(const Session& session) {
    session->m_output_buffer = nullptr;
    if (ffmpeg_capture_read_frame(session) == 0) {
        recordFrameLatency(0);
        QRV_ERROR("mem buffer is nullptr!!!!!!!!!\n");
    }
    return QRV_VIDEO_DEVICE_NO_BUFFER;
}

void FFmpegVideoCaptureNativeImpl::deliver(QRVVideoCapture& owner, const FFmpegCaptureSession& session,
                                           std::shared_ptr<QRVMemBuffer> block) {
    logFrameStep(6);
    auto picture = std::make_shared<FFMpegVideoImagePoolBuffer>(std::move(block));
    picture->setSize({session.m_output_width, session.m_output_height});
    picture->setPixelFormat(PixelFormatAV2LM(session.outputPixelFormat()));
    owner.onDidOutputSample(std::move(picture), nullptr);
    logFrameStep(7);
}

int FFmpegVideoCaptureNativeImpl::ffmpeg_capture_read_frame(Session session) {
    const FFmpegPtr<AVPacket> packet(av_packet_alloc());
    if (!session || !packet) return kReadFailed;
    if (const int result = readPacket(*session, *packet); result < 0) return result;
    notePacketSize(*session, packet->size);
    if (!session->m_output_buffer) return 0;

    const int64_t now = currentTimeMs();
    recordFrameLatency(now);
    m_frame_detail_log = checkFrameLatency();
    packet->pts = packet->dts = av_rescale_q(now, {1, 1000}, session->m_video_st->time_base);

    if (packet->stream_index != session->m_video_index) {
        QRV_ERROR("videopacket_t.stream_index ( %d ) != video_index ( %d ) error: %d\n", packet->stream_index,
                  session->m_video_index, 0);
        return kReadFailed;
    }
    logFrameStep(3);
    widenRawDecoder(*session->m_codec_context, packet->size);
    if (!session->decodeToOutput(*packet, !m_codec_width_adjusted)) return kReadFailed;
    logFrameStep(4);
    return 0;
}

int FFmpegVideoCaptureNativeImpl::readPacket(FFmpegCaptureSession& session, AVPacket& packet) {
    armDeadline(kReadBudgetMs);
    logFrameStep(1);
    int result = av_read_frame(session.m_output_context.get(), &packet);
    // A picture that was damaged on the cable comes as an empty packet, which a decoder may take for the stream's end.
    if (result >= 0 && packet.size == 0) result = AVERROR_INVALIDDATA;

    if (result == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(kPollPause);
        return kNoPacketYet;
    }
    if (result < 0) {
        QRV_ERROR("av_read_frame error: %d", result);
        if (++m_read_fail_count > kFailuresWithoutPause) std::this_thread::sleep_for(kFailurePause);
        return kReadFailed;
    }
    m_read_fail_count = 0;
    logFrameStep(2);
    return 0;
}

/// Some drivers pad the rows of YUYV without saying so. The decoder is told the true width; the padding is left
/// behind when the picture is scaled or copied.
void FFmpegVideoCaptureNativeImpl::widenRawDecoder(AVCodecContext& decoder, int packetSize) {
    if (m_codec_width_adjusted || decoder.codec_id != AV_CODEC_ID_RAWVIDEO || decoder.pix_fmt != AV_PIX_FMT_YUYV422) {
        return;
    }
    const int paddedWidth = packetSize / decoder.height / 2;
    if (paddedWidth <= decoder.width) return;
    QRV_WARN("adjust codec context width from %d to %d", decoder.width, paddedWidth);
    decoder.width = paddedWidth;
    m_codec_width_adjusted = true;
}

/// While pictures are slow in coming, these lines show where a pass spends its time.
void FFmpegVideoCaptureNativeImpl::logFrameStep(int step) const {
    if (needFrameDetailLog()) QRV_TRACE("frame_detail_log_%d", step);
}

LMPixelFormat FFmpegVideoCaptureNativeImpl::getLastOutputPixelFormat() const {
    return toLMPixelFormat(m_last_output_pixel_format);
}
