#pragma once

#include <libloaderapi.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace compat {

/// A library of Windows that is part of compat. Its address is its module handle.
struct BuiltInModule {
    /// In lower case.
    std::string_view name;
    std::vector<std::pair<std::string_view, FARPROC>> exports;
    std::atomic<int> loads{0};

    /// Null for any other library. Case does not matter.
    static BuiltInModule* named(std::string name);
    static BuiltInModule* of(HMODULE module);

    HMODULE handle() { return reinterpret_cast<HMODULE>(this); }
    /// Null when a test keeps it from loading.
    HMODULE load();
    FARPROC find(std::string_view symbol) const;
};

}  // namespace compat
