#pragma once

#include <vuder/export.h>

#include <string>
#include <vector>

/// What this machine is, for call reports, and how busy it is.
class VUDER_API QRVDeviceInfo {
public:
    static QRVDeviceInfo* sharedInst();

    virtual ~QRVDeviceInfo() = default;

    /// The operating system's name.
    virtual std::string platform() const;
    /// The numbers of the system's version, most significant first.
    virtual std::vector<std::string> systemVersion() const;
    /// The processor architecture.
    virtual std::string phoneVersion() const;
    /// The machine's product name.
    virtual std::string phoneName() const;
    /// The host program's name; it has no way to state a version.
    virtual std::string appVersion() const;
    virtual std::string sdkVersion() const;

    /// The load of all cores in percent, read anew at most once a second.
    float cached_total_cpu_usage() const;
    int cpu_core_number() const;

    /// Replaces the reading of `cached_total_cpu_usage`, for tests; null restores the system's.
    static void setCpuUsageSource(float (*source)());
};
