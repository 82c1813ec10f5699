/*
 * Carries whiteboard commands and app data between the host and a transport session. Outgoing data
 * gets a sequence number and its context's bytes and goes either to everybody or to one user.
 * Incoming frames are sorted by the type in their context: whiteboard commands go to the board
 * registered under their id, app data to the delegate. One mutex guards the session, the boards
 * and the counters. The session has to be set before Start, which hooks the engine up to it, and
 * Stop drops both session and boards, so a restart needs them again.
 */
#include <ravor/data/qrvdataengine.h>

#include "utils/logformat.h"
#include "utils/mainqueue.h"

#include <ravor/data/qrvwhiteboardcommand.h>
#include <vuder/clock.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace {

// The log messages below spell out this number as "head 600", so change them together.
constexpr size_t kLoggedBytes = 600;

/// The start of a payload, for the log. A payload has no terminator of its own.
std::string headOf(const shared_const_buffer& data) {
    const auto head = data.span().first(std::min(data.size(), kLoggedBytes));
    return {head.begin(), head.end()};
}

/// A frame goes out with its context's bytes; a host that passes none gets a log line rather than a crash.
bool hasContext(const std::shared_ptr<QRVDataFrameContext>& context, const shared_const_buffer& data) {
    if (!context) QRV_ERROR("data engine cannot send data of size %zu without a frame context", data.size());
    return context != nullptr;
}

// The pack holds either nothing or one user id, which picks the broadcast or the unicast overload
// of sendData. A null command and one that cannot be written both give an empty payload and are
// not sent.
template <typename... Receiver>
void sendAsFrame(QRVDataEngine& engine, const std::shared_ptr<QRVWhiteboardCommand>& command, Receiver... to) {
    shared_const_buffer payload = command ? command->toData() : shared_const_buffer();
    if (payload.empty()) return;
    engine.sendData(std::move(payload), QRVDataFrameContext::ofType(QRVDataFrameContext::WhiteboardCommand), to...);
}

}  // namespace

QRVDataEngine::QRVDataEngine() = default;
QRVDataEngine::~QRVDataEngine() = default;

std::shared_ptr<QRVDataEngine> QRVDataEngine::init() {
    return std::shared_ptr<QRVDataEngine>(new QRVDataEngine);
}

void QRVDataEngine::set_transportSession(std::shared_ptr<QRVTransportSession> session) {
    NLock lock(mutex);
    // After the swap the parameter holds the old session, which is released only after the lock,
    // since parameters outlive local variables.
    transportSession.swap(session);
}

std::shared_ptr<QRVTransportSession> QRVDataEngine::get_transportSession() const {
    NLock lock(mutex);
    return transportSession;
}

void QRVDataEngine::Start() {
    NLock lock(mutex);
    // Only the first of several calls gets past this; the others leave the delegate as it is.
    if (started.exchange(true)) return;
    if (transportSession) transportSession->dataDelegate = shared_from_this();
}

void QRVDataEngine::Stop() {
    NLock lock(mutex);
    if (!started.exchange(false)) return;
    // Taking both out under the lock leaves the engine empty for any other thread before the
    // objects themselves are released.
    const auto session = std::exchange(transportSession, nullptr);
    const auto boards = std::exchange(whiteboards, {});
    // These may be the last references, and a whiteboard's destructor is the host's code.
    lock.setUnlock();
}

// Sending.

void QRVDataEngine::sendData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context) {
    if (!started || !hasContext(context, data)) return;
    NLock lock(mutex);
    // The mutex is held from the count to the hand-over, so numbers reach the transport in order.
    // Broadcasts and unicasts are counted separately.
    ++broadcastSeqid;
    QRV_TRACE("data engine send non-unicast data size %zu, seqid %d. head 600:%s", data.size(), broadcastSeqid,
              headOf(data).c_str());
    // The session is checked again because Stop may have run since `started` was read. The number
    // wraps when narrowed to 16 bits: 32768 goes out as -32768.
    if (transportSession) transportSession->sendData(data, context->toData(), static_cast<short>(broadcastSeqid));
}

void QRVDataEngine::sendData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context, int64_t to) {
    if (!started || !hasContext(context, data)) return;
    NLock lock(mutex);
    // The wait happens with the mutex held, so unicasts from several threads are spaced out too,
    // but any other call that needs the mutex waits as well.
    waitForUnicastTurn();
    ++unicastSeqid;
    QRV_TRACE("data engine send unicast data size %zu, seqid %d, to %lld. head 600:%s. transport:%p", data.size(),
              unicastSeqid, lld(to), headOf(data).c_str(), static_cast<void*>(transportSession.get()));
    if (transportSession) transportSession->sendData(data, context->toData(), static_cast<short>(unicastSeqid), to);
    // Taken after the hand-over, so the spacing runs from the end of one send to the start of the
    // next.
    lastUnicastTime = currentTimeMillis();
}

