#pragma once

#include <filesystem>
#include <string_view>

namespace vuder::server {

// Both throw when they fail.

/// A directory that it creates is open to the owner only.
void makePrivateDirectory(const std::filesystem::path& directory);

/// The file appears whole or not at all, is readable by the owner only, and is on the disk on return.
/// It is written in `scratch`, a directory of the same file system, and then moved.
void writePrivateFile(const std::filesystem::path& path, std::string_view content,
                      const std::filesystem::path& scratch);

/// Keeps other processes that ask for the same directory waiting.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& directory);
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

private:
    int descriptor_;
};

}  // namespace vuder::server
