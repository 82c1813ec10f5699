/*
 * Maps codec categories to FFmpeg's ids, describes an opened codec for a delegate, logs what a
 * codec can do, and looks up the SDK's work directory. The functions are independent of each other
 * and keep no state.
 */
#include "ffmpeg_native/codecsupport.h"

#include <vuder/log.h>
#include <vuder/vuder.h>

AVCodecID codecIdOf(VideoCodecCategory category) {
    switch (category) {
        // A category of Auto is treated as H.264 throughout.
        case VideoCodecCategory::Auto:
        case VideoCodecCategory::H264: return AV_CODEC_ID_H264;
        case VideoCodecCategory::HEVC: return AV_CODEC_ID_HEVC;
        case VideoCodecCategory::VP8: return AV_CODEC_ID_VP8;
        case VideoCodecCategory::VP9: return AV_CODEC_ID_VP9;
        case VideoCodecCategory::AV1: return AV_CODEC_ID_AV1;
        default: return AV_CODEC_ID_NONE;
    }
}

std::shared_ptr<QRVVideoFormat> makeVideoFormat(const AVCodec& codec, LMVideoSize size, void* reporter) {
    if (codec.id != AV_CODEC_ID_H264 && codec.id != AV_CODEC_ID_HEVC) {
        QRV_WARN("unknown video codec id:%d. name:%s\n", codec.id, codec.name);
    }
    auto format = std::make_shared<QRVVideoFormat>();
    // Whatever is not HEVC is reported as H.264, so a VP9 codec gets the warning above and still
    // yields a format.
    format->codec = codec.id == AV_CODEC_ID_HEVC ? QRVVideoFormat::kHevc : QRVVideoFormat::kH264;
    format->size = size;
    format->context = reporter;
    return format;
}

void logCodecDetails(const AVCodec& codec) {
    // Only the first hardware configuration is looked at; a codec may have more.
    if (const AVCodecHWConfig* config = avcodec_get_hw_config(&codec, 0)) {
        QRV_TRACE("fmt is:%d, type is:%d\n", config->pix_fmt, config->device_type);
    } else {
        QRV_TRACE("no hardware config find\n");
    }
    // The masked values are logged as raw bits, so a set flag shows as its bit value and not as 1.
    QRV_TRACE(" hardware based:%d, HYBRID based:%d, cap:%d\n", codec.capabilities & AV_CODEC_CAP_HARDWARE,
              codec.capabilities & AV_CODEC_CAP_HYBRID, codec.capabilities);

    if (!codec.pix_fmts) QRV_TRACE("this codec pix fmt is empty\n");
    // FFmpeg ends the list with AV_PIX_FMT_NONE, and a codec may have no list at all.
    for (const AVPixelFormat* format = codec.pix_fmts; format && *format != AV_PIX_FMT_NONE; ++format) {
        QRV_TRACE("supported fmt:%d\n", *format);
    }
}

std::string sdkWorkDirectory() {
    const auto sdk = QRVVuder::sharedSDK();
    return sdk ? sdk->workDirectory() : std::string();
}
