// The encoder's thread: its life, the tasks that wait for it, and what happens when it hangs.

#include <vuder/log.h>
#include <vuder/utils.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "ffmpeg_native/ffmpegvideoencoder.h"
#include "utils/lmcodeccosttimemetrix.h"
#include "utils/logformat.h"

using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

constexpr uint64_t kHangMs = 2000;
constexpr int kMaxTasksForSetting = 5;
constexpr int kMaxTasksForInvalidation = 3;
constexpr int kMaxFlushErrors = 5;
constexpr int kAllFrames = -1;

// run() returns once the context is stopped or out of work, and either leaves it stopped, which
// ends the loop. An exception from a task leaves it unstopped, so run() is entered again and the
// tasks still queued get their turn.
void runTasks(asio::io_context& context) {
    while (!context.stopped()) {
        try {
            context.run();
        } catch (const std::exception& error) {
            QRV_WARN("io_context for video encoder throws exception. %s", error.what());
        }
    }
}

}  // namespace

// The encoder owns itself through m_self, so the raw pointer returned here stays good until
// destroy() gives that reference up. The callback holds only a weak pointer; a shared one would
// form a cycle through m_cost_metrix.
QRVVideoEncoderImpl* FFmpegVideoEncoderImpl::create(QRVVideoEncoder* owner) {
    std::shared_ptr<FFmpegVideoEncoderImpl> encoder(new FFmpegVideoEncoderImpl(owner));
    encoder->m_self = encoder;
    encoder->m_cost_metrix->measureCallback = [weak = encoder->weak_from_this()](MetrixSameTickBase*) {
        if (const auto self = weak.lock()) self->reportCosts();
    };
    return encoder.get();
}

// The later members copy m_io_context, so it has to be declared ahead of them in the class.
// Sharing the context lets a detached thread go on using it after the encoder is gone.
FFmpegVideoEncoderImpl::FFmpegVideoEncoderImpl(QRVVideoEncoder* owner)
    : m_owner(owner),
      m_io_context(std::make_shared<asio::io_context>()),
      m_work_guard(
          std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(m_io_context->get_executor())),
      m_tasks([context = m_io_context](CodecTasks::Task task) { asio::post(*context, std::move(task)); }),
      // The ticks end with the work guard, or they would keep the thread running.
      m_cost_metrix(std::make_shared<LMCodecCostTimeMetrix>(
          [context = m_io_context, guard = std::weak_ptr<void>(m_work_guard)] {
              return guard.expired() ? nullptr : std::make_shared<asio::steady_timer>(*context);
          },
          nullptr)) {}

FFmpegVideoEncoderImpl::~FFmpegVideoEncoderImpl() = default;

void FFmpegVideoEncoderImpl::destroy() {
    // This local reference keeps the object alive to the end of the function, although m_self is
    // now empty.
    const auto self = std::move(m_self);
    m_cost_metrix->stop();
    // From here run() may return as soon as nothing is queued, which is how a detached thread
    // comes to its end.
    m_work_guard.reset();

    // On the encoder's own thread the wait is left out: the running task cannot finish before this
    // returns, and a thread cannot join itself. That case therefore ends in detach() too.
    const bool finished = !isOnEncoderThread() && awaitLastTask();
    m_tasks.abandon();
    logCostHistory();
    m_cost_metrix->reset();
    m_owner.detach();

    if (!m_thread.joinable()) return;
    if (finished) {
        // Handlers still queued are dropped, so the join waits at most for the one that is
        // running.
        m_io_context->stop();
        m_thread.join();
    } else {
        m_thread.detach();  // Its last task frees the codec.
    }
}

// Waits up to 1 s, then abandons the tasks and waits up to 3 s more. Abandoning is what makes a
// long flush break off, since flushInThread() checks for it between packets.
bool FFmpegVideoEncoderImpl::awaitLastTask() {
    if (m_tasks.waitForLast(1s)) return true;
    QRV_ERROR("too long to wait Video Encoder last task to finish. %p.%p\n", this, m_owner.address());
    m_tasks.abandon();
    if (m_tasks.waitForLast(3s)) return true;
    QRV_ERROR("HANG... Too long to wait Video Encoder last task to finish.%p.%p\n", this, m_owner.address());
    return false;
}

// The finish time is set only after the body has returned, and isHanging() measures from it. A
// body that throws leaves the earlier time in place.
CodecTasks::Completion FFmpegVideoEncoderImpl::postTask(CodecTasks::Task body) {
    startThreadIfNeed();
    return m_tasks.post(shared_from_this(), [this, body = std::move(body)] {
        body();
        m_last_task_finish_ms = currentTimeMs();
    });
}

void FFmpegVideoEncoderImpl::startThreadIfNeed() {
    // Several threads may post the first task at once, yet only one thread is started. It copies
    // all it needs and uses the two addresses only for the log, as it can outlive the encoder.
    std::call_once(m_thread_started, [this] {
        m_thread = std::thread([context = m_io_context, name = std::string("TavrinEncoder_") + streamName(),
                                encoder = static_cast<const void*>(this), wrapper = m_owner.address()] {
            QRVUtils::set_thread_name(name);
            QRV_TRACE("video encoder thread started:%p,%p", encoder, wrapper);
            runTasks(*context);
            QRV_TRACE("video encoder thread stopped");
        });
    });
}

bool FFmpegVideoEncoderImpl::isOnEncoderThread() const {
    return m_io_context->get_executor().running_in_this_thread();
}

