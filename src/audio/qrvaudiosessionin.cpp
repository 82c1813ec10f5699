/*
 * Turns one sender's packets into PCM at the pace of playback. Arriving packets update his
 * priority and go into the jitter buffer; each pull first decides whether he is mixed, then takes
 * frames until the ring can serve it, and finally measures the level. Frames are decoded,
 * concealed or replaced by silence, and all three end up in the ring, so the pull has the same
 * course whether he is heard or not. The two threads meet in the jitter buffer and in atomics such
 * as `mixPriority`; ring, scratch frame and level belong to playback.
 */
#include "audio/qrvaudiosessionin.h"

#include <algorithm>
#include <string>

#include "audio/lmaudiocodecmetrix.h"
#include "audio/qrvaudioframecontext.h"
#include "audio/qrvopus.h"
#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

namespace {

/// Below it, a sender's packets have long been silent: he is not heard whatever the threshold.
constexpr int kLowestPriorityHeard = 1;

/// A larger pull is served in pieces, since the ring could never hold it.
constexpr int kMaxPieceBytes = QRVRingBuffer::kDefaultSize / 2;

/// It rises fast, so that a speaker's first word is heard, and falls slowly, so that he keeps his place in a pause.
constexpr int nextPriority(int priority, int loudness) {
    // From 100, a loudness of 600 gives (600 + 400) / 5 = 200 at once, while a loudness of 0 gives
    // 1900 / 20 = 95.
    return loudness > priority ? (loudness + 4 * priority) / 5 : (19 * priority + loudness) / 20;
}

template <typename Rule>
void update(std::atomic<int>& value, Rule rule) {
    // Packets raise or lower the priority on one thread while a waiting pull lowers it on another.
    // A failed exchange reloads `old`, and the rule is applied again to the fresh value, so
    // neither change is lost.
    int old = value;
    while (!value.compare_exchange_weak(old, rule(old))) continue;
}

}  // namespace

std::shared_ptr<QRVAudioSessionIn> QRVAudioSessionIn::init(int sampleRate, int frameMs, int64_t from,
                                                           std::shared_ptr<QRVCallQuality> callQuality) {
    auto decoder = QRVOpus::initWithSampleRate(sampleRate, frameMs);
    if (!decoder || sampleRate < pcm::kMinSampleRate) return nullptr;

    auto session = std::make_shared<QRVAudioSessionIn>(Key{}, sampleRate, std::move(decoder), std::move(callQuality));
    session->setFrom(from);
    return session;
}

QRVAudioSessionIn::QRVAudioSessionIn(Key, int sampleRate, std::shared_ptr<QRVOpus> decoder,
                                     std::shared_ptr<QRVCallQuality> quality)
    : sampleRate(sampleRate),
      callQuality(std::move(quality)),
      decoder(std::move(decoder)),
      metrics(std::make_shared<LMAudioCodecMetrix>()) {
    metrics->start();
    ring.setSampleRate(sampleRate);
    jitterBuffer.callQuality = callQuality;
}

QRVAudioSessionIn::~QRVAudioSessionIn() {
    // The indicator has to be read before the metrics are reset below.
    if (callQuality && metrics->bitRate.historyCount() > 0) callQuality->setAudioInBitRate(from, metrics->indicator());
    metrics->stop();
    metrics->reset();
}

void QRVAudioSessionIn::setFrom(int64_t sender) {
    from = jitterBuffer.uid = sender;
    robot = std::to_string(sender).starts_with(kRobotIdMark);
    if (robot) QRV_TRACE("%lld is robot\n", lld(sender));
}

int QRVAudioSessionIn::getAudioFrameMs() const {
    return decoder->getFrameMs();
}

void QRVAudioSessionIn::processReceiveAudioData(shared_const_buffer payload,
                                                std::shared_ptr<QRVAudioFrameContext> context, short seqid,
                                                int64_t sender) {
    if (sender != from) {
        QRV_WARN("incorrect from:%llu. need:%llu", llu(sender), llu(from));
        return;
    }

    // A context without the extension reports -1 and leaves the priority as it was.
    if (const int level = context->getvolume(); level >= 0)
        update(mixPriority, [level](int priority) { return nextPriority(priority, pcm::kVolumeLevels[level]); });
    // This reads the context, so it has to come before the context is moved into the frame.
    inputMs += context->frameMs();
    jitterBuffer.putFrame(std::make_shared<QRVBufferFrame>(QRVBufferFrame{
        .payload = std::move(payload), .seqid = static_cast<uint16_t>(seqid), .context = std::move(context)}));
}

shared_const_buffer QRVAudioSessionIn::requestDataOfSize(int size, int mixThreshold) {
    if (size <= 0) return shared_const_buffer::EMPTY;

    const int ms = pcm::durationMs(size, sampleRate);
    Pull pull = beginPull(ms, mixThreshold);
    // Also done for a sender who is not mixed: his packets must leave the jitter buffer in time,
    // or he would come back late when he is mixed again.
    fill(size, pull);
    measureLevel(size, pull.frameWeight);

    if (playoutLevel.level() > 0) metrics->bitRate.addValue(size);
    if (!mixing) return shared_const_buffer::EMPTY;
    if (callQuality && ms > 0) callQuality->reportAudioSessionTime(from, ms);
    return {pulled.data(), pulled.size()};
}

bool QRVAudioSessionIn::qualifies(int mixThreshold) const {
    // Half of the lowest threshold is 0, which would keep a sender who has fallen silent in the mix for ever.
    return !robot && mixPriority >= std::max(kLowestPriorityHeard, mixing ? mixThreshold / 2 : mixThreshold);
}

