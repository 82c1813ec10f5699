#include <vuder/dispatch.h>
#include <vuder/guarded.h>
#include <vuder/log.h>
#include <vuder/utils.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cstdlib>
#include <optional>
#include <thread>

#include "runtime/alarmclock.h"
#include "runtime/threadqueue.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Task = QRVDispatch::Task;

class QRVQueue {
public:
    explicit QRVQueue(asio::io_context& context) : strand(context.get_executor()) {}
    explicit QRVQueue(std::shared_ptr<asio::io_context> own)
        : ownContext(std::move(own)), keepOwnRunning(ownContext->get_executor()), strand(ownContext->get_executor()) {}

    /// Set only for a queue with a thread of its own.
    const std::shared_ptr<asio::io_context> ownContext;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepOwnRunning;

    asio::strand<asio::io_context::executor_type> strand;
    std::atomic<size_t> waiting{0};
};

namespace {

/// Takes the task by value, so that what it holds is released before its queue counts as idle.
void runLogged(Task task) {
    try {
        task();
    } catch (const std::exception& error) {
        QRV_ERROR("task threw an exception: %s", error.what());
    } catch (const char* text) {
        QRV_ERROR("task threw an exception: %s", text);
    } catch (...) {
        QRV_ERROR("task threw an exception of an unknown type");
    }
}

thread_local bool insideGuestTask = false;

/// Keeps as many threads as there are queues with work, which is why no queue can hold up another.
class WorkerPool {
public:
    asio::io_context& context() { return context_; }

    void queueBecameBusy() {
        std::lock_guard lock(mutex_);
        if (++busyQueues_ <= threads_ || context_.stopped()) return;
        ++threads_;
        std::thread(&WorkerPool::work, this).detach();
    }

    void queueBecameIdle() {
        std::lock_guard lock(mutex_);
        --busyQueues_;
    }

    /// Runs a task on the caller's thread, which is none of the pool's, so that `shutDown` covers it too.
    void runAsGuest(Task task) {
        std::unique_lock lock(mutex_);
        if (context_.stopped()) return;
        ++guests_;
        lock.unlock();
        insideGuestTask = true;
        runLogged(std::move(task));
        insideGuestTask = false;
        lock.lock();
        --guests_;
        threadEnded_.notify_all();
    }

    /// Starts no further task and gives those that run a moment to end.
    void shutDown() {
        std::unique_lock lock(mutex_);
        context_.stop();
        const size_t own = context_.get_executor().running_in_this_thread() || insideGuestTask ? 1 : 0;
        threadEnded_.wait_for(lock, 2s, [&] { return threads_ + guests_ <= own; });
    }

private:
    void work() {
        constexpr auto kIdleLife = 5s;
        QRVUtils::set_thread_name("vuder-queue");
        while (context_.run_one_for(kIdleLife) > 0 || !retire()) {
        }
    }

    bool retire() {
        std::lock_guard lock(mutex_);
        if (threads_ <= busyQueues_ && !context_.stopped()) return false;
        --threads_;
        threadEnded_.notify_all();
        return true;
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_{context_.get_executor()};
    std::mutex mutex_;
    std::condition_variable threadEnded_;
    size_t threads_ = 0;
    size_t guests_ = 0;
    size_t busyQueues_ = 0;
};

/// Whoever takes the task out, the queue or `cancel`, decides whether it runs.
class DelayedTask : public QRVTimer {
public:
    DelayedTask(Task task, vuder::AlarmClock::Key alarm) : task_(std::move(task)), alarm_(alarm) {}

    static QRVDispatch::Timer start(Task task, int64_t delayMs, std::function<void(Task)> post) {
        auto& clock = vuder::AlarmClock::shared();
        auto timer = std::make_shared<DelayedTask>(std::move(task), clock.makeKey(std::chrono::milliseconds(delayMs)));
        auto ring = [timer, post = std::move(post)] { post([timer] { timer->fire(); }); };
        // What is due already need not wake the clock's thread on its way.
        if (delayMs <= 0)
            ring();
        else
            clock.set(timer->alarm_, std::move(ring));
        return timer;
    }

