#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct sd_bus;

namespace compat {

// Requests to the system's power services that last as long as their objects. One that cannot be made, for want of
// the bus, the service or the right, holds nothing.

struct BusCloser {
    void operator()(sd_bus* bus) const;
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

/// Keeps logind from acting on `what`, such as "idle" or "handle-lid-switch".
class Inhibitor {
public:
    explicit Inhibitor(const char* what);
    Inhibitor(const Inhibitor&) = delete;
    Inhibitor& operator=(const Inhibitor&) = delete;
    ~Inhibitor();

private:
    int descriptor_ = -1;
};

/// Keeps the power profiles daemon on its performance profile.
class PerformanceHold {
public:
    PerformanceHold();
    PerformanceHold(const PerformanceHold&) = delete;
    PerformanceHold& operator=(const PerformanceHold&) = delete;
    ~PerformanceHold();

private:
    Bus bus_;  ///< The daemon drops a hold with the connection that made it.
    std::optional<uint32_t> cookie_;
};

}  // namespace compat
