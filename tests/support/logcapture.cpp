#include "support/logcapture.h"

#include <vuder/log.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace support {

LogCapture::LogCapture() {
    QRVLog::setObserver([this, print = std::getenv("RAVOR_TEST_LOG") != nullptr](int, std::string_view text) {
        if (print) std::cerr << text << '\n';
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
    });
}

LogCapture::~LogCapture() {
    QRVLog::setObserver(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::ranges::count_if(lines_, [&](const std::string& line) { return line.find(text) != line.npos; });
}

}  // namespace support
