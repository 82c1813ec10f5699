#include "messages/messagequeue.h"

#include <windows.h>

#include <optional>

namespace compat {

const std::shared_ptr<MessageQueue>& MessageQueue::ofThisThread() {
    thread_local const auto queue = std::make_shared<MessageQueue>();
    return queue;
}

void MessageQueue::send(Delivery delivery) {
    constexpr size_t kMostWaiting = 10000;
    std::lock_guard lock(mutex_);
    if (deliveries_.size() == kMostWaiting) deliveries_.pop_front();
    deliveries_.push_back(std::move(delivery));
    arrived_.notify_one();
}

bool MessageQueue::deliverOne(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) arrived_.wait(lock, [this] { return !deliveries_.empty(); });
    if (deliveries_.empty()) return false;
    const Delivery delivery = std::move(deliveries_.front());
    deliveries_.pop_front();
    lock.unlock();
    delivery();
    return true;
}

}  // namespace compat

namespace {

thread_local std::optional<int> pendingQuit;

}  // namespace

BOOL PeekMessageW(MSG* message, HWND /*window*/, UINT /*first*/, UINT /*last*/, UINT remove) {
    while (compat::MessageQueue::ofThisThread()->deliverOne(false)) {
    }
    if (!pendingQuit) return FALSE;
    *message = {nullptr, WM_QUIT, static_cast<WPARAM>(*pendingQuit), 0};
    if (remove & PM_REMOVE) pendingQuit.reset();
    return TRUE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last) {
    while (!PeekMessageW(message, window, first, last, PM_REMOVE))
        compat::MessageQueue::ofThisThread()->deliverOne(true);
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    pendingQuit = exitCode;
}
