/*
 * Turns printf-style log calls into lines for a file or stderr. fn_log_print drops what is below
 * the minimum level, formats the rest and hands it to the one Writer, which shows it to the
 * observer at once and buffers it for the sink. The first line of a batch posts a flush to the
 * Writer's queue, so the logging thread does not wait for the disk. Without a sink, lines reach
 * the observer alone.
 */
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <vuder/dispatch.h>
#include <vuder/log.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxFileSize = 5 * 1024 * 1024;
constexpr size_t kMaxLineLength = 16 * 1024;
constexpr size_t kMaxUnwrittenLines = 4096;

std::atomic<int> minimumLevel{QRVLog::Trace};

spdlog::level::level_enum spdlogLevel(int level) {
    using namespace spdlog::level;
    constexpr std::array kLevels{trace, debug, info, warn, err};
    return kLevels[std::clamp<int>(level, QRVLog::Verbose, QRVLog::Error)];
}

/// Collects lines from any thread and writes them in batches on a queue of its own.
class Writer {
public:
    static Writer& shared() {
        static auto* writer = new Writer;
        return *writer;
    }

    void setSink(spdlog::sink_ptr sink) {
        sink->set_pattern("%Y-%m-%d %H:%M:%S.%e %L %t %s:%# %! | %v");
        // Lines already waiting belong to the old sink.
        flush();
        std::lock_guard lock(sinkMutex_);
        sink_ = std::move(sink);
        // Set after sink_, so that lines are buffered only once there is a sink; flush relies on
        // this when it uses sink_ without a null check.
        hasSink_ = true;
    }

    void setObserver(QRVLog::Observer observer) {
        std::lock_guard lock(observerMutex_);
        observer_ = std::move(observer);
    }

    void add(int level, spdlog::source_loc place, std::string_view text) {
        {
            // Held during the call, so setObserver returns only once the old observer has
            // finished; an observer must therefore neither log nor replace itself.
            std::lock_guard lock(observerMutex_);
            if (observer_) observer_(level, text);
        }
        if (!hasSink_) return;
        std::lock_guard lock(linesMutex_);
        // Further lines are lost until a flush empties the buffer.
        if (lines_.size() >= kMaxUnwrittenLines) return;
        // The buffer type copies the text, which lives on the stack of fn_log_print.
        lines_.emplace_back(spdlog::details::log_msg(place, {}, spdlogLevel(level), {text.data(), text.size()}));
        if (lines_.size() == 1) QRVDispatch::sharedInst()->runOnQueue(queue_, [this] { flush(); });
    }

    void flush() {
        // This lock is held throughout, which keeps batches in order and guards a sink that does
        // no locking itself. The other is let go before the slow writing, so that `add` can go on.
        std::lock_guard sinkLock(sinkMutex_);
        std::unique_lock linesLock(linesMutex_);
        const auto batch = std::exchange(lines_, {});
        linesLock.unlock();
        if (batch.empty()) return;
        try {
            for (const auto& line : batch) sink_->log(line);
            sink_->flush();
        } catch (const spdlog::spdlog_ex&) {  // NOLINT(bugprone-empty-catch)
            // The disk is full or gone, and there is nowhere else to say so.
        }
    }

private:
    // Initialising queue_ has created the dispatcher by now, so its exit handler, registered
    // earlier, runs after this flush.
    Writer() { std::atexit(QRVLog::flush); }

    const QRVDispatch::Queue queue_ = QRVDispatch::sharedInst()->createQueue();
    std::mutex observerMutex_;
    QRVLog::Observer observer_;
    std::mutex linesMutex_;
    std::vector<spdlog::details::log_msg_buffer> lines_;
    std::mutex sinkMutex_;
    spdlog::sink_ptr sink_;
    std::atomic<bool> hasSink_{false};
};

}  // namespace

void QRVLog::setLevel(int level) {
    minimumLevel = level;
}

bool QRVLog::enabled(int level) {
    return level >= minimumLevel.load(std::memory_order_relaxed);
}

bool QRVLog::openFile(const std::string& directory) {
    try {
        const auto path = std::filesystem::path(directory) / "ravor.log";
        // One rotated file is kept beside the current one, so the log takes up about 10 MiB at
        // most.
        Writer::shared().setSink(std::make_shared<spdlog::sinks::rotating_file_sink_st>(path, kMaxFileSize, 1));
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

void QRVLog::openConsole() {
    Writer::shared().setSink(std::make_shared<spdlog::sinks::stderr_sink_st>());
}

void QRVLog::flush() {
    Writer::shared().flush();
}

void QRVLog::setObserver(Observer observer) {
    Writer::shared().setObserver(std::move(observer));
}

void fn_log_print(int /*module*/, int level, int /*flags*/, const char* file, size_t /*fileLength*/, int line,
                  const char* function, size_t /*functionLength*/, int /*mask*/, const char* format, ...) {
    if (!QRVLog::enabled(level)) return;

    char buffer[kMaxLineLength];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) return;

    // vsnprintf returns the untruncated length: 20000 characters still give a text of 16383.
    std::string_view text(buffer, std::min<size_t>(length, sizeof buffer - 1));
    if (text.ends_with('\n')) text.remove_suffix(1);
    Writer::shared().add(level, {file, line, function}, text);
}
