/*
 * Converts a frame context to and from its wire bytes and guards changes to its bit fields.
 * `setFlag` and `setVolume` touch only the bits they own, so unknown bits that were received
 * survive in `toData`.
 */
#include "audio/qrvaudioframecontext.h"

#include <vuder/log.h>

namespace {

constexpr size_t kExtendedSize = 3;

}  // namespace

std::shared_ptr<QRVAudioFrameContext> QRVAudioFrameContext::initWithData(const shared_const_buffer& data) {
    const auto bytes = data.span();
    // With the extension bit the size must be exactly 3; without it any size but 0 passes, and the
    // bytes after the flag are ignored.
    if (bytes.empty() || ((bytes[0] & QRVAudioHasExtContext) && bytes.size() != kExtendedSize)) {
        QRV_WARN("audio context data size %ld is not correct.", static_cast<long>(bytes.size()));
        return nullptr;
    }

    auto context = std::make_shared<QRVAudioFrameContext>();
    context->flag = bytes[0];
    // Bytes 0x01 and 0x0A give 0x010A, whose low four bits are volume 10.
    if (context->hasExtContext()) context->extContext = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    return context;
}

shared_const_buffer QRVAudioFrameContext::toData() const {
    const uint8_t bytes[kExtendedSize] = {flag, static_cast<uint8_t>(extContext >> 8),
                                          static_cast<uint8_t>(extContext)};
    return {bytes, sizeof bytes};
}

void QRVAudioFrameContext::setFlag(QRVAudioExtraAttribute value) {
    // 20 ms is the value 0, so it can be set only by clearing: 0xA0 becomes 0x80 with it, and 0x90
    // with 10 ms.
    const bool isFrameLength = (value & ~kFrameLengthBits) == 0;
    if (isFrameLength) flag &= ~kFrameLengthBits;
    flag |= value;
}

void QRVAudioFrameContext::setVolume(int level) {
    if (level < 0 || level > kVolumeBits) {
        QRV_WARN("incorrect volume value, should between 0-15");
        return;
    }
    extContext = static_cast<uint16_t>((extContext & ~kVolumeBits) | level);
}
