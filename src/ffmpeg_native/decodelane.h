#pragma once

#include <ravor/ffmpeg_native/decodethreadpool.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <functional>

/// Runs one decoder's tasks on the pool, one after the other, and counts that decoder in it. Thread-safe.
class decode_thread_pool::Lane {
public:
    explicit Lane(decode_thread_pool& pool);

    void post(std::function<void()> task);
    bool isRunningInThisThread() const { return m_strand.running_in_this_thread(); }
    /// A timer whose handlers run between the tasks. It does not keep the threads from ending.
    std::shared_ptr<boost::asio::steady_timer> makeTimer() const;

    /// Whether the decoder has a codec. Saying the same twice changes nothing.
    void setDecoding(bool decoding);
    /// The decoder is gone, and the pool may go too: a task that is still running no longer reaches it.
    void leave();

private:
    const std::shared_ptr<State> m_state;
    const boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    // Under the pool's lock.
    decode_thread_pool* m_pool;
    bool m_decoding = false;
};

constexpr unsigned decodeThreadCount(unsigned hardwareThreads) {
    return std::max(hardwareThreads * 3 / 4, 2U);
}
