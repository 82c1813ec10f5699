#pragma once

#include <fstream>
#include <mutex>
#include <string>

/// A debugging file of raw PCM that one thread may open or close while others write.
class QRVPcmDump {
public:
    /// Truncates the file. False when it cannot be written.
    bool open(const std::string& path) {
        std::lock_guard lock(mutex);
        file = std::ofstream(path, std::ios::binary | std::ios::trunc);
        return file.good();
    }

    /// Does nothing while the file is closed.
    void write(const void* bytes, int count) {
        std::lock_guard lock(mutex);
        if (file.is_open()) file.write(static_cast<const char*>(bytes), count);
    }

    /// True when it was open.
    bool close() {
        std::lock_guard lock(mutex);
        if (!file.is_open()) return false;
        file.close();
        return true;
    }

private:
    std::mutex mutex;
    std::ofstream file;
};