// Sleeps for what is left of the spacing: if 3 ms have passed since the last unicast, for the
// spacing less 3 ms. The caller must hold the mutex, which guards the time read here.
void QRVDataEngine::waitForUnicastTurn() const {
    const int64_t elapsed = currentTimeMillis() - lastUnicastTime;
    // A clock that was set back must not hold the sender up for that long.
    if (elapsed < 0 || elapsed >= kUnicastSpacingMs) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kUnicastSpacingMs - elapsed));
}

// The board is not consulted, so the command must already carry the right wbid;
// QRVAbstractWhiteboard::sendCommand fills it in itself.
void QRVDataEngine::sendCommand(std::shared_ptr<QRVAbstractWhiteboard>, std::shared_ptr<QRVWhiteboardCommand> command,
                                int64_t to) {
    sendAsFrame(*this, command, to);
}

void QRVDataEngine::sendCommand(std::shared_ptr<QRVAbstractWhiteboard>, std::shared_ptr<QRVWhiteboardCommand> command) {
    sendAsFrame(*this, command);
}

// Whiteboards.

void QRVDataEngine::registerWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int wbid) {
    if (!whiteboard) return;
    NLock lock(mutex);
    // Keeps a board that had this id alive until the mutex is free, as its destructor may call
    // back into the engine.
    const auto replaced = std::exchange(whiteboards[wbid], whiteboard);
    lock.setUnlock();
    whiteboard->delegate = weak_from_this();
}

void QRVDataEngine::unRegisterWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int wbid) {
    NLock lock(mutex);
    // A board whose id has since been taken by another must not remove its successor.
    // findWhiteboard locks the mutex a second time, so the mutex has to be recursive.
    if (findWhiteboard(wbid) == whiteboard) whiteboards.erase(wbid);
}

std::shared_ptr<QRVAbstractWhiteboard> QRVDataEngine::findWhiteboard(int wbid) const {
    NLock lock(mutex);
    const auto found = whiteboards.find(wbid);
    return found == whiteboards.end() ? nullptr : found->second;
}

// Receiving.

void QRVDataEngine::didReceiveData(std::shared_ptr<QRVTransportSession>, shared_const_buffer data,
                                   shared_const_buffer context, short seqid, int64_t from) {
    if (!started) return;
    const auto frame = QRVDataFrameContext::initWithData(context);
    // A context of the wrong size gives null, and the frame is dropped.
    if (!frame) return;

    switch (frame->type) {
        case QRVDataFrameContext::WhiteboardCommand: receiveWhiteboardCommand(data, seqid, from); break;
        case QRVDataFrameContext::AppCommand:
        case QRVDataFrameContext::AppData:
            QRV_TRACE("received app command/data from %lld. size:%zu, seqid:%d", lld(from), data.size(), seqid);
            // App data is delivered directly on the calling thread, while whiteboard commands are
            // posted to the main queue.
            if (const auto receiver = delegate.load()) receiver->didReceiveAppData(data, frame, from);
            break;
        case QRVDataFrameContext::Message:
            QRV_WARN("receive message data from:%lld but we don't handle it", lld(from));
            break;
        default: QRV_TRACE("receive data from:%lld with unknown type", lld(from));
    }
}

void QRVDataEngine::receiveWhiteboardCommand(const shared_const_buffer& data, short seqid, int64_t from) {
    const auto command = QRVWhiteboardCommand::initWithData(data);
    if (!command) {
        QRV_WARN("received whiteboard command from %lld but parse data failed. size:%zu,seqid:%d", lld(from),
                 data.size(), seqid);
        return;
    }
    // The sender's id comes from the transport, not from the command's own text.
    command->from = from;

    auto whiteboard = findWhiteboard(command->wbid);
    if (!whiteboard) {
        QRV_WARN("received whiteboard command from %lld but no valid whiteboard. wbid:%d,size:%zu,seqid:%d", lld(from),
                 command->wbid, data.size(), seqid);
        return;
    }
    QRV_TRACE("received whiteboard command from %lld. wbid:%d, size:%zu, seqid:%d", lld(from), command->wbid,
              data.size(), seqid);
    // The task owns board and command, so both outlive a removal in the meantime; a board may thus
    // still get a command after it was unregistered.
    postToMainQueue([whiteboard = std::move(whiteboard), command] { whiteboard->didReceiveCommand(command); });
}
