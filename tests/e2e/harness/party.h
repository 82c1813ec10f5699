#pragma once

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/proxy.h"
#include "support/testserver.h"

namespace e2e {

using Json = nlohmann::json;

constexpr int kAudio = 1;
constexpr int kVideo = 2;
/// The peer of a multiparty call.
constexpr int64_t kServer = -1;

/// One user of the SDK, logged in, in a process of its own. Its commands and events are those in tests/e2e/party.
///
/// What goes wrong throws, which fails the test; a failed test prints the end of every party's log. The process must
/// also exit cleanly in the end, which is how a sanitizer's finding fails the test.
class Party {
public:
    /// `environment` holds NAME=value entries that give the party its devices: RAVOR_VIRTUAL_CAMERAS, and those of a
    /// `support::AudioServer`. It never gets the machine's own. With a `link` it reaches the server through that.
    Party(const support::TestServer& server, int64_t uid, const std::vector<std::string>& environment = {},
          const support::Proxy* link = nullptr);
    ~Party();

    /// The host that new parties run. The benchmark has one of its own.
    static inline std::string program = "ravor-test-party";

    const int64_t uid;
    const std::filesystem::path& workDirectory() const { return directory_.path(); }
    support::Process& process() { return process_; }

    /// Runs a command and returns its result.
    template <typename... Args>
    Json run(const std::string& op, const Args&... args) {
        return request(op, Json::array({Json(args)...}));
    }
    /// Runs commands, each `{op, args...}`, back to back.
    void runTogether(const std::vector<Json>& commands);
    /// Repeats a command until its result passes `test`, and returns that result.
    template <typename... Args>
    Json runUntil(const std::function<bool(const Json&)>& test, const std::string& op, const Args&... args) {
        Json result;
        if (!support::waitUntil([&] { return test(result = run(op, args...)); })) fail(op + " stays " + result.dump());
        return result;
    }

    /// The arguments of the oldest event of that name that has not been awaited yet, and that passes `test`.
    Json await(const std::string& event, const std::function<bool(const Json& args)>& test = {});
    /// How many events of that name have come by now and have not been awaited.
    size_t pending(const std::string& event);
    /// Forgets those of every name.
    void clearEvents();

    std::string state() { return run("getCurrentState"); }
    void awaitState(const std::string& state);
    /// The lines of the party's log that have `text` in them.
    std::vector<std::string> log(const std::string& text) { return run("log", text); }
    void awaitLog(const std::string& text);

    /// Returns once its call manager has run all that was queued on it before, from any thread. Only out of a call.
    void settle();

    /// Moves this party's clock, not the server's or another party's.
    void advance(std::chrono::milliseconds step) { run("advance", step.count()); }

    /// Destroys the facade and ends the process as a host would.
    void quit();
    /// Ends the process without warning.
    void kill();

private:
    Json request(const std::string& op, const Json& args);
    /// Files an event away; returns any other line.
    Json readMessage(const std::string& awaited, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void fail(const std::string& what) const;
    void printLog() const;

    support::TempDir directory_;
    support::Process process_;
    std::deque<Json> events_;
    bool ended_ = false;
};

/// Places a one-to-one call, accepts it, and returns its id once both are connected. Events of earlier calls are
/// passed over.
int64_t connect(Party& caller, Party& callee, int media = kAudio);

/// The same for a multiparty call; it returns once everybody's picture has everybody in the call.
int64_t connectAll(Party& caller, const std::vector<Party*>& callees, int media = kAudio);

/// Returns once each has handled every call signal that the other sent before. Both may say Idle while a call that one
/// of them placed at the last moment is still on its way to the other, where it would ring and so refuse the next call.
/// Only out of a call.
void awaitSignalsBetween(Party& one, Party& other);

/// Waits for a picture in which exactly these users are in the call, and returns its "states".
Json awaitMembers(Party& party, const std::vector<int64_t>& uids);

}  // namespace e2e
