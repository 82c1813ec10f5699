#pragma once

#include <cstring>
#include <optional>

#include "wire/media/messages.h"

namespace mediatest {

using namespace vuder::media;

/// Bytes that depend on the seed, their position and their number, so that any damage shows.
inline Bytes pattern(int seed, size_t size) {
    constexpr size_t kPeriod = 251;  // A prime: no two neighbouring fragments are alike.
    Bytes bytes(size);
    for (size_t index = 0; index < std::min(size, kPeriod); ++index)
        bytes[index] = static_cast<uint8_t>(index * 7 + static_cast<size_t>(seed) + size);
    for (size_t filled = kPeriod; filled < size; filled *= 2)
        std::memcpy(&bytes[filled], bytes.data(), std::min(filled, size - filled));
    return bytes;
}

inline bool isPattern(ByteSpan bytes, int seed) {
    return bytes.empty() || std::memcmp(bytes.data(), pattern(seed, bytes.size()).data(), bytes.size()) == 0;
}

struct FakeFrame {
    int16_t seqid;
    bool key;
    Bytes context;
    Bytes payload;
};

/// Makes frames of the sizes that an encoder would, with a key frame only when asked.
struct FakeEncoder {
    static constexpr int kFramesPerSecond = 30;
    static constexpr int kKeyFrameWeight = 6;

    FakeFrame encode(int kbps) {
        const bool key = std::exchange(keyWanted, false);
        const size_t size = size_t{1} * kbps * 125 / kFramesPerSecond * (key ? kKeyFrameWeight : 1);
        seqid = static_cast<int16_t>(seqid + 1);
        return {seqid, key, {key, thumbnail}, pattern(seqid, size)};
    }

    bool thumbnail = false;
    bool keyWanted = true;
    int16_t seqid = -100;
};

/// Counts as corrupt what a decoder would show as garbage: a damaged frame, or one whose predecessor it did not get.
struct FakeDecoder {
    void decode(int16_t seqid, ByteSpan context, ByteSpan payload, TimePoint now) {
        const bool key = context[0] != 0;
        const bool follows = frames > 0 && seqid == static_cast<int16_t>(lastSeqid + 1) && thumbnail == context[1];
        if (!isPattern(payload, seqid) || !(key || follows)) ++corrupt;
        if (frames++ > 0) longestFreeze = std::max(longestFreeze, now - lastAt);
        keyFrames += key;
        thumbnail = context[1] != 0;
        lastSeqid = seqid;
        lastAt = now;
    }

    int frames = 0;
    int keyFrames = 0;
    int corrupt = 0;
    bool thumbnail = false;
    int16_t lastSeqid = 0;
    TimePoint lastAt;
    Duration longestFreeze{};
};

}  // namespace mediatest
