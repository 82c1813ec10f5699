#pragma once

#include <vuder/export.h>

#include <cstddef>
#include <string>
#include <thread>

class VUDER_API QRVUtils {
public:
    /// Names a thread, or the calling one for null. The name is cut to what the system allows.
    static bool set_thread_name(const std::string& name, std::thread* thread = nullptr);
};

class VUDER_API QRVCommonUtil {
public:
    /// Two lowercase hexadecimal digits a byte.
    static std::string bin_to_hex_shared(const void* bytes, size_t count);
};
