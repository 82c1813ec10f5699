#pragma once

#include <ravor/export.h>

#include <memory>

/// The threads on which video decoders work: three quarters of the machine's, and at least two. Each decoder's tasks
/// run in order, different decoders in parallel. The first task starts the threads; they end when the last decoder has
/// closed its codec and no task is left. Thread-safe.
class RAVOR_API decode_thread_pool {
public:
    /// One decoder's place in the pool.
    class Lane;

    decode_thread_pool();
    decode_thread_pool(const decode_thread_pool&) = delete;
    decode_thread_pool& operator=(const decode_thread_pool&) = delete;

    /// Decoders call these three: before each task, on giving up their codec, and on opening one.
    virtual void make_sure_pool_start();
    virtual void decoder_stopped();
    virtual void decoder_started();
    /// Does not wait: the threads finish what is queued and end.
    virtual ~decode_thread_pool();

private:
    struct State;
    const std::shared_ptr<State> state;
};
