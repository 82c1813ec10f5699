#pragma once

#include <string>

/// Prints one line for the user.
void say(const std::string& line);

/// The SDK prints diagnostics of its own on standard output. This sends them to "console.log" in the directory, and
/// leaves the real output to `say`.
void divertSdkOutput(const std::string& directory);
