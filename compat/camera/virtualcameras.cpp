/*
 * Keeps the process-wide list of virtual cameras and presents it as camera entries with ids. The
 * list starts from an environment variable, and setVirtualCameras replaces it whole. Readers copy
 * it under the mutex and work on the copy. Listing and the check for an id both number the copy
 * through identified, so they agree as long as the list is unchanged between them.
 */
#include <compat/cameras.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "camera/camera.h"
#include "camera/picturesource.h"

namespace compat {
namespace {

std::vector<VirtualCamera> camerasFromEnvironment() {
    const char* value = std::getenv("RAVOR_VIRTUAL_CAMERAS");
    std::istringstream entries(value ? value : "");
    std::vector<VirtualCamera> cameras;
    for (std::string entry; std::getline(entries, entry, ';');) {
        const size_t equals = entry.find('=');
        // Only the first equals sign splits, so a path may contain more. "Desk=/a.mp4;Lobby" gives
        // Desk with /a.mp4 and Lobby with an empty file, which later selects the landscape modes.
        VirtualCamera camera{entry.substr(0, equals), equals == std::string::npos ? "" : entry.substr(equals + 1)};
        if (!camera.name.empty()) cameras.push_back(std::move(camera));
    }
    return cameras;
}

struct Setting {
    std::mutex mutex;
    std::vector<VirtualCamera> cameras = camerasFromEnvironment();
};

Setting& setting() {
    // Made on first use, which is when the environment is read, and never destroyed, so threads
    // still running at exit can use it.
    static auto* setting = new Setting;
    return *setting;
}

std::vector<VirtualCamera> virtualCameras() {
    std::lock_guard lock(setting().mutex);
    return setting().cameras;
}

/// Each camera with its id: its name, and a number after it for the second of a name and later ones.
std::vector<std::pair<std::string, VirtualCamera>> identified(std::vector<VirtualCamera> cameras) {
    std::vector<std::pair<std::string, VirtualCamera>> entries;
    std::map<std::string, int> namesakes;
    for (auto& camera : cameras) {
        const int count = ++namesakes[camera.name];
        // Names A, B, A give virtual:A, virtual:B and virtual:A#2. The id is built before the
        // camera is moved away.
        std::string id = "virtual:" + camera.name + (count > 1 ? "#" + std::to_string(count) : "");
        entries.emplace_back(std::move(id), std::move(camera));
    }
    return entries;
}

}  // namespace

void setVirtualCameras(std::vector<VirtualCamera> cameras) {
    std::lock_guard lock(setting().mutex);
    setting().cameras = std::move(cameras);
}

std::vector<Camera> listVirtualCameras() {
    std::vector<Camera> cameras;
    for (const auto& [id, camera] : identified(virtualCameras())) {
        cameras.push_back({.name = camera.name,
                           .id = id,
                           .modes = camera.file.empty() ? landscapeModes() : videoFileModes(camera.file),
                           .isVirtual = true,
                           .path = camera.file});
    }
    return cameras;
}

bool isVirtualCameraListed(const std::string& id) {
    const auto cameras = identified(virtualCameras());
    return std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.first == id; });
}

}  // namespace compat
