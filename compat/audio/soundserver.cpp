/*
 * Turns PulseAudio's asynchronous calls into ones that wait. A request returns at once and its
 * callback fills in a result later; `await` runs the event loop through `runUntil` until the
 * answer is there, the time is up or the connection is lost. Callbacks therefore run on the
 * caller's thread and can write to its local variables.
 */
#include "audio/soundserver.h"

#include <algorithm>

namespace compat {
namespace {

template <typename Info>
void addEndpoint(const Info& info, EndpointList& list) {
    list.endpoints.push_back({info.name, info.description ? info.description : info.name, info.sample_spec});
}

// Called once for each sink, then once more with null to mark the end.
void onSink(pa_context* /*context*/, const pa_sink_info* sink, int /*last*/, void* devices) {
    if (sink) addEndpoint(*sink, static_cast<SoundDevices*>(devices)->speakers);
}

void onSource(pa_context* /*context*/, const pa_source_info* source, int /*last*/, void* devices) {
    // A sink's monitor is a source that carries what the sink plays. Only sources that monitor no
    // sink count as microphones.
    if (source && source->monitor_of_sink == PA_INVALID_INDEX)
        addEndpoint(*source, static_cast<SoundDevices*>(devices)->microphones);
}

/// The server's default source can be a monitor, which is no microphone.
void settleDefault(EndpointList& list, const char* serverDefault) {
    if (serverDefault && list.withId(serverDefault))
        list.defaultId = serverDefault;
    else if (!list.endpoints.empty())
        list.defaultId = list.endpoints.front().id;
}

void onServer(pa_context* /*context*/, const pa_server_info* server, void* devices) {
    auto& [speakers, microphones] = *static_cast<SoundDevices*>(devices);
    settleDefault(speakers, server ? server->default_sink_name : nullptr);
    settleDefault(microphones, server ? server->default_source_name : nullptr);
}

}  // namespace

const Endpoint* EndpointList::withId(const std::string& id) const {
    const auto found = std::ranges::find(endpoints, id, &Endpoint::id);
    return found == endpoints.end() ? nullptr : &*found;
}

// The context uses the loop, so `loop_` is declared first and freed last.
SoundServer::SoundServer()
    : loop_(pa_mainloop_new()), context_(loop_ ? pa_context_new(pa_mainloop_get_api(loop_.get()), "RAVor") : nullptr) {}

std::unique_ptr<SoundServer> SoundServer::connect() {
    std::unique_ptr<SoundServer> server(new SoundServer);
    pa_context* context = server->context();
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    // A refused connection ends the wait early, since `alive` is then false.
    if (!server->runUntil([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) return nullptr;
    return server;
}

bool SoundServer::alive() const {
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(context()));
}

std::optional<SoundDevices> SoundServer::devices() {
    SoundDevices devices;
    // One after the other, because `onServer` looks up the defaults in the lists that the first
    // two requests fill.
    const bool answered = await(pa_context_get_sink_info_list(context(), onSink, &devices)) &&
                          await(pa_context_get_source_info_list(context(), onSource, &devices)) &&
                          await(pa_context_get_server_info(context(), onServer, &devices));
    if (!answered) return std::nullopt;
    return devices;
}

void SoundServer::poll() {
    while (alive() && pa_mainloop_iterate(loop_.get(), 0, nullptr) > 0) {
    }
}

bool SoundServer::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
        // Rounded up, so that a last 0.4 microseconds still waits for 1 and does not count as
        // expired. A negative timeout would make the loop wait without limit, hence the check
        // below. As an int, the microseconds allow for about 35 minutes.
        const auto left = ceil<microseconds>(deadline - steady_clock::now());
        if (!alive() || left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_.get()) < 0 ||
            pa_mainloop_dispatch(loop_.get()) < 0)
            return false;
    }
    return true;
}

bool SoundServer::await(pa_operation* request) {
    const PulsePtr<pa_operation> owned(request);
    if (!request) return false;
    // Cancelled when it is late, since its callback writes to the caller's stack.
    if (!runUntil([&] { return pa_operation_get_state(request) != PA_OPERATION_RUNNING; }))
        pa_operation_cancel(request);
    // A cancelled request is no longer running but not done either, so a late answer gives false.
    return pa_operation_get_state(request) == PA_OPERATION_DONE;
}

// The callback is empty because waking the loop is enough: `runUntil` then tests its condition
// again. Nothing here reads the descriptor, so while it stays readable a wait returns at once.
void SoundServer::wakeOn(int descriptor) {
    pa_mainloop_api* api = pa_mainloop_get_api(loop_.get());
    api->io_new(
        api, descriptor, PA_IO_EVENT_INPUT, [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void*) {},
        nullptr);
}

std::optional<SoundDevices> querySoundDevices() {
    const auto server = SoundServer::connect();
    return server ? server->devices() : std::nullopt;
}

}  // namespace compat
