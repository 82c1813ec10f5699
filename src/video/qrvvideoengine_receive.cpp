// The engine's side of the transport session: who is in the call, and the way of their frames to the host.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionin.h>
#include <ravor/video/qrvvideosessionout.h>
#include <vuder/nlock.h>

#include <span>
#include <vector>

#include "utils/logformat.h"
#include "utils/mainqueue.h"
#include "video/picturebacklog.h"

// Keeps a receiving session for each remote user who sends video, and carries frames into it and
// pictures out of it. Encoded data from the transport enters at didReceiveVideoData and goes to
// the sender's session, which is made on first use. Decoded pictures enter at receiveVideoFrame
// and are posted to the main queue for the host. The participant list decides who may have a
// session, so it has to be set before a sender's data can be used. The session map is shared
// between these paths and guarded by sessionInsLock.
std::shared_ptr<QRVTransportSession> QRVVideoEngine::getTransportSession() {
    return transportSession.load();
}

void QRVVideoEngine::setTransportSession(std::shared_ptr<QRVTransportSession> session) {
    transportSession = session;
    // Null detaches the engine from its transport, and there is nothing to prepare then.
    if (!session) return;

    session->videoDelegate = shared_from_this();
    // The task loads the session again when it runs, so one that was replaced in the meantime is
    // left alone. It also holds the engine alive until then.
    QRVDispatch::sharedInst()->runOnQueue(engineQueue, [self = shared_from_this()] {
        if (const auto current = self->transportSession.load()) current->inForeground = true;
    });
    session->systemCallInterrupted = false;
    session->cameraOn = false;
}

QRVParticipants QRVVideoEngine::getActiveParticipants() {
    return activeParticipants.load();
}

void QRVVideoEngine::setActiveParticipants(QRVParticipants participants) {
    if (!running) return;
    activeParticipants = participants;
    // A null or empty list is stored but ends no session. A list of users 1 and 2 ends the session
    // of user 3.
    if (participants && !participants->empty()) dropSessionInsExcept(*participants);
}

void QRVVideoEngine::setNetQuality(std::shared_ptr<QRVCallQuality> quality) {
    callQuality = std::move(quality);
}

void QRVVideoEngine::dropSessionInsExcept(const QRVParticipantMap& staying) {
    // Released after the lock: a session's end waits for its decoder, which may be waiting for the lock.
    std::vector<SessionIn> dropped;
    NLock lock(sessionInsLock);
    for (auto entry = sessionIns.begin(); entry != sessionIns.end();) {
        if (staying.contains(entry->first)) {
            ++entry;
            continue;
        }
        entry->second->handleEnterBackground();
        // Moving the pointer out keeps the session alive through the erase. The loop goes on with
        // the iterator that erase returns, as the old one is invalid by then.
        dropped.push_back(std::move(entry->second));
        entry = sessionIns.erase(entry);
    }
}

// The copy lets a caller walk the sessions without holding the lock. Its shared pointers keep them
// alive, even if some are dropped from the map meanwhile.
std::map<int64_t, QRVVideoEngine::SessionIn> QRVVideoEngine::copySessionIns() {
    NLock lock(sessionInsLock);
    return sessionIns;
}

QRVVideoEngine::SessionIn QRVVideoEngine::findSessionIn(int64_t uid) {
    NLock lock(sessionInsLock);
    const auto entry = sessionIns.find(uid);
    return entry == sessionIns.end() ? nullptr : entry->second;
}

/// Empty for somebody who is not in the call.
QRVVideoEngine::SessionIn QRVVideoEngine::findOrCreateSessionIn(int64_t uid) {
    // Whoever stops the engine or removes a user takes this lock afterwards, and so finds what is made here.
    NLock lock(sessionInsLock);
    if (!running) return nullptr;
    if (SessionIn known = findSessionIn(uid)) return known;
    const QRVParticipants participants = activeParticipants.load();
    // Late frames of somebody who has left thus cannot bring the session back.
    if (!participants || !participants->contains(uid)) return nullptr;

    SessionIn session = QRVVideoSessionIn::initWithFrom(static_cast<uint64_t>(uid), createDecoder(), audioEngine.load(),
                                                        qualityOfCurrentCall());
    // Set before the session enters the map, so that nobody finds one there without its delegate.
    session->delegate = shared_from_this();
    sessionIns.emplace(uid, session);
    return session;
}

std::shared_ptr<QRVVideoDecoder> QRVVideoEngine::createDecoder() const {
    // The local copy makes sure that the factory tested is also the one used.
    const QRVVideoDecoderImplFactory factory = decoderImplFactory;
    return factory ? QRVVideoDecoder::init(factory) : QRVVideoDecoder::init();
}

