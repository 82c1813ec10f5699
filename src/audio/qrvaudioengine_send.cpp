// From the microphone to the transport, on the capture thread.

#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/audio/qrvaudioengine.h>

#include "audio/enginerules.h"
#include "audio/qrvaudioframecontext.h"
#include "audio/qrvaudiosessionout.h"
#include "audio/qrvpcmdump.h"
#include "utils/mainqueue.h"

namespace {

constexpr int kAudioOnlyMedia = 1;

// Any length but 10 and 20 becomes 40. `setFlag` replaces the length bits alone, so the extension
// bit from the constructor stays and the volume can travel. Each capture buffer gets a context of
// its own, because the send session writes into it.
std::shared_ptr<QRVAudioFrameContext> contextFor(int frameMs) {
    auto context = std::make_shared<QRVAudioFrameContext>();
    context->setFlag(frameMs == 10 ? QRVAudioFrameMs10 : frameMs == 20 ? QRVAudioFrameMs20 : QRVAudioFrameMs40);
    return context;
}

}  // namespace

void QRVAudioEngine::onNewAudioRecordingData(LMAudioBuffer& buffer) {
    const auto* pcm = reinterpret_cast<const char*>(buffer.data.data());
    const int bytes = static_cast<int>(buffer.data.size());
    if (const auto meter = volumeDelegate.load(); meter && prepared) meter->setAudioFrameVolume(pcm, bytes);
    if (!running) return;

    // Each pointer is loaded once, so that the check and the use below see the same object even if
    // another thread replaces it meanwhile.
    const auto sender = sendSession.load();
    const auto transport = transportSession.load();
    if (!sender || !transport) return;

    // With audio as the only media the budget counts double: a suggestion of 20000 is treated as
    // 40000.
    const int budget = transport->suggestedAudioBitrate() * (media == kAudioOnlyMedia ? 2 : 1);
    const auto format = audiorules::sendFormatFor(budget, lastSendFrameMs, callMode == QRVCallMode::Multiparty);
    // The chosen length is also an input of the next choice, so it has to be stored for every
    // buffer.
    lastSendFrameMs = format.frameMs;
    sender->setAudioQuality(format.quality);

    recordDump->write(pcm, bytes);
    sender->processNewAudioCaptureData(buffer, contextFor(format.frameMs));
}

int QRVAudioEngine::outputAudioData(shared_const_buffer payload, std::shared_ptr<QRVAudioFrameContext> context,
                                    short seqid) {
    const auto transport = transportSession.load();
    if (!running || !transport) return -1;
    // The context becomes bytes only here, so it carries the volume that was set in it before this
    // call.
    return transport->sendAudioData(std::move(payload), context->toData(), seqid);
}

void QRVAudioEngine::reportAudioVolumeOfSelf(int level) {
    if (!running) return;
    // The closure holds the engine until the main queue has run it, while a listener that is gone
    // by then is simply skipped.
    postToMainQueue([self = shared_from_this(), level] {
        if (const auto listener = self->delegate.load().lock()) listener->onAudioVolumeOfSelf(level);
    });
}

short QRVAudioEngine::getCurrentRecordingSeqid() {
    const auto sender = sendSession.load();
    return sender ? sender->getCurrentSeqid() : short{0};
}
