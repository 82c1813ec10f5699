// From the senders and the host's streams to the speaker, on the playback thread.

#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudioengine.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <functional>
#include <string>

#include "audio/qrvaudiofilteraec3.h"
#include "audio/qrvaudiomixer.h"
#include "audio/qrvaudiosessionin.h"
#include "audio/qrvpcmdump.h"
#include "utils/logformat.h"
#include "utils/mainqueue.h"

namespace {

constexpr int64_t kSlowMixMs = 8;
/// Stands in a mix's timeline for the choice of the threshold.
constexpr int64_t kThresholdStep = -1;

// Thins out the trace: it first appears at the 100th muted pull, and as the count restarts at 1,
// every 99 pulls after that.
void noteMutedPull() {
    static std::atomic<int> mutedPulls{0};
    if (++mutedPulls % 100 != 0) return;
    mutedPulls = 1;
    QRV_TRACE("check_speaker_muted.");
}

}  // namespace

/// Times the steps of one collection, to name the slow sender or stream when it takes too long.
class QRVAudioEngine::MixTimeline {
public:
    // Room for 16 steps up front spares the usual collection any reallocation while it is being
    // timed.
    MixTimeline() { idandtime.reserve(16); }

    // Stores the time since the previous mark and moves that mark to now. With a start at 100 ms
    // and marks at 103 and 109, the entries are 3 and 6.
    void mark(int64_t id) {
        const int64_t now = currentTimeMs();
        idandtime.emplace_back(id, now - std::exchange(previous, now));
    }

    void warnIfSlow() const {
        const int64_t total = currentTimeMs() - start;
        // A total of exactly 8 ms already warns.
        if (total < kSlowMixMs) return;
        std::string details;
        for (const auto& [id, ms] : idandtime) details += std::to_string(id) + " : " + std::to_string(ms) + " , ";
        QRV_WARN("audio engine get to mix and play audio takes more than 8ms: %lld. details:%s", lld(total),
                 details.c_str());
    }

private:
    const int64_t start = currentTimeMs();
    // Initialised from start, so it has to stay declared after it.
    int64_t previous = start;
    std::vector<std::pair<int64_t, int64_t>> idandtime;
};

// Fills the block with the mix and returns the bytes filled, which is 0 only for an empty buffer.
// Stopped or muted, it still returns the full size, with silence in the block.
unsigned QRVAudioEngine::onRequestAudioPlaybackData(LMAudioBuffer& buffer) {
    char* block = reinterpret_cast<char*>(buffer.data.mutableData());
    const int size = static_cast<int>(buffer.data.size());
    if (size == 0) {
        const auto transport = transportSession.load();
        QRV_ERROR("REQUEST playback buffer: wrong buffer size: 0.%lld\n", lld(transport ? transport->uid.load() : 0));
        return 0;
    }

    const auto currentMixer = mixer.load();
    // The device is started before running is set and may pull in between, so silence is an
    // ordinary answer here.
    if (!running || !currentMixer) {
        std::fill_n(block, size, 0);
        QRV_LOG_ONE_IN(50, QRVLog::Trace, "(1/50) audioEngine Stopped");
        return size;
    }

    currentMixer->requestData(block, size);
    // Also while the speaker is muted, or the reference would lose its place beside the microphone.
    feedEchoReference(block, size);
    if (speakerMute) {
        noteMutedPull();
        std::fill_n(block, size, 0);
        return size;
    }

    // Reached only with the speaker on, so muted stretches are missing from the dump.
    playbackDump->write(block, size);
    if (screenShare.load().opened) {
        // The filter is held weakly and looked up for each block, so its owner may drop it during
        // a share.
        if (const auto filter = externalFilter.load().lock()) filter->onRecvExternalPlaybackbuffer(block, size);
    }
    return size;
}

void QRVAudioEngine::feedEchoReference(const char* pcm, int bytes) {
    const auto canceller = echoCanceller.load();
    if (!canceller || !filterConfig.load().aecOn) {
        QRV_WARN("webrtcAEC3 is nullptr");
        return;
    }
    // Reference audio also arrives through onRecvExternalPlaybackbuffer; the lock keeps the two
    // from writing into the canceller at once.
    std::lock_guard lock(referenceLock);
    canceller->putReferenceAudio(pcm, bytes);
}

void QRVAudioEngine::onRecvExternalPlaybackbuffer(char* pcm, int bytes) {
    if (!pcm || bytes <= 0) return;
    const auto canceller = echoCanceller.load();

    std::lock_guard lock(referenceLock);
    if (canceller) canceller->putReferenceAudio(pcm, bytes);
    playbackDump->write(pcm, bytes);
}

