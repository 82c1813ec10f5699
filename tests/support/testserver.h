#pragma once

#include <vuder/vuder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace support {

/// What `vuder-server --issue` prints.
struct Profile {
    static Profile parse(const std::string& text);

    std::string text;  ///< The whole JSON: the third argument of `registerWithOption`.
    std::string appID;
    std::string secret;
    int64_t uid = 0;
    std::string token;
};

/// A real `vuder-server` process on a free loopback port, with a directory of its own.
class TestServer {
public:
    TestServer();
    ~TestServer();

    uint16_t port() const { return port_; }
    std::string address() const;
    const std::filesystem::path& directory() const { return directory_.path(); }
    pid_t pid() const { return process_->pid(); }

    Profile issue(int64_t uid) const;

    /// Ends the process without warning; `start` brings it back with the same port and keys.
    void kill();
    void start();

    /// The bodies stored under "reports", "frames" or "logs", oldest first.
    std::vector<std::string> stored(const std::string& folder) const;

private:
    bool launch();

    TempDir directory_;
    uint16_t port_ = 0;
    std::unique_ptr<Process> process_;
};

/// A transport object registered with the profile and not yet logged in.
std::shared_ptr<QRVVuder> registeredClient(const Profile& profile, const std::string& workDirectory);

/// Logs in and waits for the result.
int logIn(QRVVuder& client, int64_t uid, const std::string& token);

}  // namespace support
