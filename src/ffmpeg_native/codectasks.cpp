#include "ffmpeg_native/codectasks.h"

#include <utility>

CodecTasks::Completion CodecTasks::post(std::shared_ptr<void> codec, Task body) {
    // A body that throws leaves the promise broken, which ends a wait just as well.
    auto done = std::make_shared<std::promise<void>>();
    std::lock_guard lock(m_mutex);
    m_last_task_future = done->get_future();
    ++m_unfinished_task_cnt;
    m_executor([this, codec = std::move(codec), body = std::move(body), done]() mutable {
        --m_unfinished_task_cnt;
        if (!m_abandoned) body();
        body = nullptr;  // Whoever waits expects the task's picture or frame to have been let go.
        done->set_value();
    });
    return m_last_task_future;
}

bool CodecTasks::waitForLast(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    const Completion last = m_last_task_future;
    lock.unlock();
    return !last.valid() || last.wait_for(timeout) == std::future_status::ready;
}
