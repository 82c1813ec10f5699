// Opening a camera: its input, its decoder, and the way from the decoded picture to the output.

#include <compat/camerainput.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <cstdio>

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"
#include "video/pixelformat.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/imgutils.h>
}

namespace {

/// For the open and the probing together.
constexpr int64_t kOpenBudgetMs = 3000;
constexpr std::chrono::milliseconds kProbePause{2};

/// Room in DirectShow's queue for a few pictures of any packed format.
constexpr int64_t kQueueBytesPerPixel = 9;
constexpr int64_t kLargestQueueBytes = int64_t{1} << 30;
constexpr int kProbeBytes = 102400;
constexpr int kProbeMicroseconds = 100000;

constexpr int kScaledSideStep = 16;

/// Rounds up to the step, or down when that would pass `limit`.
int roundScaledSide(int64_t side, int limit) {
    const int64_t rounded = (side + kScaledSideStep - 1) / kScaledSideStep * kScaledSideStep;
    return static_cast<int>(rounded > limit ? rounded - kScaledSideStep : rounded);
}

bool findVideoStream(FFmpegCaptureSession& session) {
    const AVFormatContext& input = *session.m_output_context;
    for (unsigned index = 0; index < input.nb_streams; ++index) {
        if (input.streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        session.m_video_index = static_cast<int32_t>(index);
        session.m_video_st = input.streams[index];
        return true;
    }
    QRV_ERROR("cant find a video stream.\n");
    return false;
}

bool allocateDecoder(FFmpegCaptureSession& session) {
    const AVCodecParameters* stream = session.m_video_st->codecpar;
    const AVCodec* codec = avcodec_find_decoder(stream->codec_id);
    if (!codec) {
        QRV_ERROR("Codec not found.\n");
        return false;
    }
    session.m_codec_context.reset(avcodec_alloc_context3(codec));
    if (!session.m_codec_context) {
        QRV_ERROR("Could not allocate video codec context\n");
        return false;
    }
    if (avcodec_parameters_to_context(session.m_codec_context.get(), stream) < 0) {
        QRV_ERROR("avcodec_parameters_to_context m_oaudiocctext error\n");
        return false;
    }
    return true;
}

/// A camera need not deliver what it was asked for.
bool adoptDecodedFormat(FFmpegCaptureSession& session) {
    const AVCodecContext& decoder = *session.m_codec_context;
    QRV_TRACE("codec id: %d, size: (%dx%d), format: %d", decoder.codec_id, decoder.width, decoder.height,
              decoder.pix_fmt);
    if (decoder.width == 0 || decoder.height == 0) {
        QRV_ERROR("video size is zero\n");
        return false;
    }
    session.m_input_pix_fmt = decoder.pix_fmt;
    if (decoder.pix_fmt == AV_PIX_FMT_NONE) {
        QRV_ERROR("camera no get pix_fmt, now lazy set...");
        session.m_input_pix_fmt = AV_PIX_FMT_YUYV422;
    }
    if (decoder.width != session.m_width) {
        QRV_WARN("output video width diff with selected: %d vs %d (selected)\n", decoder.width, session.m_width);
    }
    if (decoder.height != session.m_height) {
        QRV_WARN("output video height diff with selected: %d vs %d (selected)\n", decoder.height, session.m_height);
    }
    session.m_width = decoder.width;
    session.m_height = decoder.height;
    return true;
}

int frameRateOf(const AVStream& stream) {
    return stream.r_frame_rate.den != 0 ? stream.r_frame_rate.num / stream.r_frame_rate.den : 0;
}

}  // namespace

int ffmpeg_video_interrupt_callback(void* impl) {
    auto& deadline = static_cast<FFmpegVideoCaptureNativeImpl*>(impl)->m_io_deadline;
    // Probing asks an input that has no picture yet again and again, and calls only this in between.
    if (deadline.probing) std::this_thread::sleep_for(kProbePause);
    if (steadyTimeMs() - deadline.startMs <= deadline.budgetMs) return 0;
    QRV_WARN("ffmpeg camera device timeout!\n");
    deadline.expired = true;
    return 1;
}

AVDictionary* FFmpegVideoCaptureNativeImpl::makeInputOptions(const FFmpegCaptureSession& session,
                                                             const std::string& sizeText) {
    AVDictionary* options = nullptr;
    const int64_t queueBytes = kQueueBytesPerPixel * session.m_width * session.m_height;
    av_dict_set_int(&options, "rtbufsize", std::min(queueBytes, kLargestQueueBytes), 0);
    av_dict_set(&options, "rw_timeout", "1000000", 0);
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    av_dict_set_int(&options, "analyzeduration", kProbeMicroseconds, 0);
    av_dict_set(&options, "video_size", sizeText.c_str(), 0);
    av_dict_set_int(&options, "framerate", session.m_fps, 0);
    return options;
}

void FFmpegVideoCaptureNativeImpl::armDeadline(int64_t budgetMs) {
    m_io_deadline = {.startMs = steadyTimeMs(), .budgetMs = budgetMs};
}

void FFmpegVideoCaptureNativeImpl::write_ffmpeg_capture_session_obj() {
    if (!isCaptureSessionCreated()) m_ffmpeg_capture_session = std::make_shared<FFmpegCaptureSession>();
    const Session session = m_ffmpeg_capture_session.load();
    session->m_camera_name = m_selected_device->device_name;
    session->m_camera_name_utf8 = m_selected_device->device_name_utf8;
    session->m_camera_id = m_selected_device->device_id;
    session->m_width = m_selected_param->getWidth();
    session->m_height = m_selected_param->getHeight();
    session->m_fps = m_selected_param->fps;
    session->m_input_pix_fmt = PixelFormatLM2AV(m_selected_param->pix_fmt);
    if (m_force_output_format != AV_PIX_FMT_NONE) session->m_output_pix_fmt = m_force_output_format;
}

int FFmpegVideoCaptureNativeImpl::ffmpeg_create_capture_session(Session session) {
    if (!session) {
        QRV_ERROR("ffmpeg_capture_session not created.\n");
        return kNoRecord;
    }
    if (!session->empty()) {
        QRV_ERROR("ffmpeg_capture_session not empty.\n");
        return kRecordInUse;
    }
    if (const int result = openInput(*session); result < 0) return result;
    if (!probeInput(*session) || !findVideoStream(*session) || !allocateDecoder(*session)) return kOpenFailed;

    m_codec_width_adjusted = false;
    if (avcodec_open2(session->m_codec_context.get(), nullptr, nullptr) < 0) {
        QRV_ERROR("Could not open codec.\n");
        return kDecoderNotOpened;
    }
    return adoptDecodedFormat(*session) && prepareOutput(*session) ? 0 : kOpenFailed;
}

int FFmpegVideoCaptureNativeImpl::openInput(FFmpegCaptureSession& session) {
    const std::string sizeText = ffmpeg_get_str_video_size(session.m_width, session.m_height);
    QRV_TRACE("selected camera name: %s", session.m_camera_name.c_str());
    if (session.m_camera_name_utf8 != session.m_camera_name) {
        QRV_TRACE("selected camera name - UTF8: %s", session.m_camera_name_utf8.c_str());
    }
    QRV_TRACE("selected video size: %s", sizeText.c_str());
    QRV_TRACE("selected fps: %d", session.m_fps);

    avdevice_register_all();
    AVFormatContext* input = avformat_alloc_context();
    if (!input) {
        QRV_ERROR("alloc m_output_context fail.\n");
        return kNoFormatContext;
    }
    input->flags |= AVFMT_FLAG_NONBLOCK;
    input->interrupt_callback = {ffmpeg_video_interrupt_callback, this};

    AVDictionary* options = makeInputOptions(session, sizeText);
    armDeadline(kOpenBudgetMs);
    const int result = compat::openCameraInput(&input, session.m_camera_id, session.m_camera_name_utf8, &options);
    m_input_open_returned = true;
    av_dict_free(&options);
    session.m_output_context.reset(input);
    if (result >= 0) return 0;
    QRV_ERROR("dshow open input fail: %d\n", result);
    return kInputNotOpened;
}

bool FFmpegVideoCaptureNativeImpl::probeInput(FFmpegCaptureSession& session) {
    m_io_deadline.probing = true;
    const int result = avformat_find_stream_info(session.m_output_context.get(), nullptr);
    m_io_deadline.probing = false;
    // An interrupted probe still succeeds when the driver has described the stream, though no picture ever came.
    if (result < 0 || m_io_deadline.expired) {
        std::fputs("Couldn't find stream information.\n", stdout);
        return false;
    }
    av_dump_format(session.m_output_context.get(), 0, "", 0);
    return true;
}

bool FFmpegVideoCaptureNativeImpl::prepareOutput(FFmpegCaptureSession& session) {
    const LMVideoSize decoded{session.m_width, session.m_height};
    const LMVideoSize output = m_requested_size == LMVideoSize() ? decoded : GetScaleSize(decoded, m_requested_size);
    session.m_output_width = output.width;
    session.m_output_height = output.height;
    session.m_output_buffer_size = av_image_get_buffer_size(session.m_input_pix_fmt, output.width, output.height, 1);
    QRV_TRACE("video option: width = %d, height = %d, pix_fmp = %d, frame_buff_size = %d, frame_rate = %d\n",
              output.width, output.height, session.m_input_pix_fmt, session.m_output_buffer_size,
              frameRateOf(*session.m_video_st));

    session.m_decoded_frame.reset(av_frame_alloc());
    if (!session.m_decoded_frame) {
        std::fputs("Could not allocate video m_decoded_frame\n", stdout);
        return false;
    }
    return session.prepareScaler() && session.m_output_buffer_size > 0;
}

void FFmpegVideoCaptureNativeImpl::ffmpeg_release_capture_session(Session& session) {
    if (session) session->release();
    session = nullptr;
}

LMVideoSize FFmpegVideoCaptureNativeImpl::GetScaleSize(const LMVideoSize& source, const LMVideoSize& target) {
    if (int64_t{source.width} * source.height <= int64_t{target.width} * target.height) return source;

    const auto ratioOf = [](LMVideoSize size) { return static_cast<float>(1.0 * size.width / size.height); };
    if (ratioOf(source) > ratioOf(target)) {
        return {target.width, roundScaledSide(int64_t{target.width} * source.height / source.width, target.height)};
    }
    return {roundScaledSide(int64_t{target.height} * source.width / source.height, target.width), target.height};
}

std::string FFmpegVideoCaptureNativeImpl::ffmpeg_get_str_video_size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

LMPixelFormat FFmpegVideoCaptureNativeImpl::PixelFormatAV2LM(int format) {
    const LMPixelFormat exported = toLMPixelFormat(static_cast<AVPixelFormat>(format));
    return exported <= LMPixelFormatBGRA ? exported : LMPixelFormatNone;
}

AVPixelFormat FFmpegVideoCaptureNativeImpl::PixelFormatLM2AV(LMPixelFormat format) {
    return toAVPixelFormat(format);
}

bool FFmpegVideoCaptureNativeImpl::setForceOutputFixelFormat(LMPixelFormat format) {
    NLock lock(m_session_lock);
    const AVPixelFormat forced = format <= LMPixelFormatBGRA ? PixelFormatLM2AV(format) : AV_PIX_FMT_NONE;
    const Session session = m_ffmpeg_capture_session.load();
    // The scaler and the blocks of an open session were made for the earlier format.
    if (session && forced != m_force_output_format) session->m_need_reset = true;
    m_force_output_format = forced;
    return true;
}

LMPixelFormat FFmpegVideoCaptureNativeImpl::getOutputFixelFormat() {
    NLock lock(m_session_lock);
    return PixelFormatAV2LM(m_force_output_format);
}
