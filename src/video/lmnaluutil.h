#pragma once

#include <vuder/buffer.h>

#include <cstdint>

/// The parameter sets of a key frame, each without its start code or length.
struct NALUnitInfo {
    shared_const_buffer vps;  ///< HEVC only.
    shared_const_buffer sps;
    shared_const_buffer pps;
    /// The leading part of the frame that holds them, in start-code form.
    shared_const_buffer csd0;
    /// False for HEVC, and for what was not recognised.
    bool is264 = false;
    /// The frame came in length-prefixed form.
    bool isIOS = false;

    shared_const_buffer getCsd0() const { return csd0; }
    /// True when every parameter set of the codec is there.
    bool isComplete() const { return !sps.empty() && !pps.empty() && (is264 || !vps.empty()); }
};

/// Reads H.264 and HEVC frames, in which each unit follows either a start code or its 4-byte big-endian length.
/// The input may be anything: no read or write leaves the buffer.
class NALUnitUtil {
public:
    /// Recognises the form and the codec of a key frame, as `isStartCodeKeyFrame` does. The lengths that it passes in
    /// a length-prefixed frame become start codes in place, for every holder of the bytes, once the form is known.
    static NALUnitInfo splitInfoFromIFrame(const shared_const_buffer& frame);
    /// The same for data in start-code form, which is left as it is.
    static NALUnitInfo getFromAndroidCSD0(const shared_const_buffer& data);
    /// Turns the lengths from `offset` on into start codes, in place, unless a start code stands there.
    static void lengthPrefixToStartCode(const shared_const_buffer& frame, uint32_t offset);

    /// Whether the bytes at `offset` are 00 00 00 01, in either byte order. A 3-byte start code cannot be told from a
    /// length of 256 to 511, and here counts as a length.
    static bool isStartCodeForm(const shared_const_buffer& frame, uint32_t offset = 0);
    /// Whether a key frame is in start-code form: it passes `isStartCodeForm`, or it begins with 00 00 01 and reads
    /// better as start codes than as lengths. A reading whose first unit is a parameter set, a delimiter or
    /// supplemental information and that finds every parameter set, none of these units with the forbidden bit set,
    /// beats one that does not; and one whose first unit could open a key frame, even one without parameter sets,
    /// beats one whose first unit could not, a unit with the forbidden bit set opening none. Where both read as well,
    /// the frame is in start-code form when a parameter set, delimiter or supplemental information follows 00 00 01
    /// and its bytes do not read as lengths to within the few bytes that `lengthPrefixToStartCode` leaves.
    static bool isStartCodeKeyFrame(const shared_const_buffer& frame);
    /// The position of the next start code at or after `from`, or `size`.
    static uint32_t findNextStartCode(const uint8_t* data, uint32_t size, uint32_t from);
    static bool isStartCode(const uint8_t* data, uint32_t size, uint32_t pos);

    static constexpr int h264NalType(uint8_t header) { return header & 0x1F; }
    static constexpr int hevcNalType(uint8_t header) { return (header & 0x7E) >> 1; }
};
