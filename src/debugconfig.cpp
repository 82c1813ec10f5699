/*
 * Holds the parsed configuration for the whole process. The first getInstance call constructs and
 * loads it, and the typed getters all look up their key through find. A value that is not an
 * object contains no keys, so a failed load needs no special case in the getters.
 */
#include "debugconfig.h"

#include <vuder/log.h>
#include <vuder/vuder.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace {

/// Empty while the work directory is unknown.
std::string configPath() {
    const std::string directory = QRVVuder::sharedSDK()->workDirectory();
    // The name is appended directly, so the directory must end in a separator.
    return directory.empty() ? directory : directory + "debugconfig.json";
}

}  // namespace

DebugConfig::DebugConfig() : value(std::make_unique<nlohmann::json>()) {
    Load();
}

DebugConfig* DebugConfig::getInstance() {
    // Never destroyed: codec threads ask it until the process ends.
    static auto* config = new DebugConfig;
    return config;
}

// The old value is dropped first, so a missing or malformed file leaves no stale switches behind.
bool DebugConfig::Load() {
    *value = nullptr;
    try {
        std::ifstream file(configPath());
        if (file) *value = nlohmann::json::parse(file);
    } catch (const std::exception& error) {
        QRV_ERROR("load config file error - %s", error.what());
    }
    return value->is_object();
}

bool DebugConfig::Save() const {
    try {
        // Written to text before the file is opened, because opening empties it.
        const std::string text = value->dump(4);
        std::ofstream file(configPath());
        file << text << '\n';
        // Closing flushes the buffer, so that a late write error still shows in the result.
        file.close();
        return !file.fail();
    } catch (const std::exception& error) {
        QRV_ERROR("save config file error - %s", error.what());
        return false;
    }
}

bool DebugConfig::has(const std::string& key) const {
    return value->contains(key);
}

const nlohmann::json* DebugConfig::find(const std::string& key) const {
    // Points into the value, so a Load invalidates it.
    return has(key) ? &value->at(key) : nullptr;
}

bool DebugConfig::getBool(const std::string& key) const {
    const auto* member = find(key);
    return member && member->is_boolean() && member->get<bool>();
}

int DebugConfig::getInt(const std::string& key) const {
    const auto* member = find(key);
    const double number = member && member->is_number() ? member->get<double>() : 0;
    // Fractions are cut off, 2.9 to 2; 3000000000 does not fit and gives 0.
    return std::abs(number) <= std::numeric_limits<int>::max() ? static_cast<int>(number) : 0;
}

std::string DebugConfig::getString(const std::string& key) const {
    const auto* member = find(key);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}
