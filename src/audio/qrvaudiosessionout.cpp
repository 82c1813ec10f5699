/*
 * Turns captured PCM into numbered Opus packets. Buffers of any length collect in a ring, from
 * which whole codec frames are cut; each is filtered, blanked if muted or too early, measured, and
 * then held back as silence or encoded and handed to the delegate. The context that comes with a
 * buffer sets the frame length and takes the volume back out with the packet. `frame` and `packet`
 * are reused for every frame, so captured data must come from one thread at a time, while filters
 * and codec may be exchanged meanwhile.
 */
#include "audio/qrvaudiosessionout.h"

#include <ravor/audio/qrvaudiographdelegate.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/nlock.h>

#include "audio/lmaudiocodecmetrix.h"
#include "audio/qrvaudiofilterrnnoise.h"
#include "audio/qrvaudioframecontext.h"
#include "audio/qrvopus.h"
#include "callquality/qrvcallquality.h"

namespace {

/// Hides the click of a device that has just opened, and the time that the filters need to settle.
constexpr int kStartUpBlankMs = 500;

}  // namespace

std::shared_ptr<QRVAudioSessionOut> QRVAudioSessionOut::init(int sampleRate, int frameMs) {
    auto codec = QRVOpus::initWithSampleRate(sampleRate, frameMs);
    if (!codec || sampleRate < pcm::kMinSampleRate) return nullptr;

    std::shared_ptr<QRVAudioSessionOut> session(new QRVAudioSessionOut(sampleRate));
    // The other methods use the codec without a null check, so it must be in place before the
    // session is handed out.
    session->codec = std::move(codec);
    return session;
}

QRVAudioSessionOut::QRVAudioSessionOut(const int& sampleRate)
    : sampleRate(sampleRate), metrics(std::make_shared<LMAudioCodecMetrix>()), lastSendTime(serverTimeMs()) {
    metrics->start();
    ring.setSampleRate(sampleRate);
}

QRVAudioSessionOut::~QRVAudioSessionOut() {
    if (callQuality && metrics->bitRate.historyCount() > 0) callQuality->setAudioOutputBitRate(metrics->indicator());
    metrics->stop();
    metrics->reset();
}

// Filters run in the order in which they were added, each on the output of the one before.
void QRVAudioSessionOut::addFilter(Filter filter) {
    NLock lock(filterLock);
    filters.push_back(std::move(filter));
}

void QRVAudioSessionOut::removeFilter(const Filter& filter) {
    // `runFilters` holds this lock for a whole frame, so once this returns the removed filter is
    // no longer running here.
    NLock lock(filterLock);
    if (const auto found = std::ranges::find(filters, filter); found != filters.end()) filters.erase(found);
}

int QRVAudioSessionOut::hasFilter(const Filter& filter) const {
    NLock lock(filterLock);
    return std::ranges::find(filters, filter) != filters.end();
}

void QRVAudioSessionOut::setAudioQuality(int step) {
    codec.load()->setQuality(step);
}

int QRVAudioSessionOut::getAudioQuality() const {
    return codec.load()->getQuality();
}

void QRVAudioSessionOut::setMusicMode(bool music) {
    if (isMusicMode() == music) return;
    auto replacement = QRVOpus::initWithSampleRate(sampleRate, codec.load()->getFrameMs());
    // The mode is set before the codec is published, so the capture thread never encodes with a
    // half-configured one. A buffer in progress finishes with the codec it has loaded.
    replacement->voipMode = !music;
    codec = std::move(replacement);
}

bool QRVAudioSessionOut::isMusicMode() const {
    return !codec.load()->voipMode;
}

void QRVAudioSessionOut::processNewAudioCaptureData(LMAudioBuffer buffer,
                                                    std::shared_ptr<QRVAudioFrameContext> context) {
    // Half a sample would shift every later frame by a byte and turn it into noise.
    ring.putData(reinterpret_cast<const char*>(buffer.data.data()),
                 pcm::wholeSampleBytes(static_cast<int>(buffer.data.size())));

    // One codec serves the whole buffer, so the frame length set on it, the size of `frame` and
    // the encoding agree even if `setMusicMode` swaps it.
    const auto encoder = codec.load();
    encoder->setFrameMs(context->frameMs());
    frame.resize(encoder->getEncodeFrameSize());
    // What is left over waits for the next buffer: with buffers of 10 ms and frames of 40 ms,
    // every fourth call encodes.
    while (ring.hasFrameOfSize(frameBytes())) {
        ring.getFrame(frameData(), frameBytes());
        processFrame(*encoder, context);
    }
}

