/*
 * Packs what travels beside each video frame into six bytes and unpacks it: flags, audio sequence
 * number and timestamp, 16 bits each, big-endian. initWithData and toData must keep the same
 * offsets, or the two ends misread each other.
 */
#include <ravor/video/qrvvideoframecontext.h>

#include "utils/bigendian.h"

#include <vuder/log.h>
#include <vuder/utils.h>

#include <algorithm>

namespace {

constexpr size_t kWireSize = 6;
constexpr size_t kMostBytesLogged = 6 * 1024;
constexpr uint16_t kDefinedFlags = 0x00ff;

}  // namespace

// Gives null for any size but six, so the caller has to check the result.
std::shared_ptr<QRVVideoFrameContext> QRVVideoFrameContext::initWithData(const shared_const_buffer& data) {
    if (data.size() != kWireSize) {
        QRV_WARN("video context data size %d is not correct. first 6k:%s", static_cast<int>(data.size()),
                 QRVCommonUtil::bin_to_hex_shared(data.data(), std::min(data.size(), kMostBytesLogged)).c_str());
        return nullptr;
    }
    auto context = std::make_shared<QRVVideoFrameContext>();
    context->flags = bigendian::read16(data.data());
    context->audioSeqid = bigendian::read16(data.data() + 2);
    context->timestamp = bigendian::read16(data.data() + 4);
    return context;
}

shared_const_buffer QRVVideoFrameContext::toData() const {
    shared_const_buffer data(kWireSize);
    bigendian::write16(data.mutableData(), flags);
    bigendian::write16(data.mutableData() + 2, audioSeqid);
    bigendian::write16(data.mutableData() + 4, timestamp);
    return data;
}

void QRVVideoFrameContext::setFlag(uint16_t value) {
    // 0 belongs to both groups, and counts as a device orientation.
    if ((value & ~kDeviceOrientationMask) == 0)
        flags &= kDefinedFlags & ~kDeviceOrientationMask;
    else if ((value & ~kCameraOrientationMask) == 0)
        flags &= kDefinedFlags & ~kCameraOrientationMask;
    // An orientation thus replaces the earlier one of its group and clears the upper eight bits as
    // well, while any other value is merely added to the flags.
    flags |= value;
}
