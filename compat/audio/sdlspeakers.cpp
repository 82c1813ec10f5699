#include <SDL.h>
#include <compat/audio.h>

#include <algorithm>
#include <string_view>

#include "audio/soundserver.h"

namespace compat {
namespace {

/// SDL tells namesakes apart as "Name", "Name (2)", "Name (3)".
bool isNamesake(std::string_view sdlName, const std::string& name) {
    if (sdlName == name) return true;
    if (!sdlName.starts_with(name + " (") || !sdlName.ends_with(')')) return false;
    const std::string_view number = sdlName.substr(name.size() + 2, sdlName.size() - name.size() - 3);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

/// How many namesakes were plugged in before the endpoint.
size_t rankAmongNamesakes(const std::string& id, const std::string& name) {
    const auto speakers = querySoundDevices().value_or(SoundDevices{}).speakers.endpoints;
    const auto own = std::ranges::find(speakers, id, &Endpoint::id);
    if (own == speakers.end()) return 0;
    return std::count_if(speakers.begin(), own, [&](const Endpoint& other) { return isNamesake(other.name, name); });
}

}  // namespace

bool chooseSdlAudioDriver() {
    // At the lowest priority: the host's or the user's choice stands.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pulseaudio", SDL_HINT_DEFAULT);
    const char* driver = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (SDL_WasInit(SDL_INIT_AUDIO) || (driver && *driver && !SDL_strstr(driver, "pulse"))) return true;

    // A server without speakers has no name for its default one, and SDL 2.26 crashes copying that name.
    const auto devices = querySoundDevices();
    if (!devices || !devices->speakers.endpoints.empty()) return true;
    SDL_SetError("the sound server has no speaker");
    return false;
}

std::string sdlSpeakerName(const std::string& endpointId, const std::string& friendlyName) {
    size_t rank = rankAmongNamesakes(endpointId, friendlyName);
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && isNamesake(name, friendlyName) && rank-- == 0) return name;
    }
    return friendlyName;
}

}  // namespace compat
