#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>

namespace support {

/// What one direction of a link does to its datagrams.
struct Conditions {
    double loss = 0;                       ///< 0 to 1.
    std::chrono::milliseconds delay{0};    ///< One way.
    std::chrono::milliseconds jitter{0};   ///< Up to this much is added to the delay, keeping the order.
    double reordering = 0;                 ///< The share of datagrams that are held back and overtaken.
    int rateKbps = 0;                      ///< IP and UDP headers included; 0 for no cap.
    std::chrono::milliseconds queue{400};  ///< What waits at the cap; more is dropped.
    bool blackout = false;
};

/// Decides each datagram's fate. The same seed and the same datagrams give the same result.
class LinkShaper {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LinkShaper(uint32_t seed) : random_(seed) {}

    /// When the datagram arrives; nothing when it is lost.
    std::optional<TimePoint> pass(const Conditions& conditions, size_t bytes, TimePoint now) {
        using namespace std::chrono_literals;
        constexpr size_t kHeaderBytes = 28;
        constexpr auto kHeldBack = 20ms;
        if (conditions.blackout) return std::nullopt;

        TimePoint left = now;
        if (conditions.rateKbps > 0) {
            if (busyUntil_ > now + conditions.queue) return std::nullopt;
            const auto onTheWire = 8000us * static_cast<int>(bytes + kHeaderBytes) / conditions.rateKbps;
            left = busyUntil_ = std::max(busyUntil_, now) + onTheWire;
        }
        if (draw() < conditions.loss) return std::nullopt;

        const auto jitter = std::chrono::round<std::chrono::microseconds>(conditions.jitter * draw());
        lastArrival_ = std::max(lastArrival_, left + conditions.delay + jitter);
        return draw() < conditions.reordering ? lastArrival_ + kHeldBack : lastArrival_;
    }

private:
    double draw() { return static_cast<double>(random_()) / (std::mt19937::max() + 1.0); }

    std::mt19937 random_;
    TimePoint busyUntil_;
    TimePoint lastArrival_;
};

}  // namespace support
