#include "utils/lmcodeccosttimemetrix.h"

#include <boost/asio/bind_executor.hpp>

namespace {

constexpr int64_t kIntervalMs = 1000;

}  // namespace

LMCodecCostTimeMetrix::LMCodecCostTimeMetrix(TimerCreator timerCreator, boost::asio::io_context::strand* strand)
    : MetrixSameTickBase(kIntervalMs), timerCreator(std::move(timerCreator)), strand(strand) {}

void LMCodecCostTimeMetrix::reset() {
    for (auto* stage : stages()) stage->reset();
    std::lock_guard lock(timerMutex);
    if (timer) timer->cancel();
}

void LMCodecCostTimeMetrix::measure(int64_t now) {
    if (total.isActive()) {
        for (auto* stage : {&send, &recv, &conv, &copy, &callback, &total}) stage->measure(now);
    }
    create.measure(now);
}

void LMCodecCostTimeMetrix::resetWindow() {
    for (auto* stage : stages()) stage->resetWindow();
}

void LMCodecCostTimeMetrix::schedule(int64_t delayMs, Task task) {
    Timer next = timerCreator();
    std::lock_guard lock(timerMutex);
    timer = std::move(next);
    if (!timer) {
        MetrixSameTickBase::stop();
        return;
    }

    resetWindow();
    timer->expires_after(std::chrono::milliseconds(delayMs));
    auto onExpiry = [task = std::move(task)](const boost::system::error_code& error) {
        if (!error) task();
    };
    if (strand) {
        timer->async_wait(boost::asio::bind_executor(*strand, std::move(onExpiry)));
    } else {
        timer->async_wait(std::move(onExpiry));
    }
}
