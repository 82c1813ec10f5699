/*
 * Takes readings from the system clocks, from /proc and from Google Benchmark. CPU times, drops
 * and machine ticks are running totals, so a figure for a stretch of time is the difference of two
 * readings, as the meters in the header take it. The CPU clocks throw once the process has gone,
 * while the resident size becomes NaN. A step's cost goes through Google Benchmark's global
 * registry, which is left empty afterwards.
 */
#include "rig/meters.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {
namespace {

double read(clockid_t clock) {
    timespec time{};
    if (clock_gettime(clock, &time) != 0) throw std::runtime_error("a measured process has gone");
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

struct StepCost : benchmark::BenchmarkReporter {
    // False would keep the benchmarks from running.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        // The accumulated time covers all iterations: 1.2 s over 300 of them make 4 ms a step.
        seconds = runs.front().cpu_accumulated_time / static_cast<double>(runs.front().iterations);
    }

    double seconds = NAN;
};

}  // namespace

double now() {
    return read(CLOCK_MONOTONIC);
}

void sleepUntil(double time) {
    // A time that has passed gives a negative duration, which returns at once.
    std::this_thread::sleep_for(std::chrono::duration<double>(time - now()));
}

double quantile(std::vector<double> values, double share) {
    if (values.empty()) return NAN;
    std::ranges::sort(values);
    // Picks the nearest value without interpolating: the median of five is at index 2, and so is
    // that of four, as 1.5 rounds up. `share` must lie between 0 and 1.
    return values[std::lround(share * static_cast<double>(values.size() - 1))];
}

double cpuSeconds(pid_t process) {
    clockid_t clock{};
    if (clock_getcpuclockid(process, &clock) != 0) throw std::runtime_error("a measured process has gone");
    return read(clock);
}

double threadCpuSeconds() {
    return read(CLOCK_THREAD_CPUTIME_ID);
}

double residentMiB(pid_t process) {
    double totalPages = 0;
    double residentPages = NAN;
    // When the file does not open, the NaN stays as it was set.
    std::ifstream("/proc/" + std::to_string(process) + "/statm") >> totalPages >> residentPages;
    return residentPages * getpagesize() / (1 << 20);
}

double udpDrops(pid_t process) {
    std::set<std::string> inodes;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
        // A descriptor can close while the directory is being listed; the error code turns that
        // into an empty target, not an exception.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(descriptor, error).string();
        // "socket:[12345]" has 14 characters: 5 of them from index 8 on are the inode.
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    double drops = 0;
    // These tables show the network namespace of the reading process, so the measured one has to
    // share it. A closed socket takes its count with it.
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line)) {
            // sl, local, remote, st, queues, tr, retransmits, uid, timeout, inode, ref, pointer, drops
            std::istringstream fields(line);
            std::string field[13];
            for (std::string& value : field) fields >> value;
            if (inodes.contains(field[9])) drops += std::stod(field[12]);
        }
    }
    return drops;
}

MachineMeter::Ticks MachineMeter::read() {
    std::ifstream file("/proc/stat");
    std::string label;
    double user = 0, nice = 0, system = 0, idle = 0, waiting = 0, interrupts = 0, softInterrupts = 0, stolen = 0;
    file >> label >> user >> nice >> system >> idle >> waiting >> interrupts >> softInterrupts >> stolen;
    // Waiting for I/O counts as idle. Guest time, further on in the line, is already part of user
    // time.
    return {user + nice + system + idle + waiting + interrupts + softInterrupts + stolen, idle + waiting};
}

double MachineMeter::busyPercent() const {
    const Ticks ticks = read();
    // With 1000 ticks since the start, 250 of them idle, this is 75%. It is NaN before the first
    // tick has passed.
    return 100 * (1 - (ticks.idle - atStart_.idle) / (ticks.total - atStart_.total));
}

double cpuSecondsPerStep(const std::function<void()>& step, double forSeconds) {
    const auto loop = [&](benchmark::State& state) {
        while (state.KeepRunning()) step();
    };
    // Process time includes the threads that a codec starts. The registered loop refers to `step`,
    // so it must be cleared before this function returns.
    benchmark::RegisterBenchmark("step", loop)->MeasureProcessCPUTime()->MinTime(forSeconds);
    StepCost cost;
    benchmark::RunSpecifiedBenchmarks(&cost, "step");
    benchmark::ClearRegisteredBenchmarks();
    return cost.seconds;
}

}  // namespace bench
