#include "ffmpeg_native/sdlaudio.h"

#include <SDL.h>
#include <compat/audio.h>

SdlAudio::SdlAudio() {
    const auto held = lock();
    // Audio brings up SDL's events, which would take over SIGINT and SIGTERM.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
    compat::chooseSdlAudioDriver();
    started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SdlAudio::~SdlAudio() {
    const auto held = lock();
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_lock<std::mutex> SdlAudio::lock() {
    static auto* mutex = new std::mutex;
    return std::unique_lock(*mutex);
}
