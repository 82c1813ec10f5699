#include "system/builtinmodules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "direct3d/emulation.h"
#include "direct3d/entrypoints.h"

namespace compat {
namespace {

#define EXPORT(function) \
    { #function, reinterpret_cast < FARPROC>(d3d::function) }

auto& modules() {
    static auto* const table = new std::array<BuiltInModule, 3>{{
        {"d3d11.dll", {EXPORT(D3D11CreateDevice)}},
        {"d3d9.dll", {EXPORT(Direct3DCreate9), EXPORT(Direct3DCreate9Ex)}},
        {"dxva2.dll", {EXPORT(DXVA2CreateDirect3DDeviceManager9), EXPORT(DXVAHD_CreateDevice)}},
    }};
    return *table;
}

}  // namespace

BuiltInModule* BuiltInModule::named(std::string name) {
    for (char& letter : name) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const auto found = std::ranges::find(modules(), name, &BuiltInModule::name);
    return found == modules().end() ? nullptr : &*found;
}

BuiltInModule* BuiltInModule::of(HMODULE module) {
    const auto found = std::ranges::find(modules(), module, &BuiltInModule::handle);
    return found == modules().end() ? nullptr : &*found;
}

HMODULE BuiltInModule::load() {
    if (FAILED(d3d::injectedResult(name))) return nullptr;
    ++loads;
    return handle();
}

FARPROC BuiltInModule::find(std::string_view symbol) const {
    const auto found = std::ranges::find_if(exports, [&](const auto& entry) { return entry.first == symbol; });
    return found == exports.end() ? nullptr : found->second;
}

}  // namespace compat
