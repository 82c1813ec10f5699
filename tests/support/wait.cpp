/*
 * Polls a condition every 2 ms until it holds or the deadline passes. `pumpUntil` adds a turn of
 * the main queue before each test of the condition, and `pumpFor` pumps with a condition that
 * stays false, so both rest on `waitUntil`.
 */
#include "support/wait.h"

#include <vuder/dispatch.h>

#include <thread>

namespace support {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // Checked only after the condition has failed, so even a zero deadline tests the condition
        // once.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto pumpAndTest = [&] {
        QRVDispatch::sharedInst()->pollMainQueue();
        return condition();
    };
    return waitUntil(pumpAndTest, deadline);
}

void pumpFor(std::chrono::milliseconds duration) {
    static_cast<void>(pumpUntil([] { return false; }, duration));
}

}  // namespace support
