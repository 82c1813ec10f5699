/*
 * Answers which decoders this FFmpeg build offers and in which pixel format their pictures should
 * come out. A process-wide list of forced formats is set as a whole; select_accept_decoder_fmt
 * consults it when a decoder offers its formats, and outputFormatFor when a decoded picture has a
 * format outside it. Support queries look codecs up, class them as hardware or software, and
 * remember the answers for H.264 and HEVC. The decoder calls are a replaceable set that is handed
 * out by value.
 */
#include "ffmpeg_native/decodersupport.h"

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <vuder/guarded.h>
#include <vuder/log.h>

#include <algorithm>
#include <array>

#include "ffmpeg_native/codecsupport.h"
#include "video/pixelformat.h"

std::atomic<bool> g_support_hw_surface_output{false};

namespace {

constexpr int32_t kMaxForcedFormats = 24;

// A fixed table has no destructor that could run at exit while a pool thread reads it.
struct FormatTable {
    std::array<AVPixelFormat, kMaxForcedFormats> formats{};
    int count = 0;
};

// Readers copy the whole table and the setter swaps it whole, so a format list is never seen half
// written.
QRVGuarded<FormatTable> g_force_output_pix_fmts;
QRVGuarded<FFmpegDecoderCalls> g_decoder_calls;

// The order of the names is the order of preference. When none of them is in the build, FFmpeg's
// default decoder for the id is taken, which may be null.
const AVCodec* findDecoder(std::initializer_list<const char*> hardwareNames, AVCodecID id) {
    for (const char* name : hardwareNames) {
        if (const AVCodec* codec = avcodec_find_decoder_by_name(name)) {
            QRV_TRACE("find by name :%s\n", name);
            return codec;
        }
    }
    return avcodec_find_decoder(id);
}

// Being registered does not mean that a codec can be opened on this machine, so this opens one for
// real. The context is freed on return, whether or not that worked.
bool tryCreate(const AVCodec* codec) {
    const FFmpegPtr<AVCodecContext> context(avcodec_alloc_context3(codec));
    if (!context) {
        QRV_ERROR("Could not allocate video codec context\n");
        return false;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        QRV_TRACE("try create open decoder %s failed.\n", codec->name);
        return false;
    }
    QRV_TRACE("try create open decoder %s success.\n", codec->name);
    return true;
}

VideoCodecSupport supportOf(const AVCodec* codec) {
    if (!codec) return VideoCodecSupport::NotSupported;
    return isHardwareDecoder(codec) ? VideoCodecSupport::HardwareAndSoftware : VideoCodecSupport::SoftwareOnly;
}

}  // namespace

FFmpegDecoderCalls FFmpegDecoderCalls::current() {
    return g_decoder_calls.load();
}

// A caller that already holds a set from current() keeps it; only later calls to current() get the
// new one.
void FFmpegDecoderCalls::replace(const FFmpegDecoderCalls& calls) {
    g_decoder_calls = calls;
}

void setSupportHardwareSurfaceOutput(bool support) {
    g_support_hw_surface_output = support;
}

void setForceOutputPixelFormat(const int32_t* formats, int32_t count) {
    FormatTable table;
    // Reading stops at the count, at 24 entries or at LMPixelFormatNone, whichever comes first. A
    // null pointer or a count of zero or less stores an empty table, which lifts the forcing.
    for (int32_t i = 0; formats && i < std::min(count, kMaxForcedFormats) && formats[i] != LMPixelFormatNone; ++i) {
        const AVPixelFormat format = toAVPixelFormat(formats[i]);
        // Formats unknown to FFmpeg are left out without leaving a hole: of three entries with an
        // unknown one in the middle, two are stored side by side.
        if (format != AV_PIX_FMT_NONE) table.formats[table.count++] = format;
    }
    g_force_output_pix_fmts = table;
}

std::vector<AVPixelFormat> forcedOutputFormats() {
    const FormatTable table = g_force_output_pix_fmts.load();
    return {table.formats.begin(), table.formats.begin() + table.count};
}

// Has the signature of FFmpeg's get_format callback, which passes an offer that ends in
// AV_PIX_FMT_NONE.
AVPixelFormat select_accept_decoder_fmt(AVCodecContext* context, const AVPixelFormat* offered) {
    const std::vector<AVPixelFormat> forced = forcedOutputFormats();
    const auto count = static_cast<int>(forced.size());
    if (count == 0) {
        QRV_TRACE("no force output fmt set. using default decoder output fmt");
        return avcodec_default_get_format(context, offered);
    }
    // The forced list is the outer loop, so its order decides and not the decoder's: with NV12
    // before YUV420P in it, NV12 is chosen even if the decoder offers YUV420P first.
    for (int index = 0; index < count; ++index) {
        for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
            if (*format != forced[index]) continue;
            QRV_TRACE("find matching decoder fmt as force ouput fmt idx %d: %d", index, *format);
            return *format;
        }
    }
    QRV_TRACE(
        "cannot find match force output fmt set in size %d. using default decoder output fmt. first decoder fmt "
        "given:%d",
        count, offered[0]);
    // The default choice may lie outside the forced list; outputFormatFor can then name a listed
    // format to convert to.
    return avcodec_default_get_format(context, offered);
}

