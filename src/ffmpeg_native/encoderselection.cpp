/*
 * Finds out which FFmpeg encoders work on this machine by opening them, and derives the codec, the
 * encoder name and the pixel format from that. tryCreate does the test open, on a context that
 * describeStream fills and for which getFormatMostSuitable picks the format. The probe behind
 * hardwareEncoders runs once per process, and its two flags feed selectCodec and
 * queryEncoderSupport. find_specified_encoder searches separately and remembers one name per
 * codec.
 */
#include "ffmpeg_native/encoderselection.h"

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <vuder/clock.h>
#include <vuder/guarded.h>
#include <vuder/log.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "ffmpeg_native/ffmpegloghandle.h"
#include "ffmpeg_native/gpucodeccaps.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kH264Level = 30;

// Set once both codecs have been probed. Only queryEncoderSupport reads it, to mute FFmpeg's log
// around a probe that it is about to start itself.
std::atomic<bool> g_probed{false};

// FFmpeg's own static strings.
QRVGuarded<const char*> g_specified_encoder_264;
QRVGuarded<const char*> g_specified_encoder_265;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string encoderName(bool is264, const char* family) {
    return std::string(is264 ? "h264_" : "hevc_") + family;
}

HardwareEncoders probeHardwareEncoders() {
    const int64_t start = steadyTimeMs();
    HardwareEncoders found;
    found.has265Encoder = hasHardwareEncoder(AV_CODEC_ID_HEVC);
    found.has264Encoder = hasHardwareEncoder(AV_CODEC_ID_H264);
    QRV_TRACE("list encoder duration: %dms\n", static_cast<int>(steadyTimeMs() - start));
    g_probed = true;
    return found;
}

// A null codec, which a lookup by name gives when FFmpeg was built without that encoder, stops at
// the first test; tryCreate would dereference it.
bool isWorkingHardware(const AVCodec* codec) {
    return isHardwareEncoder(codec) && tryCreate(codec);
}

const char* searchHardwareEncoder(bool is264, const char* skip) {
    const AVCodec* standard = avcodec_find_encoder(is264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!standard) {
        QRV_WARN("cannot find default codec for %s\n", is264 ? "264" : "265");
        return nullptr;
    }
    // FFmpeg's default encoder for the codec comes first; if it is a software one,
    // isHardwareEncoder turns it down without a test open. Then the families are tried in the
    // order of the list, and the first that opens wins.
    if (isWorkingHardware(standard)) {
        QRV_TRACE("found as %s\n", standard->name);
        return standard->name;
    }
    for (const char* family : {"videotoolbox", "nvenc", "qsv", "amf", "mf"}) {
        const std::string name = encoderName(is264, family);
        if (skip && name == skip) {
            QRV_TRACE("force skip %s as skip set.\n", skip);
            continue;
        }
        QRV_TRACE("checking %s\n", name.c_str());
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str()); isWorkingHardware(codec)) {
            QRV_TRACE("found2 as %s\n", codec->name);
            return codec->name;
        }
    }
    return nullptr;
}

/// The profiles that peers decode are 8-bit 4:2:0. An encoder that takes packed RGB makes that of it by itself.
bool fitsProfile(AVPixelFormat format) {
    // NV12 and YUV420P pass, with chroma halved in both directions. YUV422P fails because its
    // chroma is halved only in width, a 10-bit format such as P010 fails on depth, and so do
    // hardware surfaces, whose descriptors give no component depth. Among RGB formats BGRA passes
    // and planar GBRP does not.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor || descriptor->comp[0].depth != 8) return false;
    if (descriptor->flags & AV_PIX_FMT_FLAG_RGB) return !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR);
    return descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1;
}

}  // namespace

HardwareEncoders hardwareEncoders() {
    // The language runs this initialiser once, and threads that call meanwhile wait until it is
    // done.
    static const HardwareEncoders found = probeHardwareEncoders();
    return found;
}

bool LM_listEncoders() {
    const HardwareEncoders found = hardwareEncoders();
    return found.has264Encoder && found.has265Encoder;
}

bool hasHardwareEncoder(int codecId) {
    if (codecId != AV_CODEC_ID_H264 && codecId != AV_CODEC_ID_HEVC) return false;
    for (const char* family : {"nvenc", "qsv", "amf", "mf"}) {
        // For HEVC the first name tried is hevc_nvenc. Being known to FFmpeg proves little, since
        // the driver or the GPU may be absent, so only a successful test open counts.
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(codecId == AV_CODEC_ID_H264, family).c_str());
        if (!codec) continue;
        QRV_TRACE("find by name :%s\n", codec->name);
        if (!tryCreate(codec)) continue;

        QRV_TRACE("find encoder %d %s: %s. wrapper name:%s\n", codecId, codec->name, textOrNull(codec->long_name),
                  textOrNull(codec->wrapper_name));
        logCodecDetails(*codec);
        return true;
    }
    QRV_WARN("cannot find encoder for : %d\n", codecId);
    return false;
}

