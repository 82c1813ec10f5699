#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

/// The two high-priority threads of a started audio device. While one sleeps or reads in a round, the other is free
/// to deliver, so the engine's work on a block never delays the next read.
class AudioDeviceThreads {
public:
    using Job = std::function<void()>;
    /// Queues a job behind those posted before through the same kind of poster. Valid while this object lives, and
    /// inside its jobs.
    using Poster = std::function<void(Job)>;

    AudioDeviceThreads();
    ~AudioDeviceThreads();

    Poster rounds() const;
    Poster deliveries() const;

    /// Drops the jobs that have not begun and waits for those that have, other than the caller's own.
    void stop();

private:
    struct Context;

    const std::shared_ptr<Context> context_;
    std::vector<std::thread> threads_;
};
