// Linked into every test program: no test, and nothing that a test starts, may reach the user's own sound devices.

#include <cstdlib>

namespace {

constexpr char kNowhere[] = "unix:/dev/null/no-sound-server";

[[maybe_unused]] const bool isolated = [] {
    // Set by `support::AudioServer` for the processes that a test starts.
    const char* privateServer = std::getenv("RAVOR_TEST_SOUND_SERVER");
    const char* server = privateServer ? privateServer : kNowhere;
    setenv("PULSE_SERVER", server, 1);
    setenv("RAVOR_TEST_SOUND_SERVER", server, 0);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    return true;
}();

}  // namespace
