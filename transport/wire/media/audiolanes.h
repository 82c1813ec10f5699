#pragma once

#include <deque>
#include <map>

#include "wire/media/arrivals.h"

// Audio is too urgent to be sent again. Instead each datagram repeats the packets before it.

namespace vuder::media {

constexpr size_t kMaxAudioPacketBytes = kMaxPayloadBytes - AudioBundle::kHeaderBytes - AudioBundle::kPacketHeaderBytes;

/// How often each packet must be repeated for about one in a hundred to stay lost.
constexpr int audioRepeatForLoss(double loss) {
    return loss >= 0.25 ? 3 : loss >= 0.10 ? 2 : loss >= 0.02 ? 1 : 0;
}

class AudioBundler {
public:
    /// The packet with up to `repeat` of its predecessors, as far as they fit. Valid until the next call.
    AudioBundle bundle(int64_t source, ByteSpan packet, int repeat);

private:
    struct History {
        uint16_t next = 0;
        std::deque<Bytes> packets;
    };
    std::map<int64_t, History> sources_;
};

class AudioUnbundler {
public:
    /// Removes the packets that have arrived before.
    void keepNew(AudioBundle& bundle);

private:
    std::map<int64_t, SequenceWindow> sources_;
};

}  // namespace vuder::media
