/*
 * Names threads and turns bytes into lowercase hex digits.
 */
#include <pthread.h>
#include <vuder/utils.h>

#include <cstdint>
#include <span>

bool QRVUtils::set_thread_name(const std::string& name, std::thread* thread) {
    constexpr size_t kLongestName = 15;
    const pthread_t handle = thread ? thread->native_handle() : pthread_self();
    // Linux refuses a name above 15 characters plus the terminating null instead of cutting it.
    return pthread_setname_np(handle, name.substr(0, kLongestName).c_str()) == 0;
}

std::string QRVCommonUtil::bin_to_hex_shared(const void* bytes, size_t count) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (const uint8_t byte : std::span(static_cast<const uint8_t*>(bytes), count)) {
        // High half first: 0x4f becomes "4f".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}
