#include <vuder/log.h>
#include <vuder/nlock.h>
#include <vuder/utils.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <thread>
#include <vector>

#include "ffmpeg_native/decodelane.h"

namespace asio = boost::asio;

/// Shared with the threads and the lanes, which can both outlive the pool.
struct decode_thread_pool::State : std::enable_shared_from_this<State> {
    void start();
    void stop();
    void stopThreadsIfDone();
    void runThread(size_t index);

    asio::io_context ioContext;
    /// Never released. A context that runs out of work stops itself outside our lock, which could undo a new start.
    asio::executor_work_guard<asio::io_context::executor_type> workGuard{ioContext.get_executor()};

    std::recursive_mutex lock;
    bool started = false;
    int runningDecoders = 0;
    int unfinishedTasks = 0;
    std::vector<bool> threadRuns = std::vector<bool>(decodeThreadCount(std::thread::hardware_concurrency()));
};

void decode_thread_pool::State::start() {
    if (started) return;
    ioContext.restart();
    // A thread of the previous start that has not ended yet simply stays.
    for (size_t index = 0; index < threadRuns.size(); ++index) {
        if (threadRuns[index]) continue;
        std::thread([self = shared_from_this(), index] { self->runThread(index); }).detach();
        threadRuns[index] = true;
    }
    started = true;
}

void decode_thread_pool::State::stop() {
    started = false;
    stopThreadsIfDone();
}

void decode_thread_pool::State::stopThreadsIfDone() {
    if (!started && unfinishedTasks == 0) ioContext.stop();
}

void decode_thread_pool::State::runThread(size_t index) {
    QRVUtils::set_thread_name("TavrinDecoderPl_" + std::to_string(index));
    for (bool runs = true; runs;) {
        try {
            ioContext.run();
        } catch (const std::exception& error) {
            QRV_WARN("io_context for video decoder throws exception. %s", error.what());
        }
        NLock guard(lock);
        runs = !ioContext.stopped();
        threadRuns[index] = runs;
    }
    QRV_TRACE("decoder pool thread %d finished.", static_cast<int>(index));
}

decode_thread_pool::decode_thread_pool() : state(std::make_shared<State>()) {}

decode_thread_pool::~decode_thread_pool() {
    NLock guard(state->lock);
    state->stop();
}

void decode_thread_pool::make_sure_pool_start() {
    NLock guard(state->lock);
    state->start();
}

void decode_thread_pool::decoder_started() {
    NLock guard(state->lock);
    ++state->runningDecoders;
    // The frame that opens a codec may have been queued behind the last close.
    state->start();
}

void decode_thread_pool::decoder_stopped() {
    NLock guard(state->lock);
    if (state->runningDecoders > 0) --state->runningDecoders;
    if (state->runningDecoders > 0) return;
    if (!state->started) QRV_ERROR("should not happen: work_gurad for decoder pool is nullptr");
    state->stop();
}

decode_thread_pool::Lane::Lane(decode_thread_pool& pool)
    : m_state(pool.state), m_strand(asio::make_strand(m_state->ioContext)), m_pool(&pool) {}

void decode_thread_pool::Lane::post(std::function<void()> task) {
    NLock guard(m_state->lock);
    if (!m_pool) return;
    m_pool->make_sure_pool_start();

    // Counts until the task is destroyed, whether it returned or threw.
    ++m_state->unfinishedTasks;
    std::shared_ptr<void> counted(nullptr, [state = m_state](void*) {
        NLock finishing(state->lock);
        --state->unfinishedTasks;
        state->stopThreadsIfDone();
    });
    asio::post(m_strand, [counted = std::move(counted), task = std::move(task)] { task(); });
}

std::shared_ptr<asio::steady_timer> decode_thread_pool::Lane::makeTimer() const {
    return std::make_shared<asio::steady_timer>(m_strand);
}

void decode_thread_pool::Lane::setDecoding(bool decoding) {
    NLock guard(m_state->lock);
    if (!m_pool || std::exchange(m_decoding, decoding) == decoding) return;
    decoding ? m_pool->decoder_started() : m_pool->decoder_stopped();
}

void decode_thread_pool::Lane::leave() {
    NLock guard(m_state->lock);
    setDecoding(false);
    m_pool = nullptr;
    // A decoder that never saw an I-frame has started the threads without ever being counted.
    if (m_state->runningDecoders == 0) m_state->stop();
}
