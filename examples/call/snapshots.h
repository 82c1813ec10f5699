#pragma once

#include <filesystem>
#include <map>

#include "picture.h"

/// Writes the first picture of every second of each party as <uid>-<second>.png, off the calling thread.
class Snapshots {
public:
    /// Throws when the directory cannot be made.
    explicit Snapshots(std::filesystem::path directory);
    /// Waits for the files that are being written.
    ~Snapshots();

    void offer(const Picture& picture, int64_t uid, int64_t second);

private:
    const std::filesystem::path directory_;
    const QRVDispatch::Queue queue_ = QRVDispatch::sharedInst()->createQueue();
    std::map<int64_t, int64_t> nextSecond_;
};
