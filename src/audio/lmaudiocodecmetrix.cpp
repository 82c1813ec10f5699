/*
 * Ticks once a second to measure an audio session's bit rate and sums up the measured history in
 * kbit/s, a kbit being 1024 bits here.
 */
#include "audio/lmaudiocodecmetrix.h"

namespace {

constexpr int64_t kIntervalMs = 1000;
constexpr double kBitsPerKbit = 1024;

}  // namespace

LMAudioCodecMetrix::LMAudioCodecMetrix() : MetrixSameTickBase(kIntervalMs) {}

void LMAudioCodecMetrix::reset() {
    bitRate.reset();
    // Taking the timer out leaves null behind, so a second reset finds nothing to cancel.
    if (const auto timer = pendingTimer.exchange(nullptr)) timer->cancel();
}

void LMAudioCodecMetrix::schedule(int64_t delayMs, Task task) {
    QRVDispatch* dispatch = QRVDispatch::sharedInst();
    pendingTimer = dispatch->scheduleOnQueue(dispatch->defaultQueue(), std::move(task), delayMs);
}

QRVPublicIndicator LMAudioCodecMetrix::indicator() const {
    return QRVPublicIndicator::of(bitRate.history, kBitsPerKbit);
}
