#pragma once

#include <vuder/export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

/// A serial queue: its tasks run one at a time, in posting order. One that blocks holds up no other queue.
class QRVQueue;

/// A delayed task. It fires whether or not its handle is kept.
class VUDER_API QRVTimer {
public:
    virtual ~QRVTimer() = default;

    /// Keeps the task from running, even when it is already due, and releases what it holds. Any thread may call it.
    /// Returns the number of waits removed: 0 when the task has started or was cancelled before, else 1.
    virtual size_t cancel() = 0;
};

/// The process's queues and timers. Every operation is thread-safe, and none runs a task before it returns, except
/// the two that serve the main queue. A task that throws is logged, and its queue goes on.
class VUDER_API QRVDispatch {
public:
    using Task = std::function<void()>;
    using Queue = std::shared_ptr<QRVQueue>;
    using Timer = std::shared_ptr<QRVTimer>;

    /// The process's one instance, which is never destroyed.
    static QRVDispatch* sharedInst();

    /// Starts no thread: queues borrow one only while they have work.
    Queue createQueue();
    /// A queue for short tasks that belong to no component.
    const Queue& defaultQueue() const;

    /// Posts the task behind those already on the queue.
    void runOnQueue(const Queue& queue, Task task);
    /// Posts the task to the queue once `delayMs` have passed on `QRVClock`.
    Timer scheduleOnQueue(const Queue& queue, Task task, int64_t delayMs);
    /// True inside a task of that queue.
    bool isOnQueue(const Queue& queue) const;
    /// True once the process is exiting: the queues start no further task, so it is no use waiting for one.
    bool isShutDown() const;

    /// The main queue has no thread: the host serves it with `runMainQueue` or `pollMainQueue`.
    void runAsyncOnMainQueue(Task task);
    Timer scheduleOnMainQueue(Task task, int64_t delayMs);

    /// Runs the main queue on the calling thread until `stopMainQueue`.
    void runMainQueue();
    /// Ends the running `runMainQueue`, or the next one when none runs.
    void stopMainQueue();
    /// Runs the tasks that are waiting on the main queue and returns their number, for a host with its own loop.
    size_t pollMainQueue();

private:
    QRVDispatch();

    struct Impl;
    Impl* const impl_;
};
