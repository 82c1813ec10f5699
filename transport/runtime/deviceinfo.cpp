/*
 * Describes the machine from `uname`, files of the Linux kernel and the running program's name.
 * The processor load is measured as the difference between two readings of the tick counters, and
 * one shared meter caches it for a second. A replacement source, when set, is asked instead of the
 * meter.
 */
#include <sys/utsname.h>
#include <vuder/clock.h>
#include <vuder/deviceinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

namespace {

std::atomic<float (*)()> cpuUsageSource{nullptr};

utsname systemNames() {
    utsname names{};
    uname(&names);
    return names;
}

/// The kernel's clock ticks of all cores since boot.
struct CpuTicks {
    int64_t total = 0;
    int64_t idle = 0;
};

// Reads the first line of the file, which sums up all cores, after skipping its label. Waiting for
// input or output counts as idle. If the file can't be read, all ticks stay 0.
CpuTicks readCpuTicks() {
    std::ifstream file("/proc/stat");
    std::string label;
    std::array<int64_t, 8> ticks{};  // user, nice, system, idle, iowait, irq, softirq, steal
    file >> label;
    for (auto& value : ticks) file >> value;
    return {std::accumulate(ticks.begin(), ticks.end(), int64_t{0}), ticks[3] + ticks[4]};
}

/// The load between two readings; the first reading covers the time since boot.
class CpuMeter {
public:
    float usage() {
        constexpr int64_t kRefreshMs = 1000;
        std::lock_guard lock(mutex_);
        // Uses the steady clock, so setting the system time can't stall the refresh. The first
        // call takes a reading, as `nextReadingMs_` starts at 0.
        if (const int64_t now = steadyTimeMs(); now >= nextReadingMs_) {
            nextReadingMs_ = now + kRefreshMs;
            const CpuTicks ticks = readCpuTicks();
            // Without new ticks the last usage stays, which also avoids dividing by zero. With 400
            // more ticks in total, 300 of them idle, the usage is 25.
            if (const auto total = static_cast<float>(ticks.total - last_.total); total > 0) {
                usage_ = std::clamp(100 * (1 - static_cast<float>(ticks.idle - last_.idle) / total), 0.0F, 100.0F);
                last_ = ticks;
            }
        }
        return usage_;
    }

private:
    std::mutex mutex_;
    CpuTicks last_;
    int64_t nextReadingMs_ = 0;
    float usage_ = 0;
};

}  // namespace

QRVDeviceInfo* QRVDeviceInfo::sharedInst() {
    static auto* info = new QRVDeviceInfo;
    return info;
}

std::string QRVDeviceInfo::platform() const {
    return systemNames().sysname;
}

std::vector<std::string> QRVDeviceInfo::systemVersion() const {
    const std::string release = systemNames().release;
    // Cuts the release at the first character that is neither digit nor dot: "6.8.0-45-generic"
    // becomes "6.8.0" and then the parts 6, 8 and 0.
    std::istringstream numbers(release.substr(0, release.find_first_not_of("0123456789.")));
    std::vector<std::string> parts;
    for (std::string part; std::getline(numbers, part, '.');) parts.push_back(part);
    return parts;
}

std::string QRVDeviceInfo::phoneVersion() const {
    return systemNames().machine;
}

std::string QRVDeviceInfo::phoneName() const {
    std::string name;
    std::getline(std::ifstream("/sys/class/dmi/id/product_name"), name);
    return name.empty() ? "unknown" : name;
}

std::string QRVDeviceInfo::appVersion() const {
    return program_invocation_short_name;
}

std::string QRVDeviceInfo::sdkVersion() const {
    return VUDER_VERSION;
}

float QRVDeviceInfo::cached_total_cpu_usage() const {
    static auto* meter = new CpuMeter;
    // Loaded once, so a source that is reset to null between the test and the call does no harm.
    const auto source = cpuUsageSource.load();
    return source ? source() : meter->usage();
}

int QRVDeviceInfo::cpu_core_number() const {
    // `hardware_concurrency` may return 0 when the number is unknown, so the answer is at least 1.
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

void QRVDeviceInfo::setCpuUsageSource(float (*source)()) {
    cpuUsageSource = source;
}
