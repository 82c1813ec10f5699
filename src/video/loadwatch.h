#pragma once

#include <atomic>
#include <cstdint>

namespace video {

/// The processor's load in tenths, smoothed: it rises at once and falls in steps, seconds apart.
/// One thread updates it; any may read it.
class CpuLevel {
public:
    /// The one that the engines of this process share.
    static CpuLevel& shared();

    void update(float usagePercent, int64_t nowMs);
    int level() const { return level_; }

private:
    std::atomic<int> level_{0};
    int64_t lastChangeMs_ = 0;
};

struct Thinning {
    unsigned int frameRate;  ///< The rate that is left.
    bool drop;               ///< This picture is one of those that go.
};

/// A nearly full processor costs every third picture, a full one every second.
Thinning thinForCpu(int cpuLevel, unsigned int frameRate, unsigned int pictureNumber);

/// Whether the decoders count as overloaded at this average load in percent, which is -1 without any.
bool isDecodeLoadHigh(int averageLoad, bool wasHigh);

}  // namespace video