AVPixelFormat outputFormatFor(AVPixelFormat decoded) {
    std::vector<AVPixelFormat> forced = forcedOutputFormats();
    // No conversion is called for when nothing is forced or the picture already has a listed
    // format, at whatever position.
    if (forced.empty() || std::ranges::find(forced, decoded) != forced.end()) return decoded;
    if (forced.size() == 1) return forced.front();

    // FFmpeg's search runs until this terminator. It is added to a local copy, so the shared table
    // stays as it is.
    forced.push_back(AV_PIX_FMT_NONE);
    // The 1 says that alpha in the source matters, so a target that would drop it counts as a
    // loss.
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(forced.data(), decoded, 1, nullptr);
    return best == AV_PIX_FMT_NONE ? decoded : best;
}

// Tells whether the codec can use hardware, not that it will: a decoder with a hardware
// configuration may also decode in software.
bool isHardwareDecoder(const AVCodec* codec) {
    if (!codec) return false;
    // FFmpeg leaves the wrapper name null for its native codecs, and a null must not reach "%s".
    const char* wrapper = textOrNull(codec->wrapper_name);
    if (const AVCodecHWConfig* config = avcodec_get_hw_config(codec, 0)) {
        QRV_TRACE("video decoder %s can be a hardware decoder, type:%d\n", codec->name, config->device_type);
    } else if (codec->capabilities & AV_CODEC_CAP_HARDWARE) {
        QRV_TRACE("video decoder %s can be a hardware decoder by capabilities. wrapper name:%s\n", codec->name,
                  wrapper);
    } else if (codec->capabilities & AV_CODEC_CAP_HYBRID) {
        QRV_TRACE("video decoder %s can be a hardware decoder by capabilities hybird bit. wrapper name:%s\n",
                  codec->name, wrapper);
    } else {
        return false;
    }
    return true;
}

// Logs the preferred H.264 and HEVC decoders, but the result speaks for HEVC alone: true if the
// one found can use hardware. Without an H.264 decoder it is false before HEVC is looked up.
bool listDecoders() {
    const AVCodec* h264 =
        findDecoder({"h264_videotoolbox", "h264_d3d11va", "h264_d3d11va2", "h264_dxva2", "h264_nvenc", "h264_amf"},
                    AV_CODEC_ID_H264);
    if (!h264) {
        QRV_WARN("cannot find h264 decoder\n");
        return false;
    }
    QRV_TRACE("find 264 decoder %s: %s. wrapper name:%s\n", h264->name, textOrNull(h264->long_name),
              textOrNull(h264->wrapper_name));
    logCodecDetails(*h264);

    const AVCodec* hevc =
        findDecoder({"hevc_amf", "hevc_videotoolbox", "hevc_dxva2", "hevc_d3d11va", "hevc_d3d11va2"}, AV_CODEC_ID_HEVC);
    if (!hevc) {
        QRV_WARN("cannot find h265 decoder\n");
        return false;
    }
    QRV_TRACE("find 265 decoder %s: %s.wrapper name:%s\n", hevc->name, textOrNull(hevc->long_name),
              textOrNull(hevc->wrapper_name));
    logCodecDetails(*hevc);
    return isHardwareDecoder(hevc);
}

VideoCodecSupport queryDecoderSupport(VideoCodecCategory category) {
    using enum VideoCodecSupport;
    // Both answers are worked out once, on the first query for any category, and initialising a
    // static local is thread-safe. That first call therefore also bears the cost of the listing.
    static const VideoCodecSupport h264 = supportOf(avcodec_find_decoder(AV_CODEC_ID_H264));
    static const bool hevcInHardware = listDecoders();

    const AVCodecID id = codecIdOf(category);
    // Auto has been mapped to H.264 by now and shares its answer.
    if (id == AV_CODEC_ID_H264) return h264;
    if (id == AV_CODEC_ID_HEVC) {
        if (hevcInHardware) return HardwareAndSoftware;
        // Peers should rather send H.264 than have HEVC decoded in software.
        return h264 == NotSupported ? SoftwareOnly : NotSupported;
    }
    // The other categories are looked up and opened anew on each call, so asking costs more here.
    // A number that is no category finds no decoder and ends as NotSupported.
    const AVCodec* codec = avcodec_find_decoder(id);
    return codec && tryCreate(codec) ? supportOf(codec) : NotSupported;
}
