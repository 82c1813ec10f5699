/*
 * Keeps the real standard output for the user's lines while whatever else is printed there goes to
 * a log.
 */
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

int userOutput = STDOUT_FILENO;

}  // namespace

void say(const std::string& line) {
    dprintf(userOutput, "%s\n", line.c_str());
}

void divertSdkOutput(const std::string& directory) {
    const int file = open((directory + "/console.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    // Must come before `dup2`, which replaces standard output.
    userOutput = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    close(file);
}
