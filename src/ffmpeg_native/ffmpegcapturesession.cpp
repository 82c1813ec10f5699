/*
 * Feeds camera packets to the decoder and puts each resulting picture into a buffer that the
 * caller provides, either copied or scaled. The presence of m_sws_context decides the path: with a
 * scaler the decoder fills m_source_frame and m_decoded_frame merely describes the output planes,
 * without one the decoder fills m_decoded_frame directly. prepareScaler() therefore has to run
 * after sizes or formats are set and before the first packet. A new pixel format is absorbed by
 * building another scaler, while a new size makes the session ask for a reset.
 */
#include "ffmpeg_native/ffmpegcapturesession.h"

#include <vuder/log.h>

extern "C" {
#include <libavutil/imgutils.h>
}

void FFmpegCaptureSession::release() {
    m_camera_name.clear();
    m_camera_name_utf8.clear();
    m_camera_id.clear();
    m_width = m_height = m_fps = m_output_width = m_output_height = m_output_buffer_size = 0;
    m_input_pix_fmt = m_output_pix_fmt = AV_PIX_FMT_NONE;
    m_output_buffer = nullptr;
    m_video_index = -1;
    m_last_packet_size = 0;
    m_need_reset = false;
    // The stream belongs to m_output_context and goes with it, so only the pointer is dropped.
    m_video_st = nullptr;

    // Frames and queued packets can lie in the driver's own memory, so all of them go before the input does.
    m_codec_context.reset();
    m_decoded_frame.reset();
    m_source_frame.reset();
    m_sws_context.reset();
    // Discards what the demuxer has read ahead while the input is still open.
    if (m_output_context) avformat_flush(m_output_context.get());
    m_output_context.reset();
}

bool FFmpegCaptureSession::empty() const {
    return !m_output_context && !m_codec_context && !m_decoded_frame && !m_output_buffer;
}

// An output format of none counts as equal to the input's, so then the size alone decides:
// 1280x720 to 1280x720 needs no scaler, 1280x720 to 640x360 does.
bool FFmpegCaptureSession::needScaleFrame() const {
    return (m_output_pix_fmt != AV_PIX_FMT_NONE && m_output_pix_fmt != m_input_pix_fmt) || m_width != m_output_width ||
           m_height != m_output_height;
}

bool FFmpegCaptureSession::prepareScaler() {
    // The old scaler goes even when no new one is needed, because decodeToOutput() takes its mere
    // presence as the order to scale.
    m_sws_context.reset();
    if (!needScaleFrame()) return true;

    // Reached with no format when only the size differs; the buffer size and the scaler both need
    // a definite one.
    if (m_output_pix_fmt == AV_PIX_FMT_NONE) m_output_pix_fmt = m_input_pix_fmt;
    // With an alignment of 1 the rows are packed: NV12 at 1280x720 takes 1280 * 720 * 3 / 2 =
    // 1382400 bytes. Without a scaler this function leaves the size as it was.
    m_output_buffer_size = av_image_get_buffer_size(m_output_pix_fmt, m_output_width, m_output_height, 1);
    m_sws_context.reset(sws_getContext(m_width, m_height, m_input_pix_fmt, m_output_width, m_output_height,
                                       m_output_pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    m_source_frame.reset(av_frame_alloc());
    QRV_TRACE("sws parameters - (%dx%d %d) (%dx%d %d)", m_width, m_height, m_input_pix_fmt, m_output_width,
              m_output_height, m_output_pix_fmt);
    if (m_sws_context && m_source_frame) return true;
    QRV_ERROR("Could not create the scaler.\n");
    return false;
}

bool FFmpegCaptureSession::decodeToOutput(const AVPacket& packet, bool watchSize) {
    if (const int result = avcodec_send_packet(m_codec_context.get(), &packet); result < 0) {
        QRV_ERROR("Error submitting the packet to the decoder: %d\n", result);
        return false;
    }
    // This has to come before the frame is chosen below, since following a new format can create
    // or drop the scaler.
    if (!followPixelFormat() || (watchSize && !checkDecodedSize())) {
        m_need_reset = true;
        return false;
    }

    AVFrame& picture = m_sws_context ? *m_source_frame : *m_decoded_frame;
    // A decoder that has no picture ready yet also ends here, with AVERROR(EAGAIN). The call then
    // fails without asking for a reset.
    if (const int result = avcodec_receive_frame(m_codec_context.get(), &picture); result < 0) {
        QRV_ERROR("Error during decoding: %d\n", result);
        return false;
    }
    // A decoder that holds pictures back can still hand out one from before a change.
    const bool fits = picture.format == m_input_pix_fmt && picture.width >= m_width && picture.height >= m_height;
    // A larger picture passes and only its top left part is read, so 1920x1088 serves a 1920x1080
    // session. A smaller one would be read past its planes.
    const bool written = fits && (m_sws_context ? scaleToOutput(picture) : copyToOutput(picture));
    av_frame_unref(&picture);
    return written;
}

/// The output keeps its format, and with it the size of its blocks.
bool FFmpegCaptureSession::followPixelFormat() {
    const AVPixelFormat decoded = m_codec_context->pix_fmt;
    if (decoded == m_input_pix_fmt || decoded == AV_PIX_FMT_NONE) return true;
    QRV_WARN("video capture session %p pixel fmt changed: %d to %d.", static_cast<void*>(this), m_input_pix_fmt,
             decoded);
    // Read before m_input_pix_fmt changes. If NV12 went out unscaled and the camera turns to
    // YUYV422, the output is pinned to NV12 here and the scaler converts to it.
    m_output_pix_fmt = outputPixelFormat();
    m_input_pix_fmt = decoded;
    return prepareScaler();
}

bool FFmpegCaptureSession::checkDecodedSize() {
    if (m_codec_context->width == m_width && m_codec_context->height == m_height) return true;
    QRV_WARN("video capture session %p output size changed: %d*%d to %d*%d.", static_cast<void*>(this), m_width,
             m_height, m_codec_context->width, m_codec_context->height);
    return false;
}

bool FFmpegCaptureSession::scaleToOutput(const AVFrame& picture) {
    AVFrame& output = *m_decoded_frame;
    output.width = m_output_width;
    output.height = m_output_height;
    output.format = m_output_pix_fmt;
    // Allocates nothing: it points the planes into m_output_buffer and returns the bytes that they
    // span. Any size other than the expected one means that the layout does not match the buffer.
    const int size = av_image_fill_arrays(output.data, output.linesize, m_output_buffer, m_output_pix_fmt,
                                          m_output_width, m_output_height, 1);
    if (size != m_output_buffer_size) {
        QRV_ERROR("return size: %d, buffer size: %d", size, m_output_buffer_size);
        QRV_ERROR("invalid size");
        return false;
    }
    const int rows =
        sws_scale(m_sws_context.get(), picture.data, picture.linesize, 0, m_height, output.data, output.linesize);
    if (rows != m_output_height) QRV_ERROR("sws_scale failed: %d, %d", rows, m_height);
    return true;
}

// Decoded rows may carry padding at their ends; the copy drops it. FFmpeg returns an error when
// m_output_buffer_size is too small for the picture.
bool FFmpegCaptureSession::copyToOutput(const AVFrame& picture) {
    const int result = av_image_copy_to_buffer(m_output_buffer, m_output_buffer_size, picture.data, picture.linesize,
                                               m_input_pix_fmt, m_width, m_height, 1);
    if (result < 0) QRV_ERROR("av_image_copy_to_buffer failed: %d", result);
    return result >= 0;
}
