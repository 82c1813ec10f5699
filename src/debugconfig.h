#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

/// The debugging switches in "debugconfig.json" of the work directory, read once, at the first lookup.
/// A switch that is missing or of another type reads as false, 0 or the empty string. Lookups are thread-safe.
class DebugConfig {
public:
    static DebugConfig* getInstance();

    /// True when the file holds a JSON object; otherwise every switch is off. Not to be run beside lookups.
    bool Load();
    bool Save() const;

    bool has(const std::string& key) const;
    bool getBool(const std::string& key) const;
    int getInt(const std::string& key) const;
    std::string getString(const std::string& key) const;

private:
    DebugConfig();

    const nlohmann::json* find(const std::string& key) const;

    std::unique_ptr<nlohmann::json> value;
};
