/*
 * Maps an upload's target to one of three fixed folders and stores the body there under a name
 * that the server makes up, so no text of the target ends up in a path. Errors while writing are
 * logged and turned into false.
 */
#include "server/uploadstore.h"

#include <vuder/clock.h>
#include <vuder/log.h>

#include "server/storage.h"
#include "wire/https.h"

namespace vuder::server {

std::optional<std::string> uploadFolder(std::string_view target) {
    for (std::string folder : {wire::kReportsFolder, wire::kFramesFolder, wire::kLogsFolder}) {
        if (target == wire::kUploadPrefix + folder) return folder;
    }
    return std::nullopt;
}

bool storeUpload(const std::filesystem::path& directory, const std::string& folder, int64_t uid,
                 std::string_view body) {
    // User 42 at 1700000000000 gets 1700000000000-42- and eight characters of a UUID, which tell
    // apart uploads of the same millisecond.
    const std::string name = std::to_string(currentTimeMs()) + '-' + std::to_string(uid) + '-' +
                             makeUuid().substr(0, 8) + (folder == wire::kLogsFolder ? ".log" : ".json");
    try {
        makePrivateDirectory(directory / folder);
        // The scratch place is the parent directory, so an unfinished file does not show among the
        // uploads.
        writePrivateFile(directory / folder / name, body, directory);
        return true;
    } catch (const std::exception& error) {
        QRV_ERROR("cannot store an upload: %s", error.what());
        return false;
    }
}

}  // namespace vuder::server