// A hang needs both a long queue and a long silence. With a limit of 5, six unfinished tasks and
// 2001 ms since the last finish count as one; five tasks, or 2000 ms, do not. Before the first
// task has finished there is no time to measure from, so the answer is false.
bool FFmpegVideoEncoderImpl::isHanging(int maxWaitingTasks, const char* consequence) const {
    const int waiting = m_tasks.unfinished();
    const int64_t lastFinish = m_last_task_finish_ms;
    if (waiting <= maxWaitingTasks || lastFinish <= 0) return false;
    if (static_cast<uint64_t>(currentTimeMs() - lastFinish) <= kHangMs) return false;

    QRV_ERROR("Task hangs!!! Unfinished task cnt: %d, last task finish:%lld for user %lld. %s", waiting,
              lld(lastFinish), m_owner.uid(), consequence);
    return true;
}

bool FFmpegVideoEncoderImpl::skipsSettingAsHanging() const {
    return isHanging(kMaxTasksForSetting, "skip this config function.");
}

void FFmpegVideoEncoderImpl::invalidEncodeConfig() {
    if (!mayHaveCodec()) return;
    if (m_open && isHanging(kMaxTasksForInvalidation, "Force invalid encoder in new thread.")) {
        // A posted task would wait behind the one that is stuck, so a new thread does the work. It
        // holds a shared pointer because nobody joins it.
        std::thread([self = shared_from_this()] { self->invalidEncoder(); }).detach();
    } else {
        postTask([this] { invalidEncoder(); });
    }
}

void FFmpegVideoEncoderImpl::setStopped(bool stopped) {
    m_stopped = stopped;
    stopped ? m_cost_metrix->stop() : m_cost_metrix->start();
}

// Blocks the caller until the encoder is drained and invalidated, but for no more than 1 + 3 + 26
// = 30 s. After that it returns and the task goes on by itself, which is why the task copies its
// arguments.
void FFmpegVideoEncoderImpl::flush(int32_t intervalMs, int32_t maxFrames) {
    if (!mayHaveCodec()) return;
    const CodecTasks::Completion flushed = postTask([=, this] {
        if (!m_open) return;
        setStopped(true);
        const int count = flushInThread(intervalMs, maxFrames);
        QRV_TRACE("encoder %lld %s flushed %d frames. %p,%p", m_owner.uid(), streamName(), count, this,
                  m_owner.address());
        invalidEncoder();
    });

    const void* wrapper = m_owner.address();
    if (isOnEncoderThread()) {
        // Called by the delegate: the task can only run once this has returned.
        QRV_ERROR("Video Encoder flush task is invalid.%p.%p\n", this, wrapper);
        return;
    }
    const auto finishesWithin = [&](auto timeout) { return flushed.wait_for(timeout) == std::future_status::ready; };
    if (finishesWithin(1s)) return;
    QRV_ERROR("Too long to wait Video Encoder flush task to finish.%p.%p\n", this, wrapper);
    if (finishesWithin(3s)) return;
    QRV_ERROR("Hang.... Too long to wait Video Encoder flush task to finish.%p.%p\n", this, wrapper);
    if (finishesWithin(26s)) return;
    QRV_ERROR("!!!Hang.... Too long to wait Video Encoder flush task to finish!!! %p.%p\n", this, wrapper);
}

// The null frame puts the codec into draining mode; AVERROR_EOF at that point means that it is
// draining already or that there is no context. The lock covers only this step and each single
// receive, so it is not held during the sleeps.
int FFmpegVideoEncoderImpl::flushInThread(int intervalMs, int maxFrames) {
    {
        NLock lock(m_codec_lock);
        m_output_file.close();
        const int ret = m_codec_ctx ? avcodec_send_frame(m_codec_ctx.get(), nullptr) : AVERROR_EOF;
        if (ret < 0 && ret != AVERROR_EOF) {
            QRV_WARN("Error flush the encoder. ret:%d, uid:%lld. %s\n", ret, m_owner.uid(),
                     ffmpegErrorText(ret).c_str());
        }
    }

    int drained = 0;
    int errors = 0;
    const auto wantsMore = [&] {
        // A maxFrames of 0 drains nothing, and kAllFrames sets no limit.
        return (maxFrames == kAllFrames || drained < maxFrames) && errors < kMaxFlushErrors && !m_tasks.isAbandoned();
    };
    while (wantsMore()) {
        // Taken before the work, so the interval includes it: with 40 ms and 15 ms of work the
        // sleep is 25 ms. Work that takes longer than the interval is followed by no sleep.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
        const int ret = receiveFlushedPacket();
        if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) break;
        if (ret < 0) {
            ++errors;
        } else {
            // Only failures in a row count towards kMaxFlushErrors.
            errors = 0;
            ++drained;
            after_encode(false, nullptr);
        }
        // Asked again so that no sleep follows the last packet.
        if (wantsMore()) std::this_thread::sleep_until(next);
    }
    return drained;
}

// Returns 0 for a packet, and AVERROR_EOF or EAGAIN when draining is over; other failures come
// back as AVERROR_UNKNOWN, which the caller counts. The context is checked on each call because
// the lock was free in between.
int FFmpegVideoEncoderImpl::receiveFlushedPacket() {
    NLock lock(m_codec_lock);
    if (!m_codec_ctx) return AVERROR_EOF;

    const int ret = avcodec_receive_packet(m_codec_ctx.get(), m_encode_pkt.get());
    if (ret == AVERROR(EAGAIN)) QRV_WARN("Waiting more input before output, but we are in flush\n");
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return ret;
    if (!hasPacket(ret)) return AVERROR_UNKNOWN;
    ++m_frame_idx;
    return 0;
}
