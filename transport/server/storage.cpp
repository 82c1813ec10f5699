/*
 * Writes a file by way of a temporary one that is synced and then renamed onto the target, so that
 * a reader finds either the old content or the new. A failed write removes the temporary file and
 * throws an error that names the target.
 */
#include "server/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace vuder::server {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

bool writeAll(int file, std::string_view content) {
    while (!content.empty()) {
        // An interrupted write is tried again, and a short one goes on with the rest.
        const ssize_t written = write(file, content.data(), content.size());
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) content.remove_prefix(written);
    }
    return true;
}

}  // namespace

void makePrivateDirectory(const fs::path& directory) {
    if (fs::create_directories(directory)) fs::permissions(directory, fs::perms::owner_all);
}

void writePrivateFile(const fs::path& path, std::string_view content, const fs::path& scratch) {
    std::string temporary = scratch / ".incoming-XXXXXX";
    const int file = mkostemp(temporary.data(), O_CLOEXEC);
    if (file < 0) fail(errno, path);
    const bool done = writeAll(file, content) && fsync(file) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
    // Kept at once, because `close` and `unlink` may change errno.
    const int error = errno;
    close(file);
    if (done) return;
    unlink(temporary.c_str());
    fail(error, path);
}

DirectoryLock::DirectoryLock(const fs::path& directory)
    : descriptor_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (descriptor_ < 0) fail(errno, directory);
    flock(descriptor_, LOCK_EX);
}

DirectoryLock::~DirectoryLock() {
    // Closing the descriptor also releases the lock.
    close(descriptor_);
}

}  // namespace vuder::server
