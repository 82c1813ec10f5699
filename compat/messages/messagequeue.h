#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace compat {

/// What waits for one thread to pump.
class MessageQueue {
public:
    using Delivery = std::function<void()>;

    static const std::shared_ptr<MessageQueue>& ofThisThread();

    /// Any thread may send. A thread that never pumps keeps only the newest deliveries.
    void send(Delivery delivery);
    /// Runs the oldest delivery. False when there is none and `wait` is not set.
    bool deliverOne(bool wait);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Delivery> deliveries_;
};

}  // namespace compat
