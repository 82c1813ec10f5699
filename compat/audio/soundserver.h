#pragma once

#include <mmdeviceapi.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace compat {

struct Endpoint {
    std::string id;
    std::string name;
    pa_sample_spec format;
};

/// The speakers or the microphones, in the order in which they were plugged in.
struct EndpointList {
    std::vector<Endpoint> endpoints;
    std::string defaultId;  ///< Empty only when there are none.

    /// Null when there is none.
    const Endpoint* withId(const std::string& id) const;
};

struct SoundDevices {
    EndpointList speakers;
    EndpointList microphones;

    const EndpointList& of(EDataFlow flow) const { return flow == eCapture ? microphones : speakers; }
};

struct PulseDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

template <typename T>
using PulsePtr = std::unique_ptr<T, PulseDeleter>;

/// One connection to PulseAudio or PipeWire. It has no thread: callbacks run inside its functions, which one thread
/// at a time may call. A server that has hung costs a timeout, never a hang.
class SoundServer {
public:
    static constexpr std::chrono::seconds kTimeout{5};

    /// Null when no server answers. None is ever started.
    static std::unique_ptr<SoundServer> connect();

    pa_context* context() const { return context_.get(); }
    bool alive() const;

    std::optional<SoundDevices> devices();

    /// Handles what has arrived, without waiting.
    void poll();
    /// Handles events until `done`. False when the time is up or the connection is lost first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);
    /// Waits for the answer to a request, which it takes over.
    bool await(pa_operation* request);
    /// Makes `runUntil` look at its condition whenever the descriptor is readable.
    void wakeOn(int descriptor);

private:
    SoundServer();

    PulsePtr<pa_mainloop> loop_;
    PulsePtr<pa_context> context_;
};

/// Asks over a connection of its own. Nothing when no server answers.
std::optional<SoundDevices> querySoundDevices();

}  // namespace compat
