#pragma once

#include <atomic>

namespace video {

/// How many pictures of one kind may wait on the main queue. Each holds megabytes, and a host that has fallen this far
/// behind is better served by the newest than by all of them.
constexpr int kMostWaitingPictures = 10;

/// Counts one more picture unless the bound is reached. Returns how many were waiting before.
inline int addWaitingPicture(std::atomic<int>& waiting) {
    int count = waiting;
    while (count < kMostWaitingPictures && !waiting.compare_exchange_weak(count, count + 1)) {
    }
    return count;
}

/// Takes a picture off the count once the host is done with it, also when the host throws.
class WaitingPicture {
public:
    explicit WaitingPicture(std::atomic<int>& waiting) : waiting_(waiting) {}
    WaitingPicture(const WaitingPicture&) = delete;
    WaitingPicture& operator=(const WaitingPicture&) = delete;

    ~WaitingPicture() {
        // Never below 0: a new call resets the count while the last one's pictures may still be waiting.
        int count = waiting_;
        while (count > 0 && !waiting_.compare_exchange_weak(count, count - 1)) {
        }
    }

private:
    std::atomic<int>& waiting_;
};

}  // namespace video
