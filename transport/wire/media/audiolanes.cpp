#include "wire/media/audiolanes.h"

#include <algorithm>

namespace vuder::media {
namespace {

constexpr size_t kMaxSources = 4096;

}  // namespace

AudioBundle AudioBundler::bundle(int64_t source, ByteSpan packet, int repeat) {
    History& history = sources_[source];
    if (history.packets.size() == AudioBundle::kMaxPackets) history.packets.pop_back();
    history.packets.emplace_front(packet.begin(), packet.end());

    AudioBundle bundle{source, ++history.next};
    size_t bytes = AudioBundle::kHeaderBytes;
    for (const Bytes& earlier : history.packets) {
        bytes += AudioBundle::kPacketHeaderBytes + earlier.size();
        if (bytes > kMaxPayloadBytes || static_cast<int>(bundle.packets.size()) > repeat) break;
        bundle.packets.emplace_back(earlier);
        --bundle.firstNumber;
    }
    std::ranges::reverse(bundle.packets);
    return bundle;
}

void AudioUnbundler::keepNew(AudioBundle& bundle) {
    if (sources_.size() == kMaxSources) sources_.clear();
    SequenceWindow& window = sources_[bundle.source];
    size_t kept = 0;
    for (size_t index = 0; index < bundle.packets.size(); ++index)
        if (window.insert(static_cast<uint16_t>(bundle.firstNumber + index)))
            bundle.packets[kept++] = bundle.packets[index];
    bundle.packets.resize(kept);
}

}  // namespace vuder::media