    size_t cancel() override {
        vuder::AlarmClock::shared().clear(alarm_);
        return task_.exchange(nullptr) ? 1 : 0;
    }

private:
    void fire() {
        if (const Task task = task_.exchange(nullptr)) task();
    }

    QRVGuarded<Task> task_;
    const vuder::AlarmClock::Key alarm_;
};

}  // namespace

struct QRVDispatch::Impl {
    WorkerPool pool;
    const Queue defaultQueue = std::make_shared<QRVQueue>(pool.context());

    asio::io_context main;
    asio::executor_work_guard<asio::io_context::executor_type> keepMainRunning{main.get_executor()};
    std::atomic<size_t> waitingOnMain{0};
    std::atomic<bool> stopMain{false};
};

QRVDispatch::QRVDispatch() : impl_(new Impl) {
    // Tasks must not run on into the destruction of the process's static objects.
    std::atexit([] { sharedInst()->impl_->pool.shutDown(); });
}

QRVDispatch* QRVDispatch::sharedInst() {
    static auto* dispatch = new QRVDispatch;
    return dispatch;
}

QRVDispatch::Queue QRVDispatch::createQueue() {
    return std::make_shared<QRVQueue>(impl_->pool.context());
}

QRVDispatch::Queue vuder::createThreadQueue(const std::string& name) {
    const auto context = std::make_shared<asio::io_context>();
    auto queue = std::make_shared<QRVQueue>(context);
    std::thread([context, name] {
        QRVUtils::set_thread_name(name);
        context->run();
    }).detach();
    return queue;
}

const QRVDispatch::Queue& QRVDispatch::defaultQueue() const {
    return impl_->defaultQueue;
}

void QRVDispatch::runOnQueue(const Queue& queue, Task task) {
    // The task may free the object that `queue` refers into as soon as it is posted.
    const Queue target = queue;  // NOLINT(performance-unnecessary-copy-initialization)
    if (target->ownContext) {
        asio::post(target->strand,
                   [this, task = std::move(task)]() mutable { impl_->pool.runAsGuest(std::move(task)); });
        return;
    }
    if (target->waiting++ == 0) impl_->pool.queueBecameBusy();
    asio::post(target->strand, [this, target, task = std::move(task)]() mutable {
        runLogged(std::move(task));
        if (--target->waiting == 0) impl_->pool.queueBecameIdle();
    });
}

QRVDispatch::Timer QRVDispatch::scheduleOnQueue(const Queue& queue, Task task, int64_t delayMs) {
    return DelayedTask::start(std::move(task), delayMs, [this, queue](Task due) { runOnQueue(queue, std::move(due)); });
}

bool QRVDispatch::isOnQueue(const Queue& queue) const {
    return queue && queue->strand.running_in_this_thread();
}

bool QRVDispatch::isShutDown() const {
    return impl_->pool.context().stopped();
}

void QRVDispatch::runAsyncOnMainQueue(Task task) {
    ++impl_->waitingOnMain;
    asio::post(impl_->main, [this, task = std::move(task)]() mutable {
        --impl_->waitingOnMain;
        runLogged(std::move(task));
    });
}

QRVDispatch::Timer QRVDispatch::scheduleOnMainQueue(Task task, int64_t delayMs) {
    return DelayedTask::start(std::move(task), delayMs, [this](Task due) { runAsyncOnMainQueue(std::move(due)); });
}

void QRVDispatch::runMainQueue() {
    while (!impl_->stopMain.exchange(false)) impl_->main.run_one();
}

void QRVDispatch::stopMainQueue() {
    impl_->stopMain = true;
    runAsyncOnMainQueue([] {});  // Wakes the loop.
}

size_t QRVDispatch::pollMainQueue() {
    // Only what waits now: tasks that keep arriving must not starve the host's own loop.
    const size_t waiting = impl_->waitingOnMain;
    size_t ran = 0;
    while (ran < waiting && impl_->main.poll_one() > 0) ++ran;
    return ran;
}
