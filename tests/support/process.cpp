#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace support {
namespace {

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> withInherited(std::vector<std::string> entries) {
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string_view entry(*inherited);
        const auto name = entry.substr(0, entry.find('=') + 1);
        if (std::ranges::none_of(entries, [&](const auto& own) { return own.starts_with(name); })) {
            entries.emplace_back(entry);
        }
    }
    return entries;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    // The input is a socket, so that writing to a child that has died can fail without a signal.
    int in[2];
    int out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes for " + command[0]);
    }
    const auto variables = withInherited(environment);
    const auto argv = pointersTo(command);
    const auto envp = pointersTo(variables);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + command[0]);
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        closefrom(STDERR_FILENO + 1);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

Process::~Process() {
    signal(SIGKILL);
    wait();
    closeInput();
    close(output_);
}

void Process::writeLine(const std::string& line) {
    const std::string text = line + '\n';
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t count = send(input_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        // A child that has died reads nothing more; waiting for its answer tells.
        if (count < 0) return;
        sent += static_cast<size_t>(count);
    }
}

void Process::closeInput() {
    if (input_ >= 0) close(std::exchange(input_, -1));
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds deadline) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + deadline;
    size_t lineEnd = 0;
    while ((lineEnd = unread_.find('\n')) == std::string::npos) {
        pollfd readable{output_, POLLIN, 0};
        const auto left = std::max(0ms, ceil<milliseconds>(end - steady_clock::now()));
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        // A signal that the test process handles is no reason to stop waiting.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t length = read(output_, chunk, sizeof chunk);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return unread_.empty() ? std::nullopt : std::optional(std::exchange(unread_, {}));
        unread_.append(chunk, length);
    }
    std::string line = unread_.substr(0, lineEnd);
    unread_.erase(0, lineEnd + 1);
    return line;
}

void Process::signal(int number) {
    if (!exitCode_) kill(pid_, number);
}

std::optional<int> Process::wait(std::chrono::milliseconds deadline) {
    int status = 0;
    if (!exitCode_ && waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline)) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitCode_;
}

Finished run(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    Process process(command, environment);
    process.closeInput();
    std::string output;
    while (const auto line = process.readLine()) output += *line + '\n';
    return {process.wait().value_or(-1), output};
}

}  // namespace support
