#include <compat/cameras.h>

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
    static auto* setting = new Setting;
    return *setting;
}

std::vector<VirtualCamera> virtualCameras() {
    std::lock_guard lock(setting().mutex);
    return setting().cameras;
}

}  // namespace

void setVirtualCameras(std::vector<VirtualCamera> cameras) {
    std::lock_guard lock(setting().mutex);
    setting().cameras = std::move(cameras);
}

std::vector<Camera> listVirtualCameras() {
    std::vector<Camera> cameras;
    std::map<std::string, int> namesakes;
    for (const auto& [name, file] : virtualCameras()) {
        const int count = ++namesakes[name];
        cameras.push_back({.name = name,
                           .id = "virtual:" + name + (count > 1 ? "#" + std::to_string(count) : ""),
                           .modes = file.empty() ? landscapeModes() : videoFileModes(file),
                           .isVirtual = true,
                           .path = file});
    }
    return cameras;
}

}  // namespace compat