CodecChoice selectCodec(VideoCodecCategory category, HardwareEncoders hardware) {
    switch (category) {
        case VideoCodecCategory::Auto:
            // Automatic takes HEVC only when hardware can encode it. With neither flag set it
            // falls through to H.264 in software; with only has264Encoder set it gives H.264 in
            // hardware.
            if (hardware.has265Encoder) return {.hevc = true, .software = false};
            [[fallthrough]];
        case VideoCodecCategory::H264: return {.hevc = false, .software = !hardware.has264Encoder};
        case VideoCodecCategory::HEVC: return {.hevc = true, .software = !hardware.has265Encoder};
        default: QRV_ERROR("invalid state - video codec: %d\n", static_cast<int>(category)); return {};
    }
}

VideoCodecSupport queryEncoderSupport(VideoCodecCategory category) {
    using enum VideoCodecSupport;
    if (!g_probed) {
        ffmpegLogMuted = true;
        // Called for its side effect: it fills the cached probe while the log is muted, so that
        // the lookups below do not probe again.
        LM_listEncoders();
        ffmpegLogMuted = false;
    }
    const AVCodecID id = codecIdOf(category);
    if (id == AV_CODEC_ID_H264) return hardwareEncoders().has264Encoder ? HardwareAndSoftware : SoftwareOnly;
    // HEVC in software is too slow for a call: it is used when asked for, but not offered.
    if (id == AV_CODEC_ID_HEVC) return hardwareEncoders().has265Encoder ? HardwareOnly : NotSupported;

    const AVCodec* codec = avcodec_find_encoder(id);
    // Other codecs have no cached answer, so each query opens the encoder anew.
    return codec && tryCreate(codec) ? SoftwareOnly : NotSupported;
}

const char* find_specified_encoder(bool is264, bool useCache, const char* skip) {
    QRV_TRACE("finding %s encoder\n", is264 ? "264" : "265");
    if (!useCache) return searchHardwareEncoder(is264, skip);

    auto& cache = is264 ? g_specified_encoder_264 : g_specified_encoder_265;
    if (const char* cached = cache.load()) return cached;
    const char* name = searchHardwareEncoder(is264, skip);
    // A failed search is not remembered, so the next call searches again.
    if (name) cache = name;
    return name;
}

EncoderType getEncoderType(const char* name) {
    // "mf" is also part of "amf".
    constexpr std::pair<std::string_view, EncoderType> kTypes[] = {
        {"videotoolbox", EncoderType::VideoToolbox},
        {"libx264", EncoderType::Software},
        {"libx265", EncoderType::Software},
        {"qsv", EncoderType::QSV},
        {"amf", EncoderType::AMF},
        {"nvenc", EncoderType::NVENC},
        {"mf", EncoderType::MediaFoundation},
    };
    // The first match wins, so h264_amf stops at amf and never reaches mf. The name must not be
    // null, since a string_view is made from it.
    for (const auto& [part, type] : kTypes) {
        if (!contains(name, part)) continue;
        if (type == EncoderType::MediaFoundation) {
            QRV_ERROR("current donnot support media foundation hardware encoder, it's just a place holder - %s", name);
        }
        return type;
    }
    QRV_WARN("unsupported encoder type:%s", name);
    return EncoderType::Unknown;
}

EncoderType getEncoderType(const AVCodecContext* context) {
    return context && context->codec ? getEncoderType(context->codec->name) : EncoderType::Unknown;
}

bool isHardwareEncoder(const AVCodec* codec) {
    if (!codec) return false;
    const char* wrapper = textOrNull(codec->wrapper_name);
    // Three signs are tested in turn: a hardware configuration, the hardware flag, and the hybrid
    // flag, by which FFmpeg marks encoders that may fall back to software. So true does not prove
    // that a GPU does the work.
    if (const AVCodecHWConfig* config = avcodec_get_hw_config(codec, 0)) {
        QRV_TRACE("video encoder %s is hardware encoder, type:%d\n", codec->name, config->device_type);
    } else if (codec->capabilities & AV_CODEC_CAP_HARDWARE) {
        QRV_TRACE("video encoder %s is hardware encoder by capabilities. wrapper name:%s\n", codec->name, wrapper);
    } else if (codec->capabilities & AV_CODEC_CAP_HYBRID) {
        QRV_TRACE("video encoder %s is hardware encoder by capabilities hybird bit. wrapper name:%s\n", codec->name,
                  wrapper);
    } else if (!codec->wrapper_name && contains(codec->name, "videotoolbox")) {
        QRV_TRACE("We always think video encoder %s is hardware encoder . wrapper name:%s\n", codec->name, wrapper);
    } else {
        return false;
    }
    return true;
}

