#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace compat {

/// Cuts recorded bytes into packets of one size for a reader that takes one at each tick of its own clock.
///
/// Such a reader never works off a backlog, whether it comes from a hiccup or from a sound card that runs slightly
/// fast, so the backlog would be delay for the rest of the call. Packets that were surplus at every read of a whole
/// window are therefore dropped; those that only bridge the gaps of a source that delivers in bursts are not.
class PacketQueue {
public:
    static constexpr int kWindowReads = 50;

    explicit PacketQueue(size_t packetBytes) : packetBytes_(packetBytes) {}

    size_t packetBytes() const { return packetBytes_; }
    size_t packets() const { return bytes_.size() / packetBytes_; }

    /// Null `data` stands for silence.
    void push(const void* data, size_t size);
    /// Takes a packet, of which there must be one, and returns its position in the stream, counted in packets.
    int64_t pop(std::span<uint8_t> packet);
    void clear();

private:
    void discard(size_t count);
    void beginWindow();

    const size_t packetBytes_;
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int windowReads_ = 0;
    size_t leastSurplus_ = SIZE_MAX;
};

}  // namespace compat
