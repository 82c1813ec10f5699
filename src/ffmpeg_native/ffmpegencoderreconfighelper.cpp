#include "ffmpeg_native/ffmpegencoderreconfighelper.h"

#include <vuder/log.h>

#include <algorithm>
#include <cstring>

#include "ffmpeg_native/amf_helper.h"
#include "ffmpeg_native/encoderrules.h"
#include "ffmpeg_native/nvenc_helper.h"
#include "ffmpeg_native/qsv_helper.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

constexpr int kMaxWaitIFrameCount = 7;

void setOption(AVCodecContext& context, const char* name, const char* value) {
    const int ret = av_opt_set(context.priv_data, name, value, 0);
    if (ret < 0) QRV_WARN("av_opt_set %s error: %d", name, ret);
}

void setOption(AVCodecContext& context, const char* name, int value) {
    const int ret = av_opt_set_int(context.priv_data, name, value, 0);
    if (ret < 0) QRV_WARN("av_opt_set_int %s error: %d", name, ret);
}

/// FFmpeg hands libx264 its rates and its buffer in whole kilobits. A codec asked for a rate that comes to none refuses
/// to open, and libx264 keeps a few strings of each refused open for the life of the process. One whose buffer comes to
/// none opens without a buffer, and then follows no later rate for as long as it is open.
constexpr int64_t kLeastX264BitRate = 1000;
constexpr int kLeastX264BufferSize = 1000;

/// libx264 follows a raised rate only in its constant-rate mode, which it chooses when the peak equals the average.
/// A rate or buffer below the least that it takes is raised to that least; no rate at all (0) still leaves the rate to
/// libx264.
void holdConstantRate(AVCodecContext& context) {
    const int64_t rate = context.bit_rate > 0 ? std::max(context.bit_rate, kLeastX264BitRate) : 0;
    EncoderRates rates = EncoderRates::from(rate, rate);
    if (rate > 0) rates.bufferSize = std::max(rates.bufferSize, kLeastX264BufferSize);
    rates.writeTo(context);
}

void configureX264(AVCodecContext& context) {
    QRV_TRACE("setting options for libx264:\n");
    if (const int ret = av_opt_set(context.priv_data, "avcintra-class", "-1", 0); ret < 0) {
        QRV_WARN("set avcintra-class to -1 to libx264 failed:%d\n", ret);
    }
    setOption(context, "tune", "psnr");
    setOption(context, "level", "5.1");
    setOption(context, "forced-idr", "1");
    setOption(context, "profile", "high");
    setOption(context, "me_method", 1);
    context.me_subpel_quality = 4;
    context.trellis = 1;
    context.max_b_frames = 0;
    context.flags |= AV_CODEC_FLAG_PSNR;
    setOption(context, "rc-lookahead", 4);
    setOption(context, "mbtree", 1);

    // Frame threads and the look-ahead thread would each hold one more picture back.
    context.thread_type = FF_THREAD_SLICE;
    setOption(context, "x264-params", "sync-lookahead=0");
    holdConstantRate(context);
}

void configureX265(AVCodecContext& context) {
    setOption(context, "forced-idr", "1");
    // By default it holds 14 pictures back, twice as many as a forced I-frame is waited for.
    setOption(context, "tune", "zerolatency");
    // It writes its log straight to the host's standard error.
    setOption(context, "x265-params", "log-level=error");
}

}  // namespace

bool pre_open_encoder_hw(AVCodecContext* context, EncoderType type, VideoContentType mode) {
    switch (type) {
        case EncoderType::Software: return pre_open_encoder_sw(context);
        case EncoderType::QSV: return pre_open_encoder_qsv(context, mode);
        case EncoderType::NVENC: return pre_open_encoder_nvenc(context, mode);
        case EncoderType::AMF: return pre_open_encoder_amf(context, mode);
        default: QRV_WARN("unsupported pre-open : %s", context->codec->name); return false;
    }
}

bool pre_open_encoder_sw(AVCodecContext* context) {
    if (const int ret = av_opt_set(context->priv_data, "preset", "superfast", 0); ret < 0) {
        QRV_WARN("av_dict_set preset error: %d", ret);
    }
    if (context->codec_id == AV_CODEC_ID_H264) configureX264(*context);
    if (context->codec_id == AV_CODEC_ID_HEVC) configureX265(*context);
    return true;
}

bool change_encoder_config_hw(AVCodecContext* context, EncoderType type) {
    switch (type) {
        case EncoderType::Software:
            // FFmpeg hands the context's rates to libx264 with the next picture, but to libx265 only at the start.
            if (context->codec_id != AV_CODEC_ID_H264) return false;
            holdConstantRate(*context);
            return true;
        case EncoderType::QSV: return change_encoder_config_qsv(context);
        case EncoderType::NVENC: return change_encoder_config_nvenc(context);
        case EncoderType::AMF: return change_encoder_config_amf(context);
        default: QRV_WARN("unsupported encoder to change config:%s", context->codec->name); return false;
    }
}

bool force_encode_iframe_hw(AVCodecContext* context, AVFrame* frame, EncoderType type) {
    switch (type) {
        // Where the session cannot start a new sequence, as for HEVC, FFmpeg passes the picture type on.
        case EncoderType::QSV: return force_encode_iframe_qsv(context, frame) || force_encode_iframe_sw(context, frame);
        case EncoderType::NVENC: return force_encode_iframe_nvenc(context, frame);
        case EncoderType::AMF: return force_encode_iframe_amf(context, frame);
        default: return force_encode_iframe_sw(context, frame);
    }
}

bool force_encode_iframe_sw(AVCodecContext* context, AVFrame* frame) {
    if (!context || !frame) return false;
    frame->key_frame = 1;
    frame->pict_type = AV_PICTURE_TYPE_I;
    return true;
}

void show_encoder_config_hw(AVCodecContext* context, EncoderType type) {
    if (type == EncoderType::NVENC) show_nvenc_config(context);
}

const AVCodec* find_encoder_for_name(const char* name) {
    if (!name) return nullptr;
    return std::strstr(name, "amf") ? find_hacked_amf_encoder(name) : avcodec_find_encoder_by_name(name);
}

int get_max_wait_iframe_cnt(const AVCodecContext* /*context*/, EncoderType /*type*/) {
    return kMaxWaitIFrameCount;
}
