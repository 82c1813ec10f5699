// Decoding into hardware surfaces: which kind is tried when, and the way back to software.

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <vuder/clock.h>
#include <vuder/log.h>

#include <algorithm>
#include <thread>

#include "ffmpeg_native/ffmpegvideodecoder.h"
#include "ffmpeg_native/surfaceparking.h"

namespace {

constexpr int kEndOfList = -1;
constexpr int kDirect3D11 = 1;
constexpr int kDxva2 = 2;

/// The kind that last gave a first picture, in any decoder.
std::atomic<int> g_last_hw_decoder_type{kEndOfList};

/// A GPU that encodes HEVC is trusted to decode it well. Asking opens the encoders, so it is done once.
bool hevcSurfacesAllowed() {
    static std::atomic<int> g_hevc_hw_surface_allowed{-1};
    if (g_hevc_hw_surface_allowed == -1) g_hevc_hw_surface_allowed = LM_listEncoders() ? 1 : 0;
    return g_hevc_hw_surface_allowed == 1;
}

}  // namespace

VideoDecoderHardwareAcceleratedLevel FFmpegVideoDecoderImpl::isHardwareAccelerated() {
    using enum VideoDecoderHardwareAcceleratedLevel;
    NLock lock(m_codec_lock);
    if (!hw_decoder) return Software;
    return hw_decoder->isZeroCopyUsable() ? ZeroCopy : CopiedToHost;
}

void FFmpegVideoDecoderImpl::decideOnHardware() {
    if (!g_support_hw_surface_output) {
        m_hw_try_list.clear();
    } else if (m_csd_info.is264 || hevcSurfacesAllowed()) {
        prepareHwDecoderTryList();
    }
}

void FFmpegVideoDecoderImpl::prepareHwDecoderTryList() {
    m_hw_try_idx = 0;
    m_hw_try_list = {kDirect3D11, kDxva2};
    if (g_last_hw_decoder_type == kDxva2) std::ranges::reverse(m_hw_try_list);
}

int FFmpegVideoDecoderImpl::currentHwType() const {
    return m_hw_try_idx < std::ssize(m_hw_try_list) ? m_hw_try_list[m_hw_try_idx] : kEndOfList;
}

bool FFmpegVideoDecoderImpl::hasHwTypeToTry() const {
    return currentHwType() != kEndOfList;
}

/// A decoder that fails to open is kept, closed: the first picture then moves on to the next kind.
void FFmpegVideoDecoderImpl::openHwDecoder() {
    if (!hasHwTypeToTry()) return;
    prepare_hw_output_decoder();
    if (hw_decoder && !hw_decoder->open()) hw_decoder->close();
}

void FFmpegVideoDecoderImpl::prepare_hw_output_decoder() {
    NLock lock(m_codec_lock);
    if (hw_decoder) {
        QRV_ERROR("should not happen: hw_decoder should be nullptr before we create it. but:%p\n",
                  static_cast<void*>(hw_decoder.get()));
        hw_decoder.reset();
    }
    for (; hasHwTypeToTry(); ++m_hw_try_idx) {
        hw_decoder = currentHwType() == kDirect3D11
                         ? ffmpeg_hw_surface_decoder::create_hw_decoder_d3d11(m_codec_ctx.get())
                         : ffmpeg_hw_surface_decoder::create_hw_decoder_dxva2(m_codec_ctx.get());
        if (hw_decoder) return;
    }
    QRV_ERROR("should not happen: curr idx %d of try is invalid. should check before entry prepare_hw_output_decoder.",
              m_hw_try_idx);
}

/// What follows from a frame that went through `hw_decoder`. True when a picture came of it in the end.
bool FFmpegVideoDecoderImpl::judgeHwOutput(Frame& frame, bool firstPicture, bool gotPicture) {
    if (gotPicture) {
        if (!firstPicture) return true;
        QRV_TRACE("hardware surface decoder setup successfully and decoded first frame. %s. uid:%lld\n",
                  hw_decoder->getDescription().c_str(), m_owner.uid());
        g_last_hw_decoder_type = currentHwType();
        return true;
    }
    // When the stream changes to something that the hardware cannot take, no later frame has a surface either.
    const bool fellBack = m_layout.format != hw_decoder->hwaccelPixelFormat();
    return (firstPicture || fellBack) && retryOnNextHwType(frame);
}

bool FFmpegVideoDecoderImpl::retryOnNextHwType(Frame& frame) {
    QRV_TRACE(
        "hardware surface decoder setup failed: %s. See previous log to get detail. hw_context:%p. Try other decoder. "
        "idx:%d\n",
        hw_decoder->getDescription().c_str(), m_codec_ctx->hwaccel_context, m_hw_try_idx);
    const bool outOfMemory = hw_decoder->isVideoOom();
    closeDecoder(Close::ToRebuild);
    if (outOfMemory) {
        QRV_WARN("create failed by video oom. Cannot try any more. Using soft decoder. %lld.", m_owner.uid());
        m_hw_try_list.clear();
    } else {
        ++m_hw_try_idx;
    }
    return createAndAnnounceCodec() && realDecode(frame);
}

void FFmpegVideoDecoderImpl::closeAndParkHwDecoder() {
    NLock lock(m_codec_lock);
    auto closing = std::move(hw_decoder);
    // Closing tells the host's interop resource and may destroy it, and the host may wait there for its rendering
    // thread, which may be asking for the level under this lock. Only the strand touches the decoder taken out.
    lock.setUnlock();
    if (!closing) return;

    closing->close();
    destroyParkedHwDecoder();
    m_parked_hw_decoder = std::move(closing);
    m_parked_hw_ms = surface_parking::parkedFrom(steadyTimeMs(), m_last_output_ms);
}

void FFmpegVideoDecoderImpl::destroyParkedHwDecoder() {
    if (!m_parked_hw_decoder) return;
    if (const int64_t wait = surface_parking::waitBeforeDestroyingMs(m_parked_hw_ms, steadyTimeMs()); wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    m_parked_hw_decoder.reset();
}
