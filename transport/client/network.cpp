#include "client/network.h"

#include <openssl/ssl.h>
#include <vuder/log.h>
#include <vuder/utils.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <thread>

namespace vuder {
namespace {

namespace asio = boost::asio;

class NetworkThread {
public:
    static NetworkThread& shared() {
        static auto* thread = new NetworkThread;
        return *thread;
    }

    void countExitDelays(int change) {
        std::lock_guard lock(mutex_);
        exitDelays_ += change;
        delaysChanged_.notify_all();
    }

    asio::io_context context;

private:
    NetworkThread() {
        // Exit handlers run last first, so this order stops the thread before OpenSSL cleans up.
        OPENSSL_init_ssl(0, nullptr);
        std::atexit([] { shared().stop(); });
    }

    void run() {
        QRVUtils::set_thread_name("vuder-net");
        const auto keepRunning = asio::make_work_guard(context);
        while (!context.stopped()) {
            try {
                context.run();
            } catch (const std::exception& error) {
                QRV_ERROR("network task threw an exception: %s", error.what());
            }
        }
    }

    void stop() {
        std::unique_lock lock(mutex_);
        delaysChanged_.wait_for(lock, std::chrono::seconds(3), [this] { return exitDelays_ == 0; });
        lock.unlock();
        context.stop();
        thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable delaysChanged_;
    int exitDelays_ = 0;
    std::thread thread_{&NetworkThread::run, this};
};

}  // namespace

asio::io_context& networkContext() {
    return NetworkThread::shared().context;
}

void runOnNetwork(std::function<void()> task) {
    asio::post(networkContext(), std::move(task));
}

bool isOnNetwork() {
    return networkContext().get_executor().running_in_this_thread();
}

std::shared_ptr<void> delayExit() {
    NetworkThread::shared().countExitDelays(1);
    return {&NetworkThread::shared(), [](NetworkThread* thread) { thread->countExitDelays(-1); }};
}

}  // namespace vuder
