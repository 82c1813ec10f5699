#pragma once

#include <map>

#include "wire/media/frame.h"

namespace vuder::media {

/// Puts fragments back together and hands out each lane's frames whole and in order. It never gives a frame up by
/// itself: the sender does, and says so by marking the key frame that follows as a restart.
class FrameAssembler {
public:
    /// From here on only the frames that are due next may grow.
    static constexpr size_t kCrowdedBytes = 8 << 20;
    static constexpr size_t kMaxBytes = 48 << 20;

    /// Appends the frames that are now due to `ready`. False when there is no room for the fragment, which then must
    /// not be acknowledged.
    bool add(const Fragment& fragment, std::vector<Frame>& ready);

    /// The memory held by frames that are not handed out yet.
    size_t bytes() const { return bytes_; }

private:
    struct Unfinished {
        bool key = false;
        uint16_t count = 0;
        size_t cost = 0;
        std::map<uint16_t, Bytes> pieces;
    };
    struct LaneState {
        uint32_t next = 0;
        std::map<uint32_t, Unfinished> frames;
    };

    void store(LaneState& state, const Fragment& fragment);
    void dropFirst(LaneState& state);
    void handOut(const Lane& lane, LaneState& state, std::vector<Frame>& ready);

    std::map<Lane, LaneState> lanes_;
    size_t bytes_ = 0;
};

}  // namespace vuder::media
