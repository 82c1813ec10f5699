/*
 * Records from one source into a packet queue, with the stream read inside the caller's own calls.
 * Opening and resuming both end by waiting for a complete packet, while `receive` only moves over
 * what has arrived.
 */
#include "audio/recorder.h"

#include <algorithm>

namespace compat {
namespace {

constexpr uint32_t kFallbackRate = 48000;
constexpr uint8_t kMostChannels = 2;
constexpr uint32_t kServerChooses = UINT32_MAX;
/// Whole packets are then never kept waiting for the rest of a fragment.
constexpr uint32_t kFragmentsPerPacket = 2;
/// An idle source can be sleeping for two seconds.
constexpr std::chrono::seconds kFirstPacketTimeout{3};

/// The source's own format, unless a packet would then not be a whole number of samples.
pa_sample_spec formatFor(const pa_sample_spec& native, int packetMs) {
    // 44100 Hz at 20 ms gives 882000, which is 882 samples, so the rate stays. At 25 ms it gives
    // 1102500, or 1102.5 samples, and the fallback rate is used.
    const bool wholeSamples = uint64_t{native.rate} * packetMs % 1000 == 0;
    return {PA_SAMPLE_S16LE, wholeSamples ? native.rate : kFallbackRate, std::min(native.channels, kMostChannels)};
}

}  // namespace

// The stream needs the server's context and the format, so both are declared before it. The stream
// is then also destroyed before the connection.
Recorder::Recorder(std::unique_ptr<SoundServer> server, const pa_sample_spec& format, int packetMs)
    : server_(std::move(server)),
      format_(format),
      stream_(pa_stream_new(server_->context(), "Microphone", &format_, nullptr)),
      queue_(pa_usec_to_bytes(packetMs * PA_USEC_PER_MSEC, &format_)) {}

std::unique_ptr<Recorder> Recorder::open(std::unique_ptr<SoundServer> server, const Endpoint& source, int packetMs) {
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(server), formatFor(source.format, packetMs), packetMs));
    if (!recorder->stream_) return nullptr;

    const auto fragment = static_cast<uint32_t>(recorder->queue_.packetBytes()) / kFragmentsPerPacket;
    const pa_buffer_attr buffer{kServerChooses, kServerChooses, kServerChooses, kServerChooses, fragment};
    // Without PA_STREAM_DONT_MOVE the server could move the stream to another source when this one
    // goes. With it the stream ends, and `alive` turns false.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(recorder->stream_.get(), source.id.c_str(), &buffer, flags) < 0) return nullptr;
    return recorder->awaitPacket() ? std::move(recorder) : nullptr;
}

bool Recorder::alive() const {
    return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()));
}

PacketQueue& Recorder::receive() {
    server_->poll();
    drainStream();
    return queue_;
}

bool Recorder::pause() {
    return server_->await(pa_stream_cork(stream_.get(), 1, nullptr, nullptr));
}

bool Recorder::resume() {
    // The order matters: the flush empties the server's buffer, `receive` fetches what had already
    // arrived so that `clear` can drop it, and only then does recording go on.
    if (!server_->await(pa_stream_flush(stream_.get(), nullptr, nullptr))) return false;
    receive().clear();
    return server_->await(pa_stream_cork(stream_.get(), 0, nullptr, nullptr)) && awaitPacket();
}

void Recorder::drainStream() {
    const void* data = nullptr;
    size_t size = 0;
    // A size of 0 means that nothing is left, and then there is nothing to drop. Null data with a
    // size is a hole, which the queue fills with silence.
    while (pa_stream_peek(stream_.get(), &data, &size) == 0 && size > 0) {
        queue_.push(data, size);
        pa_stream_drop(stream_.get());
    }
}

bool Recorder::awaitPacket() {
    // A lost stream ends the wait early too, hence the second look at `alive` below.
    const auto settled = [this] {
        drainStream();
        return queue_.packets() > 0 || !alive();
    };
    return server_->runUntil(settled, kFirstPacketTimeout) && alive();
}

}  // namespace compat