void QRVAudioSessionOut::processFrame(QRVOpus& encoder, const std::shared_ptr<QRVAudioFrameContext>& context) {
    // The filters run even when their output is thrown away, so that they keep learning the room.
    float voiceProbability = runFilters();
    // `sentMs` grows with encoded frames alone, so at 20 ms it is the first 25 packets that are
    // blank, however long that takes.
    if (muted || sentMs < kStartUpBlankMs) {
        std::ranges::fill(frame, 0);
        voiceProbability = 0;
        voice.forgetPast();
    }

    const int frameWeight = pcm::frameWeight(context->frameMs());
    trackVoice(voiceProbability, frameWeight);
    const int mean = pcm::meanMagnitude(frame.data(), frameSamples());
    // Comes before the decision to hold back, so the user's own level is also reported while
    // nothing is sent.
    if (ownLevel.add(mean, frameWeight)) delegate->reportAudioVolumeOfSelf(ownLevel.level());

    if (isHeldBack()) {
        QRV_TRACE("静音不发送\n");
        return;
    }
    // All frames of a buffer share the context, so the volume has to be written anew for each one
    // before it is sent.
    context->setVolume(pcm::volumeLevelOf(mean));
    if (const auto recorder = recorderDelegate.load())
        recorder->onProcessedAudioFrame(shared_const_buffer(frame.data(), frameBytes()));
    encodeAndSend(encoder, context);
}

float QRVAudioSessionOut::runFilters() {
    // Without a noise suppressor everything counts as voice, and silence suppression finds no
    // pause.
    float voiceProbability = 1;
    NLock lock(filterLock);
    for (const Filter& filter : filters) {
        filter->filterAudio(frameData(), frameBytes());
        // The cast relies on `QRVAudioFilterRnnoise` being the only filter that gives this type.
        if (filter->type() == QRVAudioFilterProtocol::NoiseSuppressor)
            voiceProbability = static_cast<QRVAudioFilterRnnoise&>(*filter).getVadProbability();
    }
    return voiceProbability;
}

void QRVAudioSessionOut::trackVoice(float probability, int frameWeight) {
    if (!voice.update(probability, frameWeight) || !silenceSuppression) return;
    if (voice.isActive())
        QRV_TRACE("audio vadActive -> YES，有语音活动，开始发送音频");
    else
        QRV_TRACE("audio vadActive -> NO，短时无语音活动，可以停止发送音频帧");
}

bool QRVAudioSessionOut::isHeldBack() const {
    if (!silenceSuppression || voice.isActive()) return false;
    const int64_t sinceLastPacket = serverTimeMs() - lastSendTime;
    // One packet still goes out per gap during silence: with a gap of 400, a frame 100 ms after
    // the last packet is held back and one at 400 ms is sent. A clock that went back does not
    // block sending.
    return sinceLastPacket >= 0 && static_cast<float>(sinceLastPacket) < silenceGap;
}

void QRVAudioSessionOut::encodeAndSend(QRVOpus& encoder, const std::shared_ptr<QRVAudioFrameContext>& context) {
    packet.resize(frame.size());
    const int bytes = encoder.encode(frame.data(), packet.data(), frameSamples());
    // A failed frame uses up no sequence number and leaves the send time alone.
    if (bytes < 0) return;

    if (ownLevel.level() > 0) metrics->bitRate.addValue(bytes);
    lastSendTime = serverTimeMs();
    sentMs += context->frameMs();
    // The cast keeps the low 16 bits, which the receiving session reads back as `uint16_t`, so
    // numbers above 32767 survive the signed type.
    delegate->outputAudioData(shared_const_buffer(packet.data(), bytes), context, static_cast<short>(++seqid));
}
