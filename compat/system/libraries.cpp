#include <dlfcn.h>
#include <libloaderapi.h>

#include "system/builtinmodules.h"
#include "system/text.h"

using compat::BuiltInModule;

HMODULE LoadLibraryA(LPCSTR name) {
    if (auto* builtIn = BuiltInModule::named(name)) return builtIn->load();

    constexpr std::string_view kSuffix = ".dll";
    const std::string file(name);
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library && file.ends_with(kSuffix)) {
        const std::string native = "lib" + file.substr(0, file.size() - kSuffix.size()) + ".so";
        library = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return static_cast<HMODULE>(library);
}

HMODULE LoadLibraryW(LPCWSTR name) {
    return LoadLibraryA(compat::toUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (const auto* builtIn = BuiltInModule::of(module)) return builtIn->find(name);
    return module ? reinterpret_cast<FARPROC>(dlsym(module, name)) : nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (auto* builtIn = BuiltInModule::of(module)) return builtIn->loads-- > 0;
    return module && dlclose(module) == 0;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    auto* const builtIn = name ? BuiltInModule::named(compat::toUtf8(name)) : nullptr;
    return builtIn && builtIn->loads > 0 ? builtIn->handle() : nullptr;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module) {
    constexpr DWORD kSupported = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    Dl_info found{};
    *module = flags == kSupported && dladdr(address, &found) ? static_cast<HMODULE>(found.dli_fbase) : nullptr;
    return *module != nullptr;
}
