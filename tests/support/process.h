#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/wait.h"

namespace support {

/// A child process with pipes to its standard input and output. It is killed with this object, and also when the
/// thread that started it dies, so that a crashed test leaves nothing behind.
class Process {
public:
    /// `command[0]` is looked up in PATH. `environment` holds NAME=value entries to add.
    explicit Process(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }

    void writeLine(const std::string& line);
    void closeInput();
    /// Nothing at the end of the output or at the deadline.
    std::optional<std::string> readLine(std::chrono::milliseconds deadline = kDeadline);

    void signal(int number = SIGTERM);
    /// The exit code, 128 plus the signal that ended it, or nothing at the deadline.
    std::optional<int> wait(std::chrono::milliseconds deadline = kDeadline);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string unread_;
    std::optional<int> exitCode_;
};

struct Finished {
    int exitCode;
    std::string output;
};

/// Runs a program to its end and returns the lines it printed.
Finished run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});

}  // namespace support
