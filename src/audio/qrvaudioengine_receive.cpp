// From the transport to each sender's session, and what others ask about a sender.

#include <ravor/audio/qrvaudioengine.h>
#include <vuder/nlock.h>

#include <string>

#include "audio/enginerules.h"
#include "audio/qrvaudioframecontext.h"
#include "audio/qrvaudiosessionin.h"
#include "audio/qrvaudiosessionout.h"
#include "utils/logformat.h"

namespace {

constexpr int kUnknownSenderFrameMs = 10;
/// Repetition hides loss, so each repeat counts as this many percent.
constexpr int kLossPerRepeat = 5;

// A missing or empty list means that everybody may be heard, not nobody.
bool restrictsSenders(const QRVParticipants& members) {
    return members && !members->empty();
}

void logStranger(int64_t uid, const QRVParticipantMap& members) {
    if (!QRVLog::enabled(QRVLog::Trace)) return;
    std::string uids;
    for (const auto& [member, index] : members) uids += std::to_string(member) + ",";
    QRV_TRACE("audio engine active-participants cannot find audio from :%lld. size:%ld. \n", lld(uid),
              static_cast<long>(members.size()));
    QRV_TRACE("and all participants:%s\n", uids.c_str());
}

// Robots are told apart by kRobotIdMark occurring anywhere in the decimal form of the id, and are
// left out of the count.
int countPeople(const QRVParticipantMap& members) {
    return static_cast<int>(std::ranges::count_if(members, [](const auto& member) {
        return std::to_string(member.first).find(kRobotIdMark) == std::string::npos;
    }));
}

}  // namespace

void QRVAudioEngine::didReceiveAudioData(std::shared_ptr<QRVTransportSession>, shared_const_buffer payload,
                                         shared_const_buffer context, short seqid, int64_t from) {
    // A cheap early exit without the lock; admitSender repeats the check under it, and that one
    // decides.
    if (!running) return;
    auto frameContext = QRVAudioFrameContext::initWithData(context);
    if (!frameContext) return;

    // The lock is already released when the packet is processed, so this work does not hold up the
    // playback's collection.
    if (const auto session = admitSender(from))
        session->processReceiveAudioData(std::move(payload), std::move(frameContext), seqid, from);
}

// Returns a shared owner, so the session stays valid for the caller even if it is removed from the
// map right after the unlock.
std::shared_ptr<QRVAudioSessionIn> QRVAudioEngine::findReceiveSession(int64_t uid) {
    NLock lock(engineLock);
    const auto found = receiveSessions.find(uid);
    return found == receiveSessions.end() ? nullptr : found->second;
}

/// The sender's session, which his first packet makes; null when he is not to be heard.
std::shared_ptr<QRVAudioSessionIn> QRVAudioEngine::admitSender(int64_t uid) {
    // All under the lock: a session made just after `Stop` or a departure has cleared up would never be released.
    NLock lock(engineLock);
    if (!running) return nullptr;
    // Takes engineLock a second time on this thread, so that lock has to be re-entrant. A known
    // sender is not checked against the participants again, since setActiveParticipants removes
    // those who have left.
    if (auto known = findReceiveSession(uid)) return known;

    if (const auto members = participants.load(); restrictsSenders(members) && !members->contains(uid)) {
        // Listing the members can be long, so it is done without the lock; the local pointer keeps
        // the list alive.
        lock.setUnlock();
        logStranger(uid, *members);
        return nullptr;
    }

    const auto session = QRVAudioSessionIn::init(sampleRate, frameMs, uid, qualityForNewSession());
    session->setAudioPreferredMode(static_cast<int>(preferredMode.load()));
    session->delegate = shared_from_this();
    // A share may have opened before its sender's first packet, so the mark is set when the
    // session is made.
    if (const ScreenShare share = screenShare.load(); share.opened && share.uid == static_cast<uint64_t>(uid))
        session->robot = true;
    return receiveSessions[uid] = session;
}

void QRVAudioEngine::setActiveParticipants(QRVParticipants map) {
    // Declared first, so that the sessions write their logs after the lock is released.
    std::vector<std::shared_ptr<QRVAudioSessionIn>> departed;
    NLock lock(engineLock);
    participants = map;
    // Without a restriction no session is dropped, and the silence settings of the sender stay as
    // they were.
    if (!restrictsSenders(map) || !running) return;

    // The departed are copied out first, so that the erase below only drops the map's reference
    // and does not end a session under the lock.
    for (const auto& [uid, session] : receiveSessions)
        if (!map->contains(uid)) departed.push_back(session);
    std::erase_if(receiveSessions, [&](const auto& entry) { return !map->contains(entry.first); });

    if (const auto sender = sendSession.load()) {
        // An empty result switches suppression off and leaves the old gap in place, unused until a
        // later change gives a new one.
        const auto gap = audiorules::silenceGapFor(countPeople(*map), maxMixNum);
        if (gap) sender->silenceGap = *gap;
        sender->silenceSuppression = gap.has_value();
    }
}

// The factor is stored in the session because the next one depends on the previous as well as on
// the loss. A sender outside the mix falls back to 0 and starts afresh when he returns.
int QRVAudioEngine::requestJitterBufferAudioRepeatFactorOf(std::shared_ptr<QRVTransportSession>, int64_t uid) {
    const auto session = findReceiveSession(uid);
    if (!session) return 0;
    if (!session->mixing) return session->repeatFactor = 0;
    return session->repeatFactor =
               audiorules::nextRepeatFactor(session->repeatFactor, session->getJitterBufferLossRate());
}

int QRVAudioEngine::getJitterBuffersAverageLossRateIns() {
    NLock lock(engineLock);
    int mixed = 0;
    int sum = 0;
    for (const auto& [uid, session] : receiveSessions) {
        if (!session->mixing) continue;
        ++mixed;
        // Loss of 10 with a repeat factor of 2 counts as 20; beside a second sender with loss 4
        // and no repeats the average is 12.
        sum += session->getJitterBufferLossRate() + kLossPerRepeat * session->repeatFactor;
    }
    // With nobody in the mix the answer is 0, which also avoids dividing by zero.
    return mixed == 0 ? 0 : sum / mixed;
}

short QRVAudioEngine::getCurrentPlayingSeqidOf(int64_t uid) {
    const auto session = findReceiveSession(uid);
    return static_cast<short>(session ? session->currentSeqid.load() : 0);
}

int QRVAudioEngine::getAudioFrameMsOf(int64_t uid) {
    const auto session = findReceiveSession(uid);
    return session ? session->getAudioFrameMs() : kUnknownSenderFrameMs;
}

void QRVAudioEngine::setVideoDelayExtra(int extra, int64_t uid) {
    // For a sender without a session the delay is dropped, not kept for his first packet.
    if (const auto session = findReceiveSession(uid)) session->setExtraForVideoDelay(extra);
}
