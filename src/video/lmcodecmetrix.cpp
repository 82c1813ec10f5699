/*
 * Passes resets and measurements on to the six rates of a session and keeps the timer of the next
 * tick, so that a reset can cancel it. Two helpers turn histories and formats into text.
 */
#include "video/lmcodecmetrix.h"

#include <cstdio>

namespace {
constexpr int64_t kIntervalMs = 1000;
}

LMCodecMetrix::LMCodecMetrix() : MetrixSameTickBase(kIntervalMs) {}

void LMCodecMetrix::reset() {
    for (auto* item : items()) item->reset();
    // The exchange empties the field first, so a second reset finds null and cancels nothing.
    if (const auto tick = pendingTick.exchange(nullptr)) tick->cancel();
}

void LMCodecMetrix::measure(int64_t now) {
    for (auto* item : items()) item->measure(now);
}

void LMCodecMetrix::schedule(int64_t delayMs, Task task) {
    auto* dispatch = QRVDispatch::sharedInst();
    pendingTick = dispatch->scheduleOnQueue(dispatch->defaultQueue(), std::move(task), delayMs);
}

namespace video {

std::string historyText(const MetrixItemWithHistroy<int>& item) {
    // Longer text would be cut at 79 characters.
    char text[80];
    std::snprintf(text, sizeof text, "%d,%d,%.1f,%.1f", item.historyMin(), item.historyMax(), item.historyAverage(),
                  item.historyMedian());
    return text;
}

std::string formatText(const std::shared_ptr<QRVVideoFormat>& format) {
    const QRVVideoFormat shown = format ? *format : QRVVideoFormat{.codec = -1, .size = {-1, -1}};
    return std::to_string(shown.size.width) + '*' + std::to_string(shown.size.height) + " in " +
           std::to_string(shown.codec);
}

}  // namespace video
