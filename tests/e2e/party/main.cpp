#include <compat/cameras.h>
#include <fcntl.h>
#include <unistd.h>
#include <vuder/clock.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host.h"

namespace party {
namespace {

struct Kit : RAVor {
    explicit Kit(std::shared_ptr<QRVVuder> transport) : RAVor(transport) {}
};

struct Host {
    std::map<std::string, std::function<Json(const Json&)>> commands;
    std::vector<std::shared_ptr<QRVCallManagerDelegate>> delegates;
    std::unique_ptr<RAVor> kit;
    bool keepUntilExit = false;

    /// Where messages go: the standard output that the test reads, which nothing else writes to.
    int output = STDOUT_FILENO;
    std::mutex outputMutex;
    std::mutex logMutex;
    std::vector<std::string> log;
};

Host& host() {
    static auto* const instance = new Host;
    return *instance;
}

void print(const Json& message) {
    const std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    std::lock_guard lock(host().outputMutex);
    for (size_t written = 0; written < line.size();) {
        const ssize_t count = ::write(host().output, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // The test has gone; it reads nothing more.
        if (count < 0) return;
        written += static_cast<size_t>(count);
    }
}

/// The SDK and the libraries below it print lines of their own, from any thread, through a buffer that is written out
/// at any byte. One of them between a message and its line end would make both one line that the test cannot read,
/// and the message would be lost. So messages keep the standard output to themselves, and the rest goes to the
/// standard error.
void keepOutputForMessages() {
    host().output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (host().output < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) throw std::runtime_error("no output of its own");
}

Json run(const Json& request) {
    const auto command = host().commands.find(request.at("op"));
    if (command == host().commands.end()) throw std::invalid_argument("no such command");
    return command->second(request.value("args", Json::array()));
}

void answer(const std::string& line) {
    try {
        print({{"reply", run(Json::parse(line))}});
    } catch (const char* misuse) {
        print({{"error", misuse}});
    } catch (const std::exception& error) {
        print({{"error", error.what()}});
    }
}

void start(const std::string& appID, const std::string& secret, const std::string& option,
           const std::string& workDirectory) {
    // No camera nodes are there, so a developer's webcam stays out of the test.
    compat::setCameraNodeDirectory(workDirectory);
    host().kit = std::make_unique<Kit>(makeTransport());
    kit().registerWithOption(appID, secret, option, workDirectory);
    for (const auto& delegate : host().delegates) calls().addDelegate(delegate);
}

std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> lines;
    std::lock_guard lock(host().logMutex);
    std::copy_if(host().log.begin(), host().log.end(), std::back_inserter(lines),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return lines;
}

/// Runs several commands with nothing of the test in between.
void batch(const std::vector<Json>& requests) {
    for (const Json& request : requests) run(request);
}

const Commands kProcessCommands{
    {"start", start},
    {"destroy", [] { host().kit.reset(); }},
    {"destroyOnlyAtExit", [] { host().keepUntilExit = true; }},
    {"batch", batch},
    {"advance", [](int64_t ms) { QRVClock::advance(std::chrono::milliseconds(ms)); }},
    {"log", logLines},
};

}  // namespace

RAVor& kit() {
    if (!host().kit) throw std::logic_error("there is no facade");
    return *host().kit;
}

QRVCallManagerProtocol& calls() {
    return *kit().getCallManager();
}

void emit(const std::string& event, Json args) {
    print({{"event", event}, {"args", std::move(args)}});
}

Commands::Commands(std::initializer_list<Command> commands) {
    for (const Command& command : commands) host().commands[command.name] = command.run;
}

Listener::Listener(std::shared_ptr<QRVCallManagerDelegate> delegate) {
    host().delegates.push_back(std::move(delegate));
}

}  // namespace party

// A party that cannot set itself up says why on its standard error, which it shares with the test, and exits with a
// failure that the test sees as one that did not exit cleanly.
int main() try {
    using party::host;
    party::keepOutputForMessages();
    // Registered first, it runs last, like the destructor of a host's global variable.
    std::atexit([] {
        host().kit.reset();
        party::emit("exiting", {!party::logLines("Call manager for user").empty()});
    });
    QRVLog::setObserver([](int, std::string_view line) {
        std::lock_guard lock(host().logMutex);
        host().log.emplace_back(line);
    });

    auto* dispatch = QRVDispatch::sharedInst();
    std::thread reader([dispatch] {
        for (std::string line; std::getline(std::cin, line);) {
            dispatch->runAsyncOnMainQueue([line] { party::answer(line); });
        }
        dispatch->runAsyncOnMainQueue([dispatch] { dispatch->stopMainQueue(); });
    });
    dispatch->runMainQueue();
    reader.join();
    if (!host().keepUntilExit) host().kit.reset();
    return EXIT_SUCCESS;
} catch (const std::exception& error) {
    std::cerr << "ravor-test-party: " << error.what() << '\n';
    return EXIT_FAILURE;
}
