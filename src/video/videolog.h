#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace video {

/// What happened to each received frame, in one byte for each sequence number. Not thread-safe.
class VideoLog {
public:
    enum Mark : uint8_t { DecodeOnly = 0x20, HeldBack = 0x40, IFrame = 0x80 };

    /// Forgets the previous cycle of sequence numbers shortly before they wrap.
    void noteArrival(uint16_t seqid);
    void mark(uint16_t seqid, Mark what) { entries_[seqid] |= what; }
    /// `fastplay`, from 1 to 9, tells how far the frame trailed the sound.
    void noteRelease(uint16_t seqid, int fastplay) { entries_[seqid] += static_cast<uint8_t>(fastplay); }

    /// The first frame from 1 on that was seen, if it lies before `end`; otherwise there is no text.
    int first(uint16_t end) const;
    /// From `first` up to but not including `end`, such as "<I>11-1d90".
    std::string text(uint16_t end) const;

private:
    std::array<uint8_t, 65536> entries_{};
};

}  // namespace video
