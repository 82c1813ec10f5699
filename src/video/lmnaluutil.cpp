#include "video/lmnaluutil.h"

#include <vuder/log.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint32_t kPrefixSize = 4;
constexpr std::array<uint8_t, kPrefixSize> kStartCode{0, 0, 0, 1};
constexpr std::array<uint8_t, 3> kShortStartCode{0, 0, 1};

enum H264Type { kH264Sei = 6, kH264Sps = 7, kH264Pps = 8, kH264Delimiter = 9 };
enum HevcType { kHevcVps = 32, kHevcSps = 33, kHevcPps = 34, kHevcPrefixSei = 39, kH264SpsReadAsHevc = 51 };

// Read as H.264 this byte would be supplemental information marked as a reference, which no encoder may write.
constexpr uint8_t kHevcDelimiterHeader = 0x46;

enum class Unit { Header, Delimiter, Other };

Unit readAsH264(NALUnitInfo& info, Bytes unit) {
    switch (NALUnitUtil::h264NalType(unit[0])) {
        case kH264Sps: info.sps = shared_const_buffer(unit); break;
        case kH264Pps: info.pps = shared_const_buffer(unit); break;
        case kH264Sei: break;
        case kH264Delimiter: return Unit::Delimiter;
        default: return Unit::Other;
    }
    info.is264 = true;
    return Unit::Header;
}

/// Stores `unit` if it is a parameter set. A frame counts as HEVC unless its first unit shows it to be H.264.
Unit readUnit(NALUnitInfo& info, Bytes unit, bool isFirst) {
    if (info.is264) return readAsH264(info, unit);

    const int type = NALUnitUtil::hevcNalType(unit[0]);
    if (type >= kHevcVps && type <= kHevcPps) {
        (type == kHevcVps ? info.vps : type == kHevcSps ? info.sps : info.pps) = shared_const_buffer(unit);
        return Unit::Header;
    }
    // Encoders put supplemental information ahead of the parameter sets too, in as many units as they like. Read as
    // H.264 its header would be an extension unit, which no key frame opens with.
    const bool nothingFound = info.vps.empty() && info.sps.empty() && info.pps.empty();
    if (type == kHevcPrefixSei && (isFirst || nothingFound)) return Unit::Header;
    if (!isFirst) return Unit::Other;
    if (unit[0] == kHevcDelimiterHeader) return Unit::Delimiter;
    if (type != kH264SpsReadAsHevc) return readAsH264(info, unit);

    info.is264 = true;
    info.sps = shared_const_buffer(unit);
    return Unit::Header;
}

void warnOfMissingSets(const NALUnitInfo& info) {
    if (info.sps.empty()) QRV_WARN("sps missing in csd0");
    if (info.pps.empty()) QRV_WARN("pps missing in csd0");
    if (!info.is264 && info.vps.empty()) QRV_WARN("vps missing in csd0");
}

/// The unit whose length stands at `pos`, if all of it lies within the frame.
std::optional<Bytes> prefixedUnitAt(Bytes frame, size_t pos) {
    if (pos > frame.size() || frame.size() - pos < kPrefixSize) return std::nullopt;
    size_t length = 0;
    for (const uint8_t byte : frame.subspan(pos, kPrefixSize)) length = length << 8 | byte;
    const Bytes rest = frame.subspan(pos + kPrefixSize);
    if (length > rest.size()) return std::nullopt;
    return rest.first(length);
}

template <size_t N>
bool standsAt(Bytes data, size_t pos, const std::array<uint8_t, N>& code) {
    return pos <= data.size() && data.size() - pos >= N && std::ranges::equal(data.subspan(pos, N), code);
}

/// What the walk over the lengths found, before any byte is changed: the record, and the lengths that rewriting it
/// turns into start codes. `csd0` ends where the walk ended.
struct LengthReading {
    NALUnitInfo info;
    std::vector<size_t> prefixes;
    size_t end = 0;
};

LengthReading readLengthPrefixed(Bytes frame) {
    LengthReading reading;
    NALUnitInfo& info = reading.info;
    info.isIOS = true;
    size_t& pos = reading.end;
    for (bool isFirst = true; !info.isComplete();) {
        const auto unit = prefixedUnitAt(frame, pos);
        if (!unit || unit->empty()) break;
        // The unit that ends the walk gets its start code too.
        reading.prefixes.push_back(pos);
        const Unit kind = readUnit(info, *unit, isFirst);
        if (kind == Unit::Other) break;
        if (kind == Unit::Header) isFirst = false;
        pos += kPrefixSize + unit->size();
    }
    return reading;
}

