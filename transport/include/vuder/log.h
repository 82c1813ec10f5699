#pragma once

#include <vuder/export.h>
#include <vuder/random.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

/// The process-wide log. Lines are written on a queue of their own, so logging never waits for the disk.
class VUDER_API QRVLog {
public:
    enum Level { Verbose = 0, Detail = 1, Trace = 2, Warning = 3, Error = 4 };

    /// Sees each line's text on the thread that logs it, one call at a time.
    using Observer = std::function<void(int level, std::string_view text)>;

    /// Lines below the level, `Trace` at first, are dropped before they are formatted.
    static void setLevel(int level);
    static bool enabled(int level);

    /// Sends lines to "ravor.log" in the directory from now on; it and its one predecessor are bounded in size.
    /// False when the file cannot be opened.
    static bool openFile(const std::string& directory);
    /// Sends lines to standard error instead.
    static void openConsole();
    /// Returns when every line logged so far is written.
    static void flush();

    static void setObserver(Observer observer);
};

#if defined(__GNUC__)
#define VUDER_PRINTF(format_index, first) __attribute__((format(printf, format_index, first)))
#else
#define VUDER_PRINTF(format_index, first)
#endif

/// Writes one line. Use the macros below, which fill in the place and skip the arguments of a filtered line.
VUDER_API void fn_log_print(int module, int level, int flags, const char* file, size_t fileLength, int line,
                            const char* function, size_t functionLength, int mask, const char* format, ...)
    VUDER_PRINTF(10, 11);

#define QRV_LOG(level, ...)                                                                                           \
    do {                                                                                                              \
        if (QRVLog::enabled(level))                                                                                   \
            fn_log_print(0, level, 0, __FILE__, sizeof(__FILE__) - 1, __LINE__, __func__, sizeof(__func__) - 1, 0xff, \
                         __VA_ARGS__);                                                                                \
    } while (false)

#define QRV_VERBOSE(...) QRV_LOG(QRVLog::Verbose, __VA_ARGS__)
#define QRV_DETAIL(...) QRV_LOG(QRVLog::Detail, __VA_ARGS__)
#define QRV_TRACE(...) QRV_LOG(QRVLog::Trace, __VA_ARGS__)
#define QRV_WARN(...) QRV_LOG(QRVLog::Warning, __VA_ARGS__)
#define QRV_ERROR(...) QRV_LOG(QRVLog::Error, __VA_ARGS__)

/// Logs a frequent line once in `n` times on average.
#define QRV_LOG_ONE_IN(n, level, ...)                                                       \
    do {                                                                                    \
        if (QRVLog::enabled(level) && randomDraw() % (n) == 0) QRV_LOG(level, __VA_ARGS__); \
    } while (false)
