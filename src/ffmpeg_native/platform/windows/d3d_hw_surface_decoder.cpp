/*
 * Runs the part of hardware decoding that does not depend on the Direct3D version. open creates
 * the device and picks a decoder mode and surface format; setup then builds the decoder and its
 * pool of surfaces for the actual stream. getBuffer and releaseBuffer lend surfaces from that pool
 * by reference count, and close takes everything down again, the device last.
 */
#include "ffmpeg_native/platform/windows/d3d_hw_surface_decoder.h"

extern "C" {
#include <libavcodec/dxva2.h>
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
}

#include <thread>

namespace {

/// H.264 and HEVC predict from up to 16 pictures, the older codecs from two.
constexpr int kSurfacesForManyReferences = 20;
constexpr int kSurfacesForTwoReferences = 6;
// Serves only to report a suspicious count; nothing enforces it as a limit.
constexpr int kMaxPlausibleRefcount = 10;

// Frame threads work on several pictures at once, so each adds a surface: H.264 with four such
// threads gets 24, MPEG-2 without them 6.
int poolSizeFor(const AVCodecContext& context) {
    const bool many = context.codec_id == AV_CODEC_ID_H264 || context.codec_id == AV_CODEC_ID_HEVC;
    const int forThreads = context.active_thread_type & FF_THREAD_FRAME ? context.thread_count : 0;
    return (many ? kSurfacesForManyReferences : kSurfacesForTwoReferences) + forThreads;
}

void logOfferedMode(const GUID& guid) {
    const auto mode = std::ranges::find(dxva::dxva_mode_table, guid, &dxva::Mode::guid);
    if (mode != dxva::dxva_mode_table.end()) {
        QRV_DETAIL("- '%s' is supported by hardware", mode->name);
        return;
    }
    const auto& tail = guid.Data4;
    QRV_DETAIL("- Unknown GUID = %08X-%04x-%04x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x",
               static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4],
               tail[5], tail[6], tail[7]);
}

const char* profileName(const AVCodecContext& context) {
    // The context may not have its codec yet, in which case the decoder is looked up by id.
    const AVCodec* const codec = context.codec ? context.codec : avcodec_find_decoder(context.codec_id);
    const char* const name = codec ? av_get_profile_name(codec, context.profile) : nullptr;
    return name ? name : "Unknow";
}

// Three tests in turn: the table row is for this codec, the device offers its GUID, and the row
// covers the stream's profile.
bool suits(const dxva::Mode& mode, const AVCodecContext& context, std::span<const GUID> offered) {
    if (mode.codec == AV_CODEC_ID_NONE || mode.codec != context.codec_id) {
        QRV_DETAIL("codec does not match to %s: %s", avcodec_get_name(context.codec_id), avcodec_get_name(mode.codec));
        return false;
    }
    QRV_DETAIL("D3D found codec: %s. Check runtime support for the codec.", mode.name);
    if (std::ranges::count(offered, mode.guid) == 0) return false;
    QRV_DETAIL("Check profile support: %s", profileName(context));
    return mode.supports(context.profile);
}

}  // namespace

// Zero means unusable. No encryption outweighs the slice format: unencrypted long slices score 17,
// encrypted short ones 2. Among unencrypted H.264 configurations, short slices win with 18.
int dxva::configScore(AVCodecID codec, UINT bitstreamRaw, const GUID& encryption) {
    constexpr UINT kLongSliceFormat = 1;
    constexpr UINT kShortSliceFormat = 2;
    constexpr int kUnencryptedBonus = 16;
    const bool usable =
        bitstreamRaw == kLongSliceFormat || (bitstreamRaw == kShortSliceFormat && codec == AV_CODEC_ID_H264);
    return usable ? static_cast<int>(bitstreamRaw) + (isNoEncrypt(encryption) ? kUnencryptedBonus : 0) : 0;
}

bool VideoDecoderD3D::open() {
    hookCodecContext();
    if (!createDevice()) return false;

    // Cleared first, so that a failure below leaves no format from an earlier open.
    fourcc = 0;
    const std::vector<GUID> modes = getSupportedCodecs();
    const dxva::FourccInfo* const format = getFormat(avctx, modes, &codec_guid);
    if (!format) {
        QRV_TRACE("no fmt can be found in device codecs. size:%d\n", static_cast<int>(modes.size()));
        return false;
    }
    fourcc = format->fourcc;
    return prepareInterop();
}

// The interop side is told first, while the device still exists. The surfaces go before the
// decoder and the device that they belong to.
void VideoDecoderD3D::close() {
    notifyInteropClosing();
    // Gives the host's rendering thread a chance to notice.
    std::this_thread::yield();
    dropSurfaces();
    restoreCodecContext();
    destroyDecoder();
    destroyDevice();
}

// Both lists must go together: getBuffer tests `handles` and releaseBuffer tests `surfaces` to
// tell that there is no pool.
void VideoDecoderD3D::dropSurfaces() {
    surfaces.clear();
    handles.clear();
}

