#include <dlfcn.h>
#include <libloaderapi.h>

#include "system/text.h"

HMODULE LoadLibraryA(LPCSTR name) {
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
    return module ? reinterpret_cast<FARPROC>(dlsym(module, name)) : nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    return module && dlclose(module) == 0;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module) {
    constexpr DWORD kSupported = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    Dl_info found{};
    *module = flags == kSupported && dladdr(address, &found) ? static_cast<HMODULE>(found.dli_fbase) : nullptr;
    return *module != nullptr;
}
