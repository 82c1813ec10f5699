#include "video/codecabilities.h"

#include <ravor/video/qrvvideodecoder.h>
#include <ravor/video/qrvvideoencoder.h>
#include <vuder/deviceinfo.h>
#include <vuder/log.h>

namespace video {
namespace {

constexpr VideoCodecCategory kCategories[] = {VideoCodecCategory::H264, VideoCodecCategory::HEVC,
                                              VideoCodecCategory::VP8, VideoCodecCategory::VP9,
                                              VideoCodecCategory::AV1};

constexpr int kSpareTimeCores = 3;
constexpr float kSpareTimeUsageBelow = 50.0f;

const char* nameOf(VideoCodecCategory category) {
    switch (category) {
        case VideoCodecCategory::Auto: return "auto";
        case VideoCodecCategory::H264: return "264";
        case VideoCodecCategory::HEVC: return "265";
        case VideoCodecCategory::VP8: return "vp8";
        case VideoCodecCategory::VP9: return "vp9";
        case VideoCodecCategory::AV1: return "av1";
        default: return "unknown";
    }
}

const char* nameOf(VideoCodecSupport support) {
    switch (support) {
        case VideoCodecSupport::SoftwareOnly: return "soft";
        case VideoCodecSupport::HardwareOnly: return "hard";
        case VideoCodecSupport::HardwareAndSoftware: return "both";
        default: return "none";
    }
}

bool inHardware(VideoCodecSupport support) {
    return support >= VideoCodecSupport::HardwareOnly;
}

}  // namespace

CodecAbilities& CodecAbilities::shared() {
    static CodecAbilities abilities;
    return abilities;
}

void CodecAbilities::checkEncoder(const QRVVideoEncoder& encoder) {
    hasHardwareH264Encoder = inHardware(encoder.queryCodecSupport(VideoCodecCategory::H264));
    encoderAbilityQueried = true;
}

void CodecAbilities::checkAll(const QRVVideoEncoder& encoder, const QRVVideoDecoder& decoder) {
    for (const VideoCodecCategory category : kCategories) {
        VideoCodecSupport decoding = decoder.queryCodecSupport(category);
        const VideoCodecSupport encoding = encoder.queryCodecSupport(category);
        // The decoder only knows what FFmpeg was built for; a working encoder is the proof that the hardware is there.
        if (category == VideoCodecCategory::HEVC && !inHardware(encoding) &&
            decoding != VideoCodecSupport::NotSupported)
            decoding = VideoCodecSupport::SoftwareOnly;

        Ability& ability = codecAbilities[static_cast<size_t>(category)];
        ability.decoder = decoding;
        ability.encoder = encoding;
        QRV_TRACE("video codec %s: de:%s; en:%s \n", nameOf(category), nameOf(decoding), nameOf(encoding));
    }
}

LMVideoDecoderCapacity CodecAbilities::decoderCapacity() const {
    LMVideoDecoderCapacity capacity;
    auto entry = capacity.codecs.begin();
    for (const VideoCodecCategory category : kCategories) {
        const VideoCodecSupport support = codecAbilities[static_cast<size_t>(category)].decoder;
        *entry++ = {static_cast<int32_t>(category), static_cast<int32_t>(support)};
    }
    const QRVDeviceInfo* device = QRVDeviceInfo::sharedInst();
    capacity.flag =
        device->cpu_core_number() >= kSpareTimeCores && device->cached_total_cpu_usage() < kSpareTimeUsageBelow;
    return capacity;
}

}  // namespace video
