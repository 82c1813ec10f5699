#include "ffmpeg_native/audiodevicethreads.h"

// Asio comes before <windows.h>, which would otherwise bring in the old winsock.h that Asio refuses.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/post.hpp>

#include <vuder/log.h>
#include <vuder/utils.h>
#include <windows.h>

#include <string>

namespace asio = boost::asio;

struct AudioDeviceThreads::Context {
    asio::io_context io;
    asio::io_context::strand taskStrand{io};
    asio::io_context::strand deliveryStrand{io};
    asio::executor_work_guard<asio::io_context::executor_type> workGuard{io.get_executor()};

    void run(int index) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        QRVUtils::set_thread_name("Tavrin_Audio_" + std::to_string(index));
        QRV_TRACE("thread running audio started.%d\n", static_cast<int>(GetCurrentThreadId()));
        while (!io.stopped()) {
            try {
                io.run();
            } catch (const std::exception& error) {
                QRV_WARN("io_context for audio throws exception. %s", error.what());
            }
        }
        QRV_TRACE("thread running audio return.%d\n", static_cast<int>(GetCurrentThreadId()));
    }

    Poster posterTo(asio::io_context::strand& strand) {
        return [this, &strand](Job job) {
            // A strand finishes its batch even when the context has been stopped.
            asio::post(strand, [this, job = std::move(job)] {
                if (!io.stopped()) job();
            });
        };
    }
};

AudioDeviceThreads::AudioDeviceThreads() : context_(std::make_shared<Context>()) {
    for (const int index : {0, 1}) threads_.emplace_back([context = context_, index] { context->run(index); });
}

AudioDeviceThreads::~AudioDeviceThreads() {
    stop();
    // Only the calling thread can be left. It keeps the context until its job returns.
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.detach();
    }
}

AudioDeviceThreads::Poster AudioDeviceThreads::rounds() const {
    return context_->posterTo(context_->taskStrand);
}

AudioDeviceThreads::Poster AudioDeviceThreads::deliveries() const {
    return context_->posterTo(context_->deliveryStrand);
}

void AudioDeviceThreads::stop() {
    context_->io.stop();
    for (std::thread& thread : threads_) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
}