void QRVVideoEngine::didReceiveVideoData(std::shared_ptr<QRVTransportSession> /*session*/, shared_const_buffer data,
                                         shared_const_buffer context, short seqid, int64_t from) {
    if (!running) return;
    auto ctx = QRVVideoFrameContext::initWithData(context);
    // An unreadable context costs the whole frame, and no session is made for it.
    if (!ctx) {
        QRV_TRACE("received first frame context from %lld incorrect. seqid:%d, data size:%d", lld(from), seqid,
                  static_cast<int>(data.size()));
        return;
    }
    if (const SessionIn receiver = findOrCreateSessionIn(from)) {
        // The cast turns the signed number into the full 16-bit range: -32768 becomes 32768, so
        // the sequence runs on after 32767, and -1 becomes 65535.
        receiver->processReceiveVideoData(std::move(data), std::move(ctx), static_cast<uint16_t>(seqid),
                                          static_cast<uint64_t>(from));
    }
}

void QRVVideoEngine::receiveVideoFrame(std::shared_ptr<LMVideoImageBuffer> image,
                                       std::shared_ptr<QRVVideoFrameContext> ctx, uint64_t uid) {
    if (!running) return;
    const auto from = static_cast<int64_t>(uid);

    // Counts the pictures on their way to the main queue. When that queue falls behind, new
    // pictures are dropped here instead of piling up in memory.
    const int waiting = video::addWaitingPicture(remoteFramesInFlight);
    if (waiting >= video::kMostWaitingPictures) {
        QRV_LOG_ONE_IN(10, QRVLog::Trace,
                       "+++++ number of retained received sampleBuffer: %d >= 10, cancel onRemoteVideoFrameReady on "
                       "main queue.(1/10)",
                       waiting);
        // Only looked up, not created: if the user has left by now, there is no session to tell
        // about the skipped picture.
        if (const SessionIn session = findSessionIn(from)) session->reportSkipFrameNumber(1);
        return;
    }
    // One below the limit only gives a warning; this picture is still posted.
    if (waiting == video::kMostWaitingPictures - 1) {
        QRV_TRACE(
            "+++++ number of retained received sampleBuffer: %d == 9, will cancel onRemoteVideoFrameReady on main "
            "queue when >= 10",
            waiting);
    }

    // The task owns the picture and its context until it has run. It asks for the delegate only
    // then, so a host that changed in between is respected.
    postToMainQueue([self = shared_from_this(), image = std::move(image), ctx = std::move(ctx), from] {
        const video::WaitingPicture counted(self->remoteFramesInFlight);
        if (const auto host = self->delegate.load()) host->onRemoteVideoFrameReady(image, ctx, from);
    });
}

void QRVVideoEngine::askForIFrame(int64_t uid) {
    if (!running) return;
    if (const auto transport = transportSession.load()) transport->askForIFrameFrom(uid);
}

void QRVVideoEngine::askForIFrameFrom(std::shared_ptr<QRVTransportSession> session, int64_t requester, bool isThumb,
                                      std::shared_ptr<LMVideoDecoderCapacity> capacity) {
    if (!running) return;
    QRV_TRACE("received askIFrame from %lld to %lld. decoder cap:%s", lld(requester),
              lld(session ? session->uid.load() : 0), capacity ? capacity->toString().c_str() : "(null)");
    // The main picture and the thumbnail have sessions of their own, so only the stream that was
    // asked for pays for an I-frame. The requester's decoder capacity is merely logged.
    if (const SessionOut stream = (isThumb ? thumbSessionOut : mainSessionOut).load()) stream->forceIFrame();
}

void QRVVideoEngine::stopAcceptVideoForLowBandwidth(std::shared_ptr<QRVTransportSession> /*session*/, bool stopped) {
    postToMainQueue([self = shared_from_this(), stopped] {
        if (const auto host = self->delegate.load()) host->onLowBandwidth(stopped);
    });
}

void QRVVideoEngine::notifyNotSeenInUI(const int64_t* uids, unsigned count) {
    const QRVParticipants participants = activeParticipants.load();
    if (!participants || participants->empty()) return;
    // The array must hold at least count ids. Users without a session are passed over.
    for (const int64_t uid : std::span(uids, count)) {
        if (const SessionIn session = findSessionIn(uid)) session->invalidDecoder();
    }
}

bool QRVVideoEngine::requestUIInfoViewPos(std::shared_ptr<QRVTransportSession> /*session*/, int* /*x*/, int* /*y*/,
                                          int* /*width*/, int* /*height*/, int64_t uid) {
    std::lock_guard lock(glViewsLock);
    const auto entry = glViews.find(uid);
    // A view that was destroyed without being unregistered still has its entry, but the weak
    // pointer in it has expired, so it counts as not shown. The position and size arguments are
    // left as they were.
    return entry != glViews.end() && !entry->second.expired();
}

void QRVVideoEngine::memberUIOfMeInfoChanged(std::shared_ptr<QRVTransportSession> /*session*/, int64_t /*uid*/,
                                             std::shared_ptr<LMMemberUIOfMeInfo> /*info*/) {}
