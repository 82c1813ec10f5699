#include <ravor/utils/lmabstractmetrix.h>

#include <exception>

#include "utils/logformat.h"

void MetrixSameTickBase::stop() {
    stopped = true;
    ++run;
    firstTick = 0;
}

void MetrixSameTickBase::start() {
    if (!stopped) return;
    // A value that raced `stop` may have claimed the first tick. That is undone before the next value can claim it.
    ++run;
    firstTick = 0;
    stopped = false;
}

void MetrixSameTickBase::onValueAdd() {
    if (stopped || firstTick != 0) return;

    const uint32_t ofRun = run;
    const int64_t now = currentTimeMs();
    if (int64_t expected = 0; !firstTick.compare_exchange_strong(expected, now)) {
        QRV_TRACE("exp is %lld", lld(expected));
        return;
    }
    lastTickMs = now;
    try {
        scheduleTick(ofRun);
    } catch (const std::exception& error) {
        QRV_ERROR("should not happen. %s", error.what());
    }
}

void MetrixSameTickBase::measureTask() {
    const uint32_t ofRun = run;
    if (stopped || firstTick == 0) return;

    try {
        const int64_t now = currentTimeMs();
        measure(now);
        lastTickMs = now;
        if (measureCallback) measureCallback(this);
    } catch (const std::exception& error) {
        QRV_ERROR("should not throw exception in measure. %s", error.what());
    }
    scheduleTick(ofRun);
}

void MetrixSameTickBase::scheduleTick(uint32_t ofRun) {
    schedule(intervalMs, [weak = std::weak_ptr(shared_from_this()), ofRun] {
        if (const auto group = weak.lock(); group && group->run == ofRun) group->measureTask();
    });
}
