#include "ffmpeg_native/encoderrules.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kDefaultPeakFactor = 1.2;
constexpr double kBufferSeconds = 0.84;
constexpr int kMinScaledBitRate = 120;
constexpr int kMaxNvencH264BitRate = 37'000'000;
constexpr int kSideAlignment = 8;

int alignSide(double side) {
    return std::max((static_cast<int>(side) + kSideAlignment - 1) / kSideAlignment, 1) * kSideAlignment;
}

}  // namespace

EncoderRates EncoderRates::from(int64_t average, int64_t ceiling) {
    const double peak = ceiling >= average ? static_cast<double>(ceiling) : std::trunc(average * kDefaultPeakFactor);
    return {average, static_cast<int64_t>(peak), static_cast<int>(std::min<double>(peak * kBufferSeconds, INT_MAX))};
}

void EncoderRates::writeTo(AVCodecContext& context) const {
    context.bit_rate = bitRate;
    context.rc_max_rate = maxRate;
    context.rc_buffer_size = bufferSize;
}

float getSoftwareBitRateFactor(int expectedFrameRate, uint32_t actualFrameRate) {
    struct Step {
        float minRatio;
        float factor;
    };
    constexpr Step kSteps[] = {{6, 2.0F}, {4, 1.5F}, {3, 1.3F}, {2, 1.25F}, {1.5F, 1.2F}};

    if (actualFrameRate == 0) return kSteps[0].factor;
    const auto ratio = static_cast<float>(static_cast<double>(expectedFrameRate) / actualFrameRate);
    for (const Step& step : kSteps) {
        if (ratio >= step.minRatio) return step.factor;
    }
    return ratio > 1.1F ? 1.1F : 1.0F;
}

int64_t getEffectiveBitRate(int bitsPerSecond, EncoderType type, AVCodecID codec, float softwareFactor) {
    if (bitsPerSecond < kMinScaledBitRate) return bitsPerSecond;
    if (type == EncoderType::NVENC && codec == AV_CODEC_ID_H264) {
        bitsPerSecond = std::min(bitsPerSecond, kMaxNvencH264BitRate);
    }
    const float factor = type == EncoderType::Software ? softwareFactor : 1.0F;
    return static_cast<int64_t>(factor * static_cast<float>(bitsPerSecond));
}

LMVideoSize fitOutputSize(LMVideoSize input, LMVideoSize output) {
    const double aspect = static_cast<double>(input.width) / input.height;
    if (aspect > static_cast<double>(output.width) / output.height) {
        return {output.width, alignSide(output.width / aspect)};
    }
    return {alignSide(output.height * aspect), output.height};
}

void PendingFrameContexts::push(int64_t ptsMs, std::shared_ptr<QRVVideoFrameContext> ctx) {
    entries_.push_back({ptsMs, std::move(ctx)});
    ++size_;
}

std::shared_ptr<QRVVideoFrameContext> PendingFrameContexts::popFrameContext(int64_t ptsMs) {
    while (!entries_.empty()) {
        Entry candidate = std::move(entries_.front());
        entries_.pop_front();
        --size_;
        if (candidate.ptsMs >= ptsMs || entries_.empty()) return candidate.ctx;
        const int64_t next = entries_.front().ptsMs;
        if (next > ptsMs && ptsMs - candidate.ptsMs <= next - ptsMs) return candidate.ctx;
    }
    return nullptr;
}

void PendingFrameContexts::clear() {
    entries_.clear();
    size_ = 0;
}
