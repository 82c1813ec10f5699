#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "scenario.h"

/// Readings of time, CPU and memory. Times are in seconds.
namespace bench {

/// The machine's monotonic clock, which is the same in every process.
double now();
void sleepUntil(double time);

/// NaN when there are no values.
double quantile(std::vector<double> values, double share);
inline double median(std::vector<double> values) {
    return quantile(std::move(values), 0.5);
}

/// User and system time of all threads; 0 stands for this process.
double cpuSeconds(pid_t process = 0);
double threadCpuSeconds();
double residentMiB(pid_t process);
/// Datagrams that the kernel dropped so far because a UDP socket of the process had a full receive buffer: it was
/// not reading fast enough.
double udpDrops(pid_t process);

/// The share of one core that a process has used since this was made.
class CpuMeter {
public:
    explicit CpuMeter(pid_t process = 0) : process_(process) {}
    double cores() const { return (cpuSeconds(process_) - cpuAtStart_) / (now() - start_); }

private:
    pid_t process_;
    double start_ = now();
    double cpuAtStart_ = cpuSeconds(process_);
};

/// How busy the whole machine's processors have been since this was made, in percent. The SDK reads the same: from 85%
/// on it sends fewer pictures, from 95% on half of them.
class MachineMeter {
public:
    MachineMeter() : atStart_(read()) {}
    double busyPercent() const;

private:
    struct Ticks {
        double total;
        double idle;
    };
    static Ticks read();

    Ticks atStart_;
};

inline Figure machineFigure(const MachineMeter& meter) {
    return {"The machine's processors busy meanwhile", meter.busyPercent(), "%"};
}

/// This process's CPU time for one step when steps are run back to back, by Google Benchmark.
double cpuSecondsPerStep(const std::function<void()>& step, double forSeconds = 1);

/// Allocations of this process so far: the calling thread's, and all that are large enough to hold a picture.
int64_t allocationsOnThisThread();
int64_t pictureSizedAllocations();

}  // namespace bench
