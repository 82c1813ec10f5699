#pragma once

#include <mutex>

/// Keeps SDL's audio subsystem started. SDL counts these beside the host's own uses; the rest of SDL, `SDL_Quit`
/// included, is the host's.
class SdlAudio {
public:
    SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    ~SdlAudio();

    /// Without it `SDL_GetError` has the reason.
    bool started() const { return started_; }

    /// To be held while SDL's devices are listed, opened or closed, none of which is thread-safe.
    static std::unique_lock<std::mutex> lock();

private:
    bool started_ = false;
};
