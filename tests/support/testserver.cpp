/*
 * Runs a real vuder-server as a child process and gives a test what it needs to log in to it. The
 * constructor tries ports until a launch succeeds. `issue` runs the same program again on the same
 * directory to get a profile, `registeredClient` turns that profile into a client, and `logIn`
 * blocks until the result is there. The port and the directory outlive the process, so a `kill`
 * followed by `start` brings the server back at the same address.
 */
#include "support/testserver.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

namespace support {

Profile Profile::parse(const std::string& text) {
    const auto profile = nlohmann::json::parse(text);
    return {text, profile.at("app_id"), profile.at("secret"), profile.at("uid"), profile.at("token")};
}

TestServer::TestServer() {
    // Below the ports that the kernel hands out, so that nothing takes this one while the server is down.
    constexpr uint16_t kFirstPort = 20000;
    // The offset is 0 to 11999, so the ports are 20000 to 31999, below 32768, where Linux begins
    // its ephemeral range by default.
    constexpr uint16_t kPortCount = 12000;
    for (int attempt = 0; attempt < 10; ++attempt) {
        port_ = kFirstPort + arc4random_uniform(kPortCount);
        if (launch()) return;
    }
    throw std::runtime_error("vuder-server does not start");
}

TestServer::~TestServer() {
    // After `kill` there is no process left, and so no exit status to judge.
    if (!process_) return;
    process_->signal(SIGTERM);
    // Any other exit means that a sanitizer has found something, which must fail the test.
    if (process_->wait() != 0) std::abort();
}

bool TestServer::launch() {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{builtProgram("vuder-server"), "--dir", directory_.string(), "--listen", address()});
    // One line of output counts as started, whatever it says. Without one the constructor moves on
    // to another port, and the next assignment to `process_` disposes of the failed process.
    return process_->readLine().has_value();
}

void TestServer::start() {
    if (!launch()) throw std::runtime_error("vuder-server does not start again");
}

void TestServer::kill() {
    // Skips the SIGTERM and the exit check of the destructor. `pid` must not be called until
    // `start` has succeeded, because it dereferences `process_`.
    process_.reset();
}

std::string TestServer::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

Profile TestServer::issue(int64_t uid) const {
    const auto issued = run({builtProgram("vuder-server"), "--dir", directory_.string(), "--listen", address(),
                             "--issue", std::to_string(uid)});
    return Profile::parse(issued.output);
}

std::vector<std::string> TestServer::stored(const std::string& folder) const {
    std::error_code missing;
    // A folder that does not exist sets `missing` instead of throwing and gives an empty list.
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(directory_ / folder, missing), {});
    // Directory iteration has no defined order. Sorting by path gives oldest first only as long as
    // the file names sort by age.
    std::ranges::sort(files);
    std::vector<std::string> bodies;
    for (const auto& file : files) bodies.push_back(readFile(file));
    return bodies;
}

std::shared_ptr<QRVVuder> registeredClient(const Profile& profile, const std::string& workDirectory) {
    auto option = QRVOption::optionWithAppIDAndSecret(profile.appID, profile.secret);
    option.connection = profile.text;
    auto client = QRVVuder::createWithEnv(QRVOption::optionWithAppID(""), "");
    client->registerWithOption(option, workDirectory);
    return client;
}

int logIn(QRVVuder& client, int64_t uid, const std::string& token) {
    // The callback shares ownership of the promise, so the promise lives as long as either side
    // needs it. The wait has no deadline and does not serve the main queue.
    const auto result = std::make_shared<std::promise<int>>();
    client.loginManager->login(uid, token, [result](int code) { result->set_value(code); });
    return result->get_future().get();
}

}  // namespace support
