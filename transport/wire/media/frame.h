#pragma once

#include <vuder/buffer.h>

#include "wire/media/datagram.h"

namespace vuder::media {

/// A control message, a data frame or a video frame, of up to `kMaxFrameBytes`.
struct Frame {
    Lane lane;
    bool key = false;
    shared_const_buffer body;
};

/// Roughly the memory that a waiting frame holds; a limit on it also limits the number of empty frames.
inline size_t footprintOf(const Frame& frame) {
    constexpr size_t kBookkeepingBytes = 200;
    return frame.body.size() + kBookkeepingBytes;
}

/// Names a fragment to its sender.
struct FragmentId {
    Lane lane;
    uint32_t frame = 0;
    uint16_t index = 0;
};

}  // namespace vuder::media