bool tryCreate(const AVCodec* codec) {
    const EncoderContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        QRV_ERROR("Could not allocate video codec context\n");
        return false;
    }
    const EncoderType type = getEncoderType(codec->name);
    if (!GPUCodecCaps::Instance().IsSupported(type)) return false;

    // The context must be filled before avcodec_open2, which reads these fields to set up the
    // encoder. describeStream relies on avcodec_alloc_context3 having stored the codec and its id
    // in the context.
    describeStream(*context, AV_PIX_FMT_YUV420P, 1280, 720, 30);
    context->bit_rate = 1'000'000;
    context->rc_max_rate = 1'500'000;
    pre_open_encoder_hw(context.get(), type, VideoContentType::Default);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        QRV_TRACE("try create open codec %s failed.\n", codec->name);
        return false;
    }
    QRV_TRACE("try create open codec %s success.\n", codec->name);
    return true;
}

void describeStream(AVCodecContext& context, AVPixelFormat imageFormat, int width, int height, int frameRate) {
    context.width = width;
    context.height = height;
    context.pix_fmt = getFormatMostSuitable(imageFormat, AV_PIX_FMT_NONE, &context);
    // Time stamps are counted in milliseconds, whatever the frame rate: at 30 frames a second,
    // successive pictures are about 33 ticks apart.
    context.time_base = {1, 1000};
    context.framerate = {frameRate, 1};
    if (context.codec_id == AV_CODEC_ID_H264) {
        context.profile = FF_PROFILE_H264_HIGH;
        context.level = kH264Level;
    }
}

AVPixelFormat getFormatMostSuitable(AVPixelFormat imageFormat, AVPixelFormat preferred, const AVCodecContext* context) {
    if (preferred == AV_PIX_FMT_NONE) preferred = imageFormat;
    if (!context) return preferred;

    const AVCodec& codec = *context->codec;
    const AVPixelFormat* formats = codec.pix_fmts;
    if (!formats) {
        QRV_WARN("video codec %s supported pixel format is empty. \n", codec.name);
        return AV_PIX_FMT_YUV420P;
    }
    if (formats[0] == AV_PIX_FMT_NONE) {
        QRV_WARN("video codec %s supported pixel format is NONE. \n", codec.name);
        return AV_PIX_FMT_YUV420P;
    }

    int count = 0;
    // The encoder's own order decides between the two wanted formats: with a list of NV12,
    // YUV420P, an image in YUV420P and NV12 preferred, NV12 is returned. A format that fitsProfile
    // refuses is passed over even if it equals the image's.
    for (; formats[count] != AV_PIX_FMT_NONE; ++count) {
        const AVPixelFormat format = formats[count];
        if ((format == imageFormat || format == preferred) && fitsProfile(format)) return format;
    }
    // A hardware surface cannot be filled like ordinary memory, so a list that opens with one
    // gives its second entry: D3D11, NV12 gives NV12 for a YUV422P image. If the surface is the
    // only entry, index 1 holds the AV_PIX_FMT_NONE that ends the list, and the return below turns
    // that into YUV420P.
    const AVPixelFormat first = formats[isHardwarePixelFormat(formats[0]) ? 1 : 0];
    QRV_LOG_ONE_IN(20, QRVLog::Trace,
                   "cannot find matched fmt in codec %s for %d. supported cnt:%d. return first:%d. (1/20)\n",
                   codec.name, preferred, count, first);
    return first == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : first;
}

bool isHardwarePixelFormat(AVPixelFormat format) {
    constexpr AVPixelFormat kSurfaces[] = {AV_PIX_FMT_VAAPI,        AV_PIX_FMT_VDPAU,       AV_PIX_FMT_QSV,
                                           AV_PIX_FMT_MMAL,         AV_PIX_FMT_D3D11VA_VLD, AV_PIX_FMT_CUDA,
                                           AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_MEDIACODEC,  AV_PIX_FMT_D3D11};
    return std::ranges::find(kSurfaces, format) != std::end(kSurfaces);
}