// Collects one block from each sender and external stream that has something to give; the list is
// empty when the engine is stopped or nobody is heard.
std::vector<shared_const_buffer> QRVAudioEngine::requestDataFromAudioInsOfSize(int size) {
    std::vector<shared_const_buffer> dins;
    if (!running) return dins;

    MixTimeline timeline;
    NLock lock(engineLock);
    // Worked out under the same hold of engineLock as the loop below, so it fits exactly the
    // sessions that are asked.
    const int threshold = mixThreshold();
    timeline.mark(kThresholdStep);

    // Every session is asked, so that those outside the mix keep pace too.
    for (const auto& [uid, session] : receiveSessions) {
        shared_const_buffer audio = session->requestDataOfSize(size, threshold);
        // A session without audio gets no mark, so the time it took is counted in the next entry
        // of the timeline.
        if (audio.empty()) continue;
        dins.push_back(std::move(audio));
        timeline.mark(uid);
    }
    collectExternalStreams(size, dins, timeline);
    // Released before the warning, so that building and writing the log text does not hold up
    // incoming packets.
    lock.setUnlock();

    timeline.warnIfSlow();
    return dins;
}

/// The priority of the quietest sender who has a place in the mix. At least 1, which keeps the silent out.
int QRVAudioEngine::mixThreshold() const {
    const int places = maxMixNum;
    // Everyone fits, so only the silent need keeping out.
    if (std::ssize(receiveSessions) <= places) return 1;

    std::vector<int> pri;
    pri.reserve(receiveSessions.size());
    for (const auto& [uid, session] : receiveSessions) pri.push_back(session->mixPriority);
    const auto lastPlace = pri.begin() + places - 1;
    // Puts the element that a descending sort would have at lastPlace there, without sorting the
    // rest. It reorders the list, which is why the priorities are copied.
    std::ranges::nth_element(pri, lastPlace, std::greater{});
    return std::max(*lastPlace, 1);
}

// Runs under the engineLock taken by its caller. A stream short of data is left out of this mix,
// and its warning is thinned to one in ten.
void QRVAudioEngine::collectExternalStreams(int size, std::vector<shared_const_buffer>& dins, MixTimeline& timeline) {
    for (const auto& [index, stream] : externalStreams) {
        if (!stream->isValid()) continue;

        shared_const_buffer ext_stream_buf(static_cast<size_t>(size));
        if (stream->getData(reinterpret_cast<char*>(ext_stream_buf.mutableData()), pcm::wholeSampleBytes(size))) {
            dins.push_back(std::move(ext_stream_buf));
            timeline.mark(index);
        } else {
            QRV_LOG_ONE_IN(10, QRVLog::Warning,
                           "(1/10) external audio stream %d %p is valid, but there's no enough data. size:%d",
                           stream->getStreamIndex(), static_cast<void*>(stream.get()), size);
        }
    }
}

void QRVAudioEngine::reportAudioVolume(int level, int64_t uid) {
    if (!running) return;
    // The task holds the engine alive until it runs, while the listener is looked up only then and
    // may be gone.
    postToMainQueue([self = shared_from_this(), level, uid] {
        if (const auto listener = self->delegate.load().lock()) listener->onAudioVolume(level, uid);
    });
}

std::shared_ptr<LMExternalAudioStreamProtocol> QRVAudioEngine::addExternalAudioStream(int inputRate,
                                                                                      int inputChannels) {
    const auto stream =
        std::make_shared<LMExternalAudioStream>(getAudioSampleRate(), inputRate, inputChannels, streamFactory);
    if (!stream->isValid()) return nullptr;

    NLock lock(engineLock);
    // emplace does not overwrite, so on a duplicate index the stream already in the map stays, and
    // the caller gets null.
    const auto [entry, added] = externalStreams.emplace(stream->getStreamIndex(), stream);
    if (added) return stream;

    QRV_ERROR("should not happen: created new external stream idx found in map. %d. created :%p. exists:%p",
              stream->getStreamIndex(), static_cast<void*>(stream.get()), static_cast<void*>(entry->second.get()));
    return nullptr;
}

void QRVAudioEngine::removeExternalAudioStream(int index) {
    NLock lock(engineLock);
    // extract hands over the entry without destroying the stream under the lock; an unknown index
    // gives an empty handle and nothing is closed.
    const auto removed = externalStreams.extract(index);
    // Closing waits for an `append` of the host's, which the playback should not.
    lock.setUnlock();
    if (removed) removed.mapped()->close();
}
