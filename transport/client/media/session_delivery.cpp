// What the session hands to its delegates.

#include <vuder/log.h>

#include "client/media/session.h"

namespace vuder::media {
namespace {

/// For a delegate that does not keep up, video is dropped and data is left with its sender.
constexpr size_t kMaxWaitingBytes = 32 << 20;

/// Calls one of the three `didReceive...` operations with the contents of an envelope.
template <typename Delegate, typename Operation>
void handOver(const QRVGuarded<std::shared_ptr<Delegate>>& delegate, Operation operation,
              std::shared_ptr<Session> session, ByteSpan body, int64_t from) {
    const auto envelope = parseEnvelope(body);
    if (!envelope) return;
    const shared_const_buffer payload(envelope->payload);
    const shared_const_buffer context(envelope->context);
    const auto receiver = delegate.load();
    if (!receiver) return;
    try {
        ((*receiver).*operation)(std::move(session), payload, context, envelope->seqid, from);
    } catch (const std::exception& error) {
        // The bytes are a peer's, and audio is handed over on the worker's thread, where this would end the process.
        QRV_ERROR("a media delegate threw an exception: %s", error.what());
    }
}

}  // namespace

void Session::notify(const QRVDispatch::Queue& queue, std::function<void(const std::shared_ptr<Session>&)> task) {
    QRVDispatch::sharedInst()->runOnQueue(queue, [weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock(); self && !self->closed_) task(self);
    });
}

void Session::deliverAudio(int64_t from, ByteSpan body) {
    if (closed_) return;
    if (talkers_.size() < Wishes::kMaxRepeats) talkers_.insert(from);
    handOver(audioDelegate, &QRVTransportSessionAudioDelegate::didReceiveAudioData, shared_from_this(), body, from);
}

void Session::deliverVideo(int64_t from, shared_const_buffer body, bool key) {
    // The engine drops the frames of a user whom it does not know yet, and with them the key frame that the rest needs.
    const auto known = participants.load();
    if (!videoDelegate.load() || (known && !known->contains(from)) || waitingVideoBytes_ > kMaxWaitingBytes) {
        decodable_.erase(from);
        return;
    }
    if (key) decodable_.insert(from);
    if (!decodable_.contains(from)) return askForIFrameFrom(from);

    const size_t bytes = footprintOf({.body = body});
    waitingVideoBytes_ += bytes;
    notify(videoQueue_, [from, body, bytes](const auto& self) {
        self->waitingVideoBytes_ -= bytes;
        handOver(self->videoDelegate, &QRVTransportSessionVideoDelegate::didReceiveVideoData, self, body.span(), from);
    });
}

void Session::deliverData(int64_t from, shared_const_buffer body) {
    heldData_.push_back({{Stream::Data, from}, false, std::move(body)});
    waitingDataBytes_ += footprintOf(heldData_.back());
    deliverHeldData();
}

void Session::deliverHeldData() {
    if (heldData_.empty() || !dataDelegate.load()) return;
    for (const Frame& frame : std::exchange(heldData_, {})) {
        notify(dataQueue_, [frame](const auto& self) {
            self->waitingDataBytes_ -= footprintOf(frame);
            handOver(self->dataDelegate, &QRVTransportSessionDataDelegate::didReceiveData, self, frame.body.span(),
                     frame.lane.source);
        });
    }
}

bool Session::hasRoomForData() const {
    return waitingDataBytes_ < kMaxWaitingBytes;
}

void Session::deliverKeyFrameRequest(const KeyFrameRequest& request) {
    notify(videoQueue_, [request](const auto& self) {
        const auto capacity = request.capacity ? std::make_shared<LMVideoDecoderCapacity>(*request.capacity) : nullptr;
        if (const auto engine = self->videoDelegate.load())
            engine->askForIFrameFrom(self, request.user, request.thumbnail, capacity);
    });
}

void Session::deliverVideoStopped(bool stopped) {
    notify(videoQueue_, [stopped](const auto& self) {
        if (const auto engine = self->videoDelegate.load()) engine->stopAcceptVideoForLowBandwidth(self, stopped);
    });
}

}  // namespace vuder::media
