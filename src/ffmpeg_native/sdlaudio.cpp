#include "ffmpeg_native/sdlaudio.h"

#include <SDL.h>
#include <compat/audio.h>

namespace {

/// SDL keeps an error text for each thread that calls it, and frees it only for the threads that it started itself.
struct SdlThreadStorage {
    ~SdlThreadStorage() { SDL_TLSCleanup(); }
};

}  // namespace

SdlAudio::SdlAudio() {
    const auto held = lock();
    // Audio brings up SDL's events, which would take over SIGINT and SIGTERM.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
    started_ = compat::chooseSdlAudioDriver() && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SdlAudio::~SdlAudio() {
    const auto held = lock();
    if (!started_) return;
    // SDL frees its device list without its lock. Asking for the list waits for a hot-plug that is being entered.
    SDL_GetNumAudioDevices(0);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_lock<std::mutex> SdlAudio::lock() {
    thread_local const SdlThreadStorage storage;
    static auto* mutex = new std::mutex;
    return std::unique_lock(*mutex);
}
