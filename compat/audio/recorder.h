#pragma once

#include <memory>

#include "audio/packetqueue.h"
#include "audio/soundserver.h"

namespace compat {

/// A 16-bit record stream that stays on one source. One thread at a time may call it.
class Recorder {
public:
    /// Returns when the first packet is complete; null when the source refuses or delivers nothing.
    static std::unique_ptr<Recorder> open(std::unique_ptr<SoundServer> server, const Endpoint& source, int packetMs);

    const pa_sample_spec& format() const { return format_; }

    /// The packets that have arrived so far. Never waits.
    PacketQueue& receive();
    /// False once the source or the server is gone.
    bool alive() const;

    bool pause();
    /// Starts afresh, and returns when the first packet is complete: a reader that begins to tick now is in phase.
    bool resume();

private:
    Recorder(std::unique_ptr<SoundServer> server, const pa_sample_spec& format, int packetMs);

    void drainStream();
    bool awaitPacket();

    const std::unique_ptr<SoundServer> server_;
    const pa_sample_spec format_;
    const PulsePtr<pa_stream> stream_;
    PacketQueue queue_;
};

}  // namespace compat