NALUnitInfo rewriteLengthPrefixed(const shared_const_buffer& frame, LengthReading reading) {
    for (const size_t pos : reading.prefixes) {
        const Bytes unit = *prefixedUnitAt(frame.span(), pos);
        QRV_TRACE("copy nalu type %d ,length:%d. buf total size:%d....\n",
                  reading.info.is264 ? NALUnitUtil::h264NalType(unit.front()) : NALUnitUtil::hevcNalType(unit.front()),
                  static_cast<int>(unit.size()), static_cast<int>(frame.size()));
        std::ranges::copy(kStartCode, frame.mutableData() + pos);
    }
    reading.info.csd0 = shared_const_buffer(frame.span().first(reading.end));
    warnOfMissingSets(reading.info);
    return std::move(reading.info);
}

/// The start-code walk, which changes nothing. False as second when the data does not begin with a start code.
std::pair<NALUnitInfo, bool> readStartCodes(Bytes bytes) {
    const auto size = static_cast<uint32_t>(bytes.size());
    NALUnitInfo info;
    uint32_t pos = 0;
    uint32_t delimiterEnd = 0;
    while (pos < size && !info.isComplete()) {
        if (!NALUnitUtil::isStartCode(bytes.data(), size, pos)) return {std::move(info), false};
        const bool isFirst = pos == delimiterEnd;
        const uint32_t header = pos + (standsAt(bytes, pos, kStartCode) ? kPrefixSize : kPrefixSize - 1);
        pos = NALUnitUtil::findNextStartCode(bytes.data(), size, header);
        if (pos == header) continue;

        const Unit kind = readUnit(info, bytes.subspan(header, pos - header), isFirst);
        if (kind == Unit::Delimiter && isFirst) delimiterEnd = pos;
    }
    info.csd0 = shared_const_buffer(bytes.subspan(delimiterEnd, pos - delimiterEnd));
    return {std::move(info), true};
}

constexpr uint8_t kForbiddenBit = 0x80;

/// Whether a key frame may begin with a unit of this header, in either codec: a parameter set, a delimiter or
/// supplemental information.
bool opensKeyFrame(uint8_t header) {
    constexpr int kHevcDelimiter = 35;
    if (header & kForbiddenBit) return false;
    const int h264 = NALUnitUtil::h264NalType(header);
    const int hevc = NALUnitUtil::hevcNalType(header);
    return (h264 >= kH264Sei && h264 <= kH264Delimiter) || (hevc >= kHevcVps && hevc <= kHevcDelimiter) ||
           hevc == kHevcPrefixSei;
}

/// Whether a key frame that carries no parameter sets may begin with this header: a slice that needs no earlier
/// picture.
bool opensBareKeyFrame(uint8_t header) {
    constexpr int kH264Idr = 5;
    constexpr int kHevcFirstIrap = 16, kHevcLastIrap = 21;
    const int hevc = NALUnitUtil::hevcNalType(header);
    return !(header & kForbiddenBit) &&
           (NALUnitUtil::h264NalType(header) == kH264Idr || (hevc >= kHevcFirstIrap && hevc <= kHevcLastIrap));
}

/// How well a reading fits a key frame: 2 when its first unit is a parameter set, a delimiter or supplemental
/// information and it finds every parameter set, and none of these units has the forbidden bit set; 1 when its first
/// unit could at least open a key frame, even one that carries no parameter sets (a slice that needs no earlier
/// picture), with the forbidden bit clear; and 0 when its first unit could not.
int fitOf(const NALUnitInfo& info, std::optional<uint8_t> firstHeader) {
    if (!firstHeader) return 0;
    const auto clean = [](const shared_const_buffer& unit) {
        return unit.empty() || !(unit.data()[0] & kForbiddenBit);
    };
    if (opensKeyFrame(*firstHeader) && info.isComplete() && clean(info.vps) && clean(info.sps) && clean(info.pps)) {
        return 2;
    }
    return opensKeyFrame(*firstHeader) || opensBareKeyFrame(*firstHeader) ? 1 : 0;
}

/// Whether the lengths, read from the start, step through the whole frame, apart from the few bytes after the last
/// unit that `lengthPrefixToStartCode` leaves too.
bool isChainOfLengths(Bytes frame) {
    size_t pos = 0;
    while (frame.size() - pos > kPrefixSize) {
        const auto unit = prefixedUnitAt(frame, pos);
        if (!unit) return false;
        pos += kPrefixSize + unit->size();
    }
    return true;
}