// The mode table's order decides, not the device's: the first row that suits and has an output
// format wins. `chosen` may be null and is written only on success.
const dxva::FourccInfo* VideoDecoderD3D::getFormat(const AVCodecContext* context, std::span<const GUID> offered,
                                                   GUID* chosen) const {
    std::ranges::for_each(offered, logOfferedMode);
    for (const dxva::Mode& mode : dxva::dxva_mode_table) {
        const uint32_t format = suits(mode, *context, offered) ? fourccFor(mode.guid) : 0;
        if (format == 0) continue;
        if (chosen) *chosen = mode.guid;
        return dxva::findFourcc(format);
    }
    return nullptr;
}

uint32_t VideoDecoderD3D::getSupportedFourcc(std::span<const D3DFORMAT> formats) {
    for (const D3DFORMAT& format : formats) {
        if (const dxva::FourccInfo* known = dxva::findFourcc(format)) {
            QRV_DETAIL("%s is supported for output", known->name);
        } else {
            // A fourcc keeps its first letter in the lowest byte, so 0x3231564E reads NV12. The
            // spare element ends the string.
            const char text[sizeof format + 1] = {char(format), char(format >> 8), char(format >> 16),
                                                  char(format >> 24)};
            QRV_DETAIL("%d is supported for output (%4.4s)", static_cast<int>(format), text);
        }
    }
    // Goes by the table's order of preference, whatever order the device lists its formats in.
    // Zero means that they share none.
    for (const dxva::FourccInfo& row : dxva::fourcc_table) {
        if (std::ranges::count(formats, D3DFORMAT(row.fourcc)) > 0) return row.fourcc;
    }
    return 0;
}

// A height of 1080 becomes 1088 for MPEG-2, 1152 for HEVC and 1088 for the rest.
int VideoDecoderD3D::align(int size) const {
    switch (avctx->codec_id) {
        case AV_CODEC_ID_MPEG2VIDEO: return FFALIGN(size, 32);
        case AV_CODEC_ID_HEVC: return FFALIGN(size, 128);
        default: return FFALIGN(size, 16);
    }
}

void* VideoDecoderD3D::setup(AVCodecContext* context) {
    const int width = codedWidth(context);
    const int height = codedHeight(context);
    // The old decoder goes first, even if the new stream is then refused; a null result leaves no
    // decoder to go on with.
    destroyDecoder();
    if (!streamFitsFourcc(*context)) return nullptr;

    surface_count = poolSizeFor(*context);
    QRV_DETAIL(">>>>>>>>>>>>>>>>>>>>>surfaces: %d, active_thread_type: %d, threads: %d, refs: %d", surface_count,
               context->active_thread_type, context->thread_count, context->refs);
    dropSurfaces();
    surfaces.resize(surface_count);
    if (!createDecoder(context->codec_id, width, height, surfaces)) {
        QRV_TRACE(
            "failed to create decoder for hardware card. Seleting card (if not the first card) may not support "
            "decode.\n");
        return nullptr;
    }

    // Filled only once the decoder exists, so getBuffer hands nothing out from a pool whose
    // creation failed.
    for (const auto& surface : surfaces) handles.push_back(surface->handle());
    surface_order = 0;
    aligned_width = align(width);
    aligned_height = align(height);
    return setupAVVAContext();
}

/// The format is chosen at `open`, usually before anything is known of the stream.
bool VideoDecoderD3D::streamFitsFourcc(const AVCodecContext& context) const {
    const AVPixFmtDescriptor* const stream = av_pix_fmt_desc_get(context.sw_pix_fmt);
    const dxva::FourccInfo* const format = dxva::findFourcc(fourcc);
    // An unknown stream or surface format is let through, as there is nothing to compare yet.
    if (!stream || !format) return true;
    const int depth = stream->comp[0].depth;
    if (depth >= format->minDepth && depth <= format->maxDepth) return true;
    QRV_WARN("a stream of %d bits does not fit %s surfaces", depth, format->name);
    return false;
}

uint64_t VideoDecoderD3D::workaroundFlags(QRVLog::Level logLevel) const {
    if (!dxva::isIntelClearVideo(codec_guid)) return 0;
    QRV_LOG(logLevel, "FF_DXVA2_WORKAROUND_INTEL_CLEARVIDEO");
    return FF_DXVA2_WORKAROUND_INTEL_CLEARVIDEO;
}

std::shared_ptr<va_surface_t> VideoDecoderD3D::getBuffer() {
    // Without handles the pool was closed or never completed.
    if (handles.empty() || !checkDevice()) return nullptr;

    // Prefers a surface that nobody refers to; failing that, it takes the one lent longest ago.
    // With orders 7, 5 and 9 that is the one with 5.
    auto taken = std::ranges::find(surfaces, 0, &va_surface_t::refcount);
    if (taken == surfaces.end()) taken = std::ranges::min_element(surfaces, {}, &va_surface_t::order);
    (*taken)->refcount = 1;
    (*taken)->order = surface_order++;
    return *taken;
}

void VideoDecoderD3D::releaseBuffer(va_surface_t& surface) {
    // A frame may be given back after close has emptied the pool; there is nothing left to count
    // then.
    if (surfaces.empty()) return;
    --surface.refcount;
    if (surface.refcount < 0 || surface.refcount > kMaxPlausibleRefcount) {
        QRV_ERROR("should not happen: surface ref wrong:%d", surface.refcount);
    }
}
