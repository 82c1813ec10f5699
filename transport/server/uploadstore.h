#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vuder::server {

/// The folder that an upload's target names; nothing for any other target.
std::optional<std::string> uploadFolder(std::string_view target);

/// Writes an upload to that folder of `directory` under a name of the server's making; names sort by time.
/// Waits for the disk. False, with a log line, when it cannot be written.
bool storeUpload(const std::filesystem::path& directory, const std::string& folder, int64_t uid, std::string_view body);

}  // namespace vuder::server
