#include "ffmpeg_native/devconf.h"

#include <vuder/log.h>
#include <vuder/random.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

struct Store {
    std::mutex mutex;
    std::string path = "./dev_conf";
};

Store& store() {
    static auto* instance = new Store;
    return *instance;
}

DevConf load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    DevConf content;
    if (file.read(reinterpret_cast<char*>(&content), sizeof content)) return content;
    QRV_WARN("read_dev_conf_file_size_fail::need %d.\n", int{sizeof content});
    return {};
}

/// Goes through a file of its own, so that neither a full disk nor another process ever leaves or sees half of it.
bool save(const std::string& path, const DevConf& content) {
    const std::string draft = path + "." + makeUuid();
    std::ofstream file(draft, std::ios::binary);
    file.write(reinterpret_cast<const char*>(&content), sizeof content);
    file.close();

    std::error_code error;
    if (file) std::filesystem::rename(draft, path, error);
    if (file && !error) return true;
    QRV_WARN("could not write the device configuration %s", path.c_str());
    std::filesystem::remove(draft, error);
    return false;
}

bool storeChoice(DevConf::Choice DevConf::*choice, const std::string& name, const std::string& id) {
    std::lock_guard lock(store().mutex);
    DevConf content = load(store().path);
    (content.*choice).name.assign(name);
    (content.*choice).id.assign(id);
    return save(store().path, content);
}

}  // namespace

std::string DevConf::Field::text() const {
    return {bytes.begin(), std::ranges::find(bytes, '\0')};
}

void DevConf::Field::assign(std::string_view text) {
    bytes.fill('\0');
    text.copy(bytes.data(), bytes.size());
}

bool DevConf::Field::holds(std::string_view text) const {
    return text.substr(0, bytes.size()) == this->text();
}

void set_dev_conf_dir(const std::string& dir) {
    std::lock_guard lock(store().mutex);
    store().path = dir + "/dev_conf";
}

DevConf read_dev_set() {
    std::lock_guard lock(store().mutex);
    return load(store().path);
}

bool write_dev_set(const std::string& name, const std::string& id, bool microphone) {
    if (name.empty() || id.empty()) return false;
    return storeChoice(microphone ? &DevConf::microphone : &DevConf::speaker, name, id);
}

bool read_camera_set(std::string& name, std::string& id) {
    const DevConf::Choice camera = read_dev_set().camera;
    name = camera.name.text();
    id = camera.id.text();
    QRV_TRACE("read_camera::%s", name.c_str());
    return !name.empty() || !id.empty();
}

bool write_camera_set(const std::string& name, const std::string& id) {
    if (name.empty() || id.empty()) return false;
    QRV_TRACE("write_camera::%s, %s", name.c_str(), id.c_str());
    return storeChoice(&DevConf::camera, name, id);
}