/// The two readings of a key frame, when it is not plainly in one form.
struct Readings {
    NALUnitInfo startCodes;
    LengthReading lengths;
    bool isStartCode = false;
};

Readings readBothWays(Bytes bytes) {
    Readings readings{readStartCodes(bytes).first, readLengthPrefixed(bytes)};
    const auto lengthHeader = [&]() -> std::optional<uint8_t> {
        const auto unit = prefixedUnitAt(bytes, 0);
        return unit && !unit->empty() ? std::optional(unit->front()) : std::nullopt;
    };
    const int startFit = fitOf(readings.startCodes, bytes[kShortStartCode.size()]);
    const int lengthFit = fitOf(readings.lengths.info, lengthHeader());
    // Where both fit as well, a short start code counts only where a key frame's first unit follows it and the bytes
    // do not read as lengths.
    readings.isStartCode = startFit != lengthFit
                               ? startFit > lengthFit
                               : opensKeyFrame(bytes[kShortStartCode.size()]) && !isChainOfLengths(bytes);
    return readings;
}

bool beginsWithShortStartCode(Bytes bytes) {
    return standsAt(bytes, 0, kShortStartCode) && bytes.size() > kShortStartCode.size();
}

}  // namespace

NALUnitInfo NALUnitUtil::splitInfoFromIFrame(const shared_const_buffer& frame) {
    if (frame.size() < kPrefixSize) return {};
    if (isStartCodeForm(frame)) return getFromAndroidCSD0(frame);
    if (!beginsWithShortStartCode(frame.span())) return rewriteLengthPrefixed(frame, readLengthPrefixed(frame.span()));

    Readings readings = readBothWays(frame.span());
    if (!readings.isStartCode) return rewriteLengthPrefixed(frame, std::move(readings.lengths));
    warnOfMissingSets(readings.startCodes);
    return std::move(readings.startCodes);
}

bool NALUnitUtil::isStartCodeKeyFrame(const shared_const_buffer& frame) {
    // 00 00 01 also begins every length of 256 to 511. Rewriting a start code as a length would destroy the header
    // of the unit after it, and reading lengths as start codes finds false units, mostly headed by a length's low
    // byte, which the forbidden bit gives away only where that byte is 128 or more. So the frame is read both ways.
    return isStartCodeForm(frame) || (beginsWithShortStartCode(frame.span()) && readBothWays(frame.span()).isStartCode);
}

NALUnitInfo NALUnitUtil::getFromAndroidCSD0(const shared_const_buffer& data) {
    auto [info, isNalBytes] = readStartCodes(data.span());
    if (!isNalBytes) {
        QRV_ERROR("buffer isn't a nalu bytes\n");
        return info;
    }
    warnOfMissingSets(info);
    return info;
}

void NALUnitUtil::lengthPrefixToStartCode(const shared_const_buffer& frame, uint32_t offset) {
    if (isStartCodeForm(frame, offset)) return;
    size_t pos = offset;
    while (const auto unit = prefixedUnitAt(frame.span(), pos)) {
        std::ranges::copy(kStartCode, frame.mutableData() + pos);
        pos += kPrefixSize + unit->size();
        if (frame.size() - pos <= kPrefixSize) return;
    }
}

bool NALUnitUtil::isStartCodeForm(const shared_const_buffer& frame, uint32_t offset) {
    constexpr std::array<uint8_t, kPrefixSize> kReversedStartCode{1, 0, 0, 0};
    return standsAt(frame.span(), offset, kStartCode) || standsAt(frame.span(), offset, kReversedStartCode);
}

uint32_t NALUnitUtil::findNextStartCode(const uint8_t* data, uint32_t size, uint32_t from) {
    for (size_t pos = from; pos + kPrefixSize < size; ++pos) {
        if (isStartCode(data, size, static_cast<uint32_t>(pos))) return static_cast<uint32_t>(pos);
    }
    constexpr uint32_t kTail = kShortStartCode.size();
    const bool endsInStartCode = size >= kTail && size - kTail >= from && isStartCode(data, size, size - kTail);
    return endsInStartCode ? size - kTail : size;
}

bool NALUnitUtil::isStartCode(const uint8_t* data, uint32_t size, uint32_t pos) {
    return standsAt({data, size}, pos, kShortStartCode) || standsAt({data, size}, pos, kStartCode);
}
