#include "video/powerplan.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <powrprof.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

/// The mains and the battery each have their own value of a setting.
struct PowerSource {
    decltype(&PowerReadACValue) read;
    decltype(&PowerWriteACValueIndex) write;
};

/// A value in the High performance scheme.
struct PowerValue {
    PowerSource source;
    const GUID* subgroup;
    const GUID* setting;
    DWORD value;

    bool write() const {
        return source.write(nullptr, &GUID_MIN_POWER_SAVINGS, subgroup, setting, value) == ERROR_SUCCESS;
    }

    /// The same setting with the value that it has now.
    std::optional<PowerValue> current() const {
        PowerValue found = *this;
        DWORD size = sizeof found.value;
        const DWORD result = source.read(nullptr, &GUID_MIN_POWER_SAVINGS, subgroup, setting, nullptr,
                                         reinterpret_cast<BYTE*>(&found.value), &size);
        return result == ERROR_SUCCESS ? std::optional(found) : std::nullopt;
    }
};

constexpr DWORD kFullSpeedPercent = 100;
constexpr DWORD kLidDoesNothing = 0;

std::vector<PowerValue> valuesForCall() {
    const PowerSource battery{PowerReadDCValue, PowerWriteDCValueIndex};
    const PowerSource mains{PowerReadACValue, PowerWriteACValueIndex};
    return {
        {battery, &GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MINIMUM, kFullSpeedPercent},
        {mains, &GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MINIMUM, kFullSpeedPercent},
        {battery, &GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MAXIMUM, kFullSpeedPercent},
        {mains, &GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MAXIMUM, kFullSpeedPercent},
        {battery, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, kLidDoesNothing},
        {mains, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, kLidDoesNothing},
    };
}

struct UserSettings {
    GUID scheme;
    std::vector<PowerValue> overwritten;
};

std::optional<GUID> activeScheme() {
    GUID* scheme = nullptr;
    if (PowerGetActiveScheme(nullptr, &scheme) != ERROR_SUCCESS) return std::nullopt;
    const GUID copy = *scheme;
    LocalFree(scheme);
    return copy;
}

/// Nothing when the system refused, and so nothing was changed.
std::optional<UserSettings> raisePlan() {
    const std::optional<GUID> scheme = activeScheme();
    if (!scheme || PowerSetActiveScheme(nullptr, &GUID_MIN_POWER_SAVINGS) != ERROR_SUCCESS) return std::nullopt;

    UserSettings settings{*scheme};
    for (const PowerValue& wanted : valuesForCall()) {
        // A value that cannot be read could not be put back, so it is left alone.
        const std::optional<PowerValue> old = wanted.current();
        if (old && wanted.write()) settings.overwritten.push_back(*old);
    }
    return settings;
}

bool restore(const UserSettings& settings) {
    for (const PowerValue& old : settings.overwritten) old.write();
    return PowerSetActiveScheme(nullptr, &settings.scheme) == ERROR_SUCCESS;
}

struct PowerState {
    std::mutex mutex;
    std::optional<UserSettings> userSettings;
    bool displayAwake = false;
};

PowerState& powerState() {
    static auto* const state = new PowerState;
    return *state;
}

}  // namespace

bool setHighPerformancePowerPlan(bool on) {
    PowerState& state = powerState();
    std::lock_guard lock(state.mutex);
    if (on == state.userSettings.has_value()) return true;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the plan is raised, or the line above would have returned.
    if (!on) return restore(*std::exchange(state.userSettings, std::nullopt));
    state.userSettings = raisePlan();
    return state.userSettings.has_value();
}

bool keepDisplayAwake(bool on) {
    PowerState& state = powerState();
    std::lock_guard lock(state.mutex);
    if (on == state.displayAwake) return true;
    const bool done = SetThreadExecutionState(on ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED : ES_CONTINUOUS) != 0;
    if (on && !done) return false;
    state.displayAwake = on;
    return true;
}
