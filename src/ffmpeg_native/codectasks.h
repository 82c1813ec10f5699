#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

/// Keeps account of the tasks that one codec posts to its serial executor. Thread-safe.
class CodecTasks {
public:
    using Task = std::function<void()>;
    using Completion = std::shared_future<void>;

    /// `executor` queues a task to run after those queued before it.
    explicit CodecTasks(std::function<void(Task)> executor) : m_executor(std::move(executor)) {}

    /// The task holds `codec`, of which this object is a member, until it has run.
    Completion post(std::shared_ptr<void> codec, Task body);

    /// How many tasks have been posted and not yet started.
    int unfinished() const { return m_unfinished_task_cnt; }
    /// True as soon as every task posted so far has finished, false after `timeout`.
    bool waitForLast(std::chrono::milliseconds timeout) const;
    bool isIdle() const { return waitForLast({}); }

    /// Tasks that have not started yet finish without running.
    void abandon() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }

private:
    const std::function<void(Task)> m_executor;
    mutable std::mutex m_mutex;
    Completion m_last_task_future;
    std::atomic<int> m_unfinished_task_cnt{0};
    std::atomic<bool> m_abandoned{false};
};
