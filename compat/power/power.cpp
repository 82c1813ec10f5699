#include <powrprof.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "power/systemholds.h"

namespace {

enum class Source { Mains, Battery };

constexpr DWORD kLidDoesNothing = 0;
constexpr DWORD kLidSleeps = 1;
constexpr ULONG kDwordType = 4;

struct SettingKey {
    GUID scheme;
    GUID setting;
    Source source;

    bool operator==(const SettingKey&) const = default;
};

/// Makes or ends a hold, unless it is as wanted already.
template <typename Hold, typename... Arguments>
void keep(std::optional<Hold>& hold, bool wanted, Arguments... arguments) {
    if (!wanted)
        hold.reset();
    else if (!hold)
        hold.emplace(arguments...);
}

class Power {
public:
    static Power& instance() {
        static auto* const power = new Power;
        return *power;
    }

    GUID activeScheme() {
        std::lock_guard lock(mutex_);
        return activeScheme_;
    }

    void activate(const GUID& scheme) {
        std::lock_guard lock(mutex_);
        activeScheme_ = scheme;
        applyScheme();
    }

    DWORD read(const SettingKey& key) {
        std::lock_guard lock(mutex_);
        return value(key);
    }

    void write(const SettingKey& key, DWORD newValue) {
        std::lock_guard lock(mutex_);
        value(key) = newValue;
        applyScheme();
    }

    EXECUTION_STATE setExecutionState(EXECUTION_STATE flags) {
        std::lock_guard lock(mutex_);
        if (!(flags & ES_CONTINUOUS)) return executionState_;
        keep(idleInhibitor_, (flags & ES_DISPLAY_REQUIRED) != 0, "idle");
        return std::exchange(executionState_, flags);
    }

private:
    using Setting = std::pair<SettingKey, DWORD>;

    DWORD& value(const SettingKey& key) {
        const auto found = std::ranges::find(settings_, key, &Setting::first);
        if (found != settings_.end()) return found->second;
        return settings_.emplace_back(key, key.setting == GUID_LIDCLOSE_ACTION ? kLidSleeps : 0).second;
    }

    void applyScheme() {
        keep(performanceHold_, activeScheme_ == GUID_MIN_POWER_SAVINGS);
        // An inhibitor cannot tell the mains from the battery.
        const bool ignoresLid = value({activeScheme_, GUID_LIDCLOSE_ACTION, Source::Mains}) == kLidDoesNothing &&
                                value({activeScheme_, GUID_LIDCLOSE_ACTION, Source::Battery}) == kLidDoesNothing;
        keep(lidInhibitor_, ignoresLid, "handle-lid-switch");
    }

    std::mutex mutex_;
    GUID activeScheme_ = GUID_TYPICAL_POWER_SAVINGS;
    std::vector<Setting> settings_;
    EXECUTION_STATE executionState_ = ES_CONTINUOUS;
    std::optional<compat::PerformanceHold> performanceHold_;
    std::optional<compat::Inhibitor> lidInhibitor_;
    std::optional<compat::Inhibitor> idleInhibitor_;
};

DWORD readValue(Source source, const GUID* scheme, const GUID* setting, ULONG* type, BYTE* buffer, DWORD* size) {
    if (!scheme || !setting || !buffer || !size || *size < sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    const DWORD value = Power::instance().read({*scheme, *setting, source});
    std::memcpy(buffer, &value, sizeof value);
    *size = sizeof value;
    if (type) *type = kDwordType;
    return ERROR_SUCCESS;
}

DWORD writeValue(Source source, const GUID* scheme, const GUID* setting, DWORD value) {
    if (!scheme || !setting) return ERROR_INVALID_PARAMETER;
    Power::instance().write({*scheme, *setting, source}, value);
    return ERROR_SUCCESS;
}

}  // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    return Power::instance().setExecutionState(flags);
}

HANDLE LocalFree(HANDLE memory) {
    std::free(memory);
    return nullptr;
}

DWORD PowerGetActiveScheme(HKEY /*root*/, GUID** scheme) {
    if (!scheme) return ERROR_INVALID_PARAMETER;
    *scheme = static_cast<GUID*>(std::malloc(sizeof(GUID)));
    if (!*scheme) return ERROR_NOT_ENOUGH_MEMORY;
    **scheme = Power::instance().activeScheme();
    return ERROR_SUCCESS;
}

DWORD PowerSetActiveScheme(HKEY /*root*/, const GUID* scheme) {
    if (!scheme) return ERROR_INVALID_PARAMETER;
    Power::instance().activate(*scheme);
    return ERROR_SUCCESS;
}

DWORD PowerReadACValue(HKEY /*root*/, const GUID* scheme, const GUID* /*subgroup*/, const GUID* setting, ULONG* type,
                       BYTE* buffer, DWORD* size) {
    return readValue(Source::Mains, scheme, setting, type, buffer, size);
}

DWORD PowerReadDCValue(HKEY /*root*/, const GUID* scheme, const GUID* /*subgroup*/, const GUID* setting, ULONG* type,
                       BYTE* buffer, DWORD* size) {
    return readValue(Source::Battery, scheme, setting, type, buffer, size);
}

DWORD PowerWriteACValueIndex(HKEY /*root*/, const GUID* scheme, const GUID* /*subgroup*/, const GUID* setting,
                             DWORD value) {
    return writeValue(Source::Mains, scheme, setting, value);
}

DWORD PowerWriteDCValueIndex(HKEY /*root*/, const GUID* scheme, const GUID* /*subgroup*/, const GUID* setting,
                             DWORD value) {
    return writeValue(Source::Battery, scheme, setting, value);
}