QRVAudioSessionIn::Pull QRVAudioSessionIn::beginPull(int ms, int mixThreshold) {
    playMs += ms;
    const bool waiting = jitterBuffer.isWaiting();
    // `qualifies` still sees the `mixing` of the previous pull here, which is what grants the
    // lower threshold to a sender already in the mix.
    mixing = qualifies(mixThreshold) && !waiting;
    if (mixing) return {};

    QRV_VERBOSE("ismixing is false for from:%lld. mixPriority:%d,mixThreshold:%d. isrobot:%d, waiting:%d\n", lld(from),
                mixPriority.load(), mixThreshold, robot, waiting);
    (waiting ? waitingMs : noMixMs) += ms;
    // `mixing` is false by now, so being held back takes the full threshold, not half of it. The
    // answer is fixed before the priority decays below, from 100 to 98 for instance.
    const Pull pull{.heldBack = waiting && qualifies(mixThreshold)};
    // A sender who has stopped sending must not keep a place in the mix.
    if (waiting) update(mixPriority, [](int priority) { return priority * 49 / 50; });
    return pull;
}

void QRVAudioSessionIn::fill(int size, Pull& pull) {
    pulled.assign(size, 0);
    // An odd last byte is never filled and keeps the 0 from `assign`.
    const int wanted = pcm::wholeSampleBytes(size);
    for (int filled = 0; filled < wanted;) {
        // The loop below ends because `produceFrame` adds at least one sample to the ring, unless
        // it has consumed a packet marked to be dropped.
        const int piece = std::min(wanted - filled, kMaxPieceBytes);
        while (!ring.getData(&pulled[filled], piece)) produceFrame(pull);
        filled += piece;
    }
}

void QRVAudioSessionIn::produceFrame(Pull& pull) {
    const QRVJitterBuffer::Frame frame = jitterBuffer.getFrame();
    if (frame) {
        currentSeqid = frame->seqid;
        if (frame->drop) return;
        // Set for an unmixed sender too, since `queueSilence` asks the decoder how long a frame
        // is. Without a frame, the length of the last one stays in force.
        decoder->setFrameMs(frame->context->frameMs());
        pull.frameWeight = pcm::frameWeight(frame->context->frameMs());
    }

    if (mixing) return frame ? decode(*frame, pull.frameWeight) : conceal();

    const int ms = queueSilence();
    // Silence counts as a stutter only if the sender would have been heard. His session time is
    // reported here because `requestDataOfSize` returns before its own report when he is not
    // mixed.
    if (!frame && pull.heldBack && callQuality && ms > 0) {
        reportStutter(ms, false);
        callQuality->reportAudioSessionTime(from, ms);
    }
}

void QRVAudioSessionIn::decode(const QRVBufferFrame& frame, int frameWeight) {
    const uint8_t* packet = frame.payload.data();
    const int length = static_cast<int>(frame.payload.size());

    // Opus carries a copy of the preceding frame in a packet's FEC data, so the recovered frame
    // must be queued before the packet's own. Such a packet yields two frames of audio.
    if (frame.useFec) {
        if (const int samples = decoder->decodeWithFEC(packet, pcmFrame.data(), length); samples > 0)
            reportStutter(queueFrame(samples), true);
        else
            QRV_WARN("decodeWithFEC failed");
    }

    if (const int samples = decoder->decode(packet, pcmFrame.data(), length); samples > 0) {
        reportStutter(queueFrame(samples), true);
        // At most one cut in 20 ms, whatever the frame length.
        if (jitterBuffer.isFastPlaying() && frame.seqid % frameWeight == 0) ring.tryFastPlay(frame.fastPlayFactor);
    } else {
        QRV_WARN("opus decode failed: ret value:%d\n", samples);
    }

    if (callQuality) callQuality->reportAudioCatonEnd(from, playoutLevel.level());
}

void QRVAudioSessionIn::conceal() {
    // A null packet makes Opus invent a continuation from its past state, which hides a short gap
    // better than silence does.
    const int samples = decoder->decode(nullptr, pcmFrame.data(), 0);
    if (samples <= 0) {
        QRV_WARN("opous decode with NULL failed");
        queueSilence();  // The pull has to end.
        return;
    }
    const int ms = queueFrame(samples);
    waitingMs += ms;
    reportStutter(ms, false);
}

/// Moves the first `samples` of `pcmFrame` into the ring and returns their milliseconds.
int QRVAudioSessionIn::queueFrame(int samples) {
    const int bytes = samples * pcm::kSampleBytes;
    ring.putFrame(reinterpret_cast<const char*>(pcmFrame.data()), bytes);
    return pcm::durationMs(bytes, sampleRate);
}

int QRVAudioSessionIn::queueSilence() {
    // At least one sample, or the loop in `fill` might never end; at most what `pcmFrame` can
    // hold.
    const int samples = std::clamp(decoder->getDecodeFrameSize(), 1, kMaxFrameSamples);
    std::fill_n(pcmFrame.begin(), samples, 0);
    return queueFrame(samples);
}

void QRVAudioSessionIn::reportStutter(int ms, bool weak) const {
    if (callQuality && ms > 0) callQuality->reportAudioCatonDuration(from, ms, weak);
}

void QRVAudioSessionIn::measureLevel(int size, int frameWeight) {
    // The level is taken from the pulled bytes, silence included, so it also sinks for a sender
    // who has left the mix. There is nothing to report until the meter says that a level is ready.
    if (!playoutLevel.add(pcm::meanMagnitude(pulled.data(), size / pcm::kSampleBytes), frameWeight)) return;

    QRV_VERBOSE("Playing user %lld duration: input:%lld, play:%lld, Nomix:%lld, waiting:%lld\n", lld(from),
                lld(inputMs), lld(playMs), lld(noMixMs), lld(waitingMs));
    if (delegate) delegate->reportAudioVolume(playoutLevel.level(), from);
}
