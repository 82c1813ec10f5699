#pragma once

#include <ravor/video/qrvvideocodectypes.h>
#include <vuder/decodercapacity.h>

#include <array>
#include <atomic>

class QRVVideoDecoder;
class QRVVideoEncoder;

namespace video {

/// What this machine can encode and decode. Thread-safe: a call may begin while the full check is still running.
class CodecAbilities {
public:
    /// The ones that the engines of this process share.
    static CodecAbilities& shared();

    /// The quick check, for `hasHardwareH264Encoder`.
    void checkEncoder(const QRVVideoEncoder& encoder);
    /// Asks about every category and logs the answers.
    void checkAll(const QRVVideoEncoder& encoder, const QRVVideoDecoder& decoder);
    /// For the peers: what `checkAll` found decodable, and whether the processor has time to spare now.
    LMVideoDecoderCapacity decoderCapacity() const;

    std::atomic<bool> encoderAbilityQueried{false};
    std::atomic<bool> hasHardwareH264Encoder{true};

private:
    struct Ability {
        std::atomic<VideoCodecSupport> decoder{VideoCodecSupport::NotSupported};
        std::atomic<VideoCodecSupport> encoder{VideoCodecSupport::NotSupported};
    };

    /// Indexed by `VideoCodecCategory`.
    std::array<Ability, 6> codecAbilities;
};

}  // namespace video
