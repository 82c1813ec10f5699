#pragma once

#include <ravor/video/lmvideoformat.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "utils/ffmpeghandles.h"

/// One camera opened through FFmpeg: what was asked for, the objects that read, decode and scale, and the shape of an
/// output picture. It is opened at most once. Apart from its two atomics it belongs to one thread at a time: the one
/// that opens it, then the capture thread.
class FFmpegCaptureSession {
public:
    FFmpegCaptureSession() = default;
    FFmpegCaptureSession(const FFmpegCaptureSession&) = delete;
    FFmpegCaptureSession& operator=(const FFmpegCaptureSession&) = delete;
    ~FFmpegCaptureSession() { release(); }

    /// Closes the camera and forgets everything.
    void release();
    /// True while nothing has been opened.
    bool empty() const;
    /// False when pictures go out as they are decoded.
    bool needScaleFrame() const;
    AVPixelFormat outputPixelFormat() const { return needScaleFrame() ? m_output_pix_fmt : m_input_pix_fmt; }

    /// Makes the scaler that leads from the decoded pictures to the output, or drops it when none is needed.
    bool prepareScaler();
    /// Decodes the packet and scales or copies its picture to `m_output_buffer`. When the camera has changed in a way
    /// that cannot be followed, this fails and sets `m_need_reset`. The size is only checked with `watchSize`.
    bool decodeToOutput(const AVPacket& packet, bool watchSize);

    std::string m_camera_name;
    std::string m_camera_name_utf8;
    std::string m_camera_id;
    // What is asked of the camera; once it is open, what the decoder gives.
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_fps = 0;
    AVPixelFormat m_input_pix_fmt = AV_PIX_FMT_NONE;

    int32_t m_output_width = 0;
    int32_t m_output_height = 0;
    AVPixelFormat m_output_pix_fmt = AV_PIX_FMT_NONE;  ///< None for the decoded format.

    FFmpegPtr<AVFormatContext> m_output_context;  ///< The camera, whose output this is.
    FFmpegPtr<AVCodecContext> m_codec_context;
    FFmpegPtr<SwsContext> m_sws_context;
    /// What the decoder gives or, with a scaler, the planes laid over the output buffer.
    FFmpegPtr<AVFrame> m_decoded_frame;
    FFmpegPtr<AVFrame> m_source_frame;  ///< With a scaler, what the decoder gives.

    uint8_t* m_output_buffer = nullptr;  ///< Not owned. Null when the next picture is not wanted.
    int32_t m_output_buffer_size = 0;
    int32_t m_video_index = -1;
    std::atomic<int32_t> m_last_packet_size{0};
    std::atomic<bool> m_need_reset{false};  ///< The camera must be opened again before the next read.
    AVStream* m_video_st = nullptr;

private:
    bool followPixelFormat();
    bool checkDecodedSize();
    bool scaleToOutput(const AVFrame& picture);
    bool copyToOutput(const AVFrame& picture);
};
