#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The command line.
struct Options {
    /// Exits after printing the help, or what is wrong.
    static Options parse(int argc, char** argv);

    bool listDevices = false;
    std::string profile;
    std::vector<int64_t> callees;
    std::optional<int64_t> join;
    bool answer = false;
    bool video = false;
    std::optional<unsigned> maxKbits;
    std::optional<unsigned> seconds;
    std::string microphone;
    std::string speaker;
    std::string camera;
    std::string saveDirectory;
    std::string workDirectory;
};

/// What `vuder-server --issue` prints.
struct Profile {
    /// Throws when the file is no profile.
    static Profile read(const std::string& path);

    std::string text;  ///< All of it. The SDK takes the server and its certificate from here.
    std::string appID;
    std::string secret;
    int64_t uid = 0;
    std::string token;
};

/// A work directory of that name under the user's state directory.
std::string defaultWorkDirectory(const std::string& name);
