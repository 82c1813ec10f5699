#include "ffmpeg_native/ffmpegvideoencoder.h"

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <vuder/log.h>

#include <algorithm>
#include <climits>

#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/encoderselection.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"

namespace {

constexpr int64_t kMaxH264Area = 3840 * 2160;
constexpr int kMinFrameRate = 2;
/// A new codec starts with an I-frame, which is too dear to send for every change of rate.
constexpr int64_t kMinReopenSpacingMs = 1500;

int clampToInt(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, INT_MAX));
}

}  // namespace

void* FFmpegVideoEncoderImplFactory(QRVVideoEncoder* encoder) {
    return FFmpegVideoEncoderImpl::create(encoder);
}

bool FFmpegVideoEncoderImpl::isThumb() const {
    return m_owner.read([](const QRVVideoEncoder& owner) { return owner.isThumb.load(); });
}

VideoCodecSupport FFmpegVideoEncoderImpl::queryCodecSupport(VideoCodecCategory category) {
    return queryEncoderSupport(category);
}

bool FFmpegVideoEncoderImpl::isHardwareAccelerated() {
    const EncoderType type = m_encoder_type;
    return m_open && type != EncoderType::Unknown && type != EncoderType::Software;
}

bool FFmpegVideoEncoderImpl::setOutputSize(LMVideoSize size) {
    if (size.width < 1 || size.height < 1 || size.width % 4 != 0) return false;
    if (m_open && m_video_codecID == AV_CODEC_ID_H264 && int64_t{size.width} * size.height > kMaxH264Area) return false;
    // A task here would take a place in the queue from a picture, and change nothing; unless a resize still waits,
    // which would otherwise win over this later one.
    if (m_resizes_waiting == 0 && evenSize(size) == m_output_size.load()) return true;

    if (mayHaveCodec()) {
        ++m_resizes_waiting;
        postTask([this, size] {
            resizeInThread(size);
            --m_resizes_waiting;
        });
    } else {
        storeOutputSize(size);
    }
    return true;
}

void FFmpegVideoEncoderImpl::resizeInThread(LMVideoSize size) {
    NLock lock(m_codec_lock);
    storeOutputSize(size);
    if (!m_codec_ctx || PictureLayout::of(*m_codec_ctx).size == m_output_size.load()) return;

    // With the input size kept, the next picture is scaled to the new size instead of refitting it.
    const LMVideoSize input = m_input_size;
    invalidEncoder();
    m_input_size = input;
    const AVPixelFormat format = m_pix_fmt;
    lock.setUnlock();
    prepareEncodeContextInThread(format, size);
}

LMVideoSize FFmpegVideoEncoderImpl::evenSize(LMVideoSize size) {
    // No encoder takes 4:2:0 pictures with an odd side.
    return {size.width & ~1, size.height & ~1};
}

void FFmpegVideoEncoderImpl::storeOutputSize(LMVideoSize size) {
    m_output_size = evenSize(size);
}

void FFmpegVideoEncoderImpl::setExpectedFrameRate(uint32_t framesPerSecond) {
    const auto rate = static_cast<int>(framesPerSecond);
    if (rate < kMinFrameRate) {
        QRV_ERROR("video framerate should not <2: %d\n", rate);
        return;
    }
    m_frame_rate = rate;
}

void FFmpegVideoEncoderImpl::setGopSize(int32_t frames) {
    if (frames == m_gop_size || (m_open && skipsSettingAsHanging())) return;
    m_gop_size = frames;
    postFixedSettings();
}

bool FFmpegVideoEncoderImpl::setVideoCodecCategory(VideoCodecCategory category) {
    if (m_codec_category.exchange(category) != category) postFixedSettings();
    return true;
}

bool FFmpegVideoEncoderImpl::setVideoContentType(VideoContentType type) {
    if (m_content_type.exchange(type) != type) postFixedSettings();
    return true;
}

