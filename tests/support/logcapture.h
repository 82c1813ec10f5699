#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace support {

/// Collects the log's lines while it lives; one at a time. With RAVOR_TEST_LOG set it also prints them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> lines() const;
    /// How many lines have `text` in them.
    size_t count(std::string_view text) const;
    bool contains(std::string_view text) const { return count(text) > 0; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace support
