/*
 * Keeps the recorded bytes in one flat buffer that starts on a packet boundary, and measures the
 * backlog at each read to decide what to drop.
 */
#include "audio/packetqueue.h"

#include <algorithm>

namespace compat {

void PacketQueue::push(const void* data, size_t size) {
    if (const auto* first = static_cast<const uint8_t*>(data))
        bytes_.insert(bytes_.end(), first, first + size);
    else
        bytes_.resize(bytes_.size() + size);
}

int64_t PacketQueue::pop(std::span<uint8_t> packet) {
    // The packet about to be taken is no surplus: if the lowest count in a window is 3, two
    // packets are dropped, and one is still left to return.
    leastSurplus_ = std::min(leastSurplus_, packets() - 1);
    if (++windowReads_ == kWindowReads) {
        discard(leastSurplus_);
        beginWindow();
    }
    std::copy_n(bytes_.begin(), packetBytes_, packet.begin());
    discard(1);
    return position_ - 1;
}

void PacketQueue::clear() {
    bytes_.clear();
    beginWindow();
}

void PacketQueue::discard(size_t count) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(count * packetBytes_));
    // Dropped packets count too, so the reader sees a jump in the positions.
    position_ += static_cast<int64_t>(count);
}

void PacketQueue::beginWindow() {
    windowReads_ = 0;
    leastSurplus_ = SIZE_MAX;
}

}  // namespace compat