void FFmpegVideoEncoderImpl::postFixedSettings() {
    if (!mayHaveCodec()) return;
    postTask([this] {
        NLock lock(m_codec_lock);
        if (fixedSettings() != m_opened_with) invalidEncoder();
    });
}

void FFmpegVideoEncoderImpl::setAverageBitRate(uint32_t bitsPerSecond) {
    m_avg_bitrate = clampToInt(bitsPerSecond);
    // A hanging codec is left alone; the one that replaces it is opened at the stored rate.
    if (skipsSettingAsHanging()) return;
    postRateChange(RateChange::MayReopen);
}

bool FFmpegVideoEncoderImpl::setMaxBitRate(uint32_t bitsPerSecond) {
    m_max_bitrate = clampToInt(bitsPerSecond);
    if (!m_open) {
        markRatesPending(RateChange::InPlace);
        return true;
    }
    if (skipsSettingAsHanging()) return true;
    // The encoder thread may have dropped the codec while the hang was tested.
    if (!m_open) return false;
    if (m_max_bitrate >= m_avg_bitrate) postRateChange(RateChange::InPlace);
    return true;
}

void FFmpegVideoEncoderImpl::markRatesPending(RateChange change) {
    m_rates_pending.fetch_or(kRatesPending | (change == RateChange::MayReopen ? kPendingMayReopen : 0));
}

void FFmpegVideoEncoderImpl::postRateChange(RateChange change) {
    if (!m_open) {
        // A codec being opened may have read the rates already: the next picture finds what it missed.
        markRatesPending(change);
        return;
    }
    postTask([this, change] {
        NLock lock(m_codec_lock);
        applyRates(change);
    });
}

EncoderRates FFmpegVideoEncoderImpl::wantedRates() const {
    const uint32_t hint =
        m_owner.read([](const QRVVideoEncoder& owner) { return owner.getActualFilteredInFrameRateHint(); });
    const float factor = getSoftwareBitRateFactor(m_frame_rate, hint);
    const auto effective = [&](int rate) { return getEffectiveBitRate(rate, m_encoder_type, m_video_codecID, factor); };

    const int average = m_avg_bitrate;
    const int ceiling = m_max_bitrate;
    return EncoderRates::from(effective(average), ceiling >= average ? effective(ceiling) : 0);
}

void FFmpegVideoEncoderImpl::applyRates(RateChange change) {
    if (!m_codec_ctx) return;
    const EncoderRates rates = wantedRates();
    if (rates == m_applied_rates) {
        m_rates_refused = false;
        return;
    }

    rates.writeTo(*m_codec_ctx);
    // A codec that was given no rate has no rate control, and would ignore the change without saying so.
    if (m_applied_rates.bitRate > 0 && change_encoder_config_hw(m_codec_ctx.get(), m_encoder_type)) {
        m_applied_rates = rates;
        m_rates_refused = false;
        return;
    }
    // A new ceiling is not worth the I-frame of a new codec: it stays in the context for the next one.
    if (change == RateChange::InPlace) return;

    m_rates_refused = true;
    const int64_t sinceIFrame = currentTimeMs() - m_last_iframe_ms;
    if (oneIn(4) && sinceIFrame > kMinReopenSpacingMs) {
        QRV_TRACE(
            "Because we try reconfig encoder failed. And we passed %d after last iframe, we invalid encoder to apply "
            "new config.",
            static_cast<int>(sinceIFrame));
        invalidEncoder();
    }
}

void FFmpegVideoEncoderImpl::retryRefusedRates() {
    // Sessions set a rate once, so a change that the codec refused, or that came while it was being opened, is
    // tried again with the pictures.
    const int pending = m_rates_pending.exchange(0);
    const bool retry = m_rates_refused && currentTimeMs() - m_last_iframe_ms > kMinReopenSpacingMs;
    if (pending == 0 && !retry) return;
    applyRates(retry || (pending & kPendingMayReopen) ? RateChange::MayReopen : RateChange::InPlace);
}
