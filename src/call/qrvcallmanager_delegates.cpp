#include <ravor/call/qrvcallmanager.h>
#include <vuder/nlock.h>

#include "callquality/qrvcallquality.h"
#include "utils/logformat.h"

void QRVCallManager::addDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) {
    NLock lock(mutex);
    delegates.insert(delegate);
}

void QRVCallManager::removeDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) {
    NLock lock(mutex);
    delegates.erase(delegate);
}

std::vector<std::shared_ptr<QRVCallManagerDelegate>> QRVCallManager::liveDelegates() {
    std::vector<std::shared_ptr<QRVCallManagerDelegate>> live;
    NLock lock(mutex);
    std::erase_if(delegates, [](const auto& entry) { return entry.expired(); });
    for (const auto& entry : delegates) {
        if (auto delegate = entry.lock()) live.push_back(std::move(delegate));
    }
    return live;
}

void QRVCallManager::notifyDelegates(const Notification& notification) {
    for (const auto& delegate : liveDelegates()) notification(*delegate);
}

void QRVCallManager::postToDelegates(const Notification& notification) {
    // Not through `post`: a host hears that its call has ended even while the manager is being torn down.
    for (const auto& delegate : liveDelegates()) {
        QRVDispatch::sharedInst()->runOnQueue(requireQueue(), [delegate, notification] { notification(*delegate); });
    }
}

void QRVCallManager::postWithPeer(PeerNotification notification) {
    postToDelegates([notification, sid = callInfo->sid.load(), peer = callInfo->peer.load()](auto& delegate) {
        (delegate.*notification)(sid, peer);
    });
}

void QRVCallManager::postRingingOver(PeerNotification notification) {
    postToDelegates([notification, sid = callInfo->sid.load(), peer = callInfo->peer.load()](auto& delegate) {
        (delegate.*notification)(sid, peer);
        delegate.onRingStateChanged(QRVRingStopped);
    });
}

void QRVCallManager::onAudioVolume(int volume, int64_t uid) {
    notifyDelegates([&](auto& delegate) { delegate.onAudioVolume(volume, uid); });
}

void QRVCallManager::onAudioVolumeOfSelf(int volume) {
    notifyDelegates([&](auto& delegate) { delegate.onAudioVolumeOfSelf(volume); });
}

void QRVCallManager::onRemoteVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                             std::shared_ptr<QRVVideoFrameContext> context, int64_t uid) {
    notifyDelegates([&](auto& delegate) { delegate.onRemoteVideoFrame(image, context, uid); });
}

void QRVCallManager::onLocalVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                            std::shared_ptr<QRVVideoFrameContext> context) {
    notifyDelegates([&](auto& delegate) { delegate.onLocalVideoFrame(image, context); });
}

void QRVCallManager::onLowBandwidth(bool low) {
    if (low) notifyDelegates([](auto& delegate) { delegate.onCallEvent(kQRVCallEventLowBandwidth, 0); });
}

void QRVCallManager::didReceiveAppData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context,
                                       int64_t from) {
    postToDelegates([data, type = context->type, from](QRVCallManagerDelegate& delegate) {
        if (type == QRVDataFrameContext::AppCommand) delegate.onReceiveAppCommand(data.data(), data.size(), from);
        if (type == QRVDataFrameContext::AppData) delegate.onReceiveAppData(data.data(), data.size(), from);
    });
}

void QRVCallManager::sessionOnRequestVideoUsers(const std::vector<int64_t>& users) {
    callQuality->markRequestVideoUsers(users);
}

void QRVCallManager::sessionOnParticipantsChanged(const std::vector<int64_t>& joined,
                                                  const std::vector<int64_t>& staying) {
    callQuality->updateParticipants(joined, staying);
}

void QRVCallManager::sessionOnEvent(std::shared_ptr<QRVTransportSession>, int event, int64_t from) {
    notifyDelegates([&](QRVCallManagerDelegate& delegate) {
        delegate.onCallEvent(event, from);
        QRV_TRACE("onCallEvent:%d from:%lld", event, lld(from));
    });
}
