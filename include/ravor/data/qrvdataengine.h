#pragma once

#include <ravor/data/qrvabstractwhiteboard.h>
#include <ravor/data/qrvdataframecontext.h>
#include <ravor/export.h>
#include <vuder/buffer.h>
#include <vuder/guarded.h>
#include <vuder/transportsession.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

/// Receives the application's frames from the data engine.
class RAVOR_API QRVDataEngineDelegate {
public:
    /// An `AppCommand` or `AppData` frame. Called on the transport's receiving thread, which it must not block.
    virtual void didReceiveAppData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context,
                                   int64_t from) = 0;
    virtual ~QRVDataEngineDelegate() = default;
};

/// The data channel of a call: it sends application frames and whiteboard commands over the call's transport session,
/// and routes the ones that arrive. It has no thread of its own, and every operation is thread-safe.
///
/// The call manager attaches, starts and stops it. While it is not started, frames are dropped in both directions.
class RAVOR_API QRVDataEngine : public QRVTransportSessionDataDelegate,
                                public QRVWhiteboardDelegate,
                                public std::enable_shared_from_this<QRVDataEngine> {
public:
    /// The least time from the end of one send to a single party to the start of the next.
    static constexpr int64_t kUnicastSpacingMs = 100;

    static std::shared_ptr<QRVDataEngine> init();

    /// Called by the transport session.
    void didReceiveData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer data,
                        shared_const_buffer context, short seqid, int64_t from) override;
    ~QRVDataEngine() override;

    /// Becomes the data delegate of the attached session.
    virtual void Start();
    /// Lets go of the session and of every registered whiteboard.
    virtual void Stop();

    /// Sends to one party, first sleeping on the caller's thread for what is left of `kUnicastSpacingMs`. Both sends
    /// drop, with a log line, a frame that comes without a context, and number only what they send.
    virtual void sendData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context, int64_t to);
    /// Sends to all parties.
    virtual void sendData(shared_const_buffer data, std::shared_ptr<QRVDataFrameContext> context);

    /// Keeps the whiteboard, in place of any other of that id, and hands it the commands that arrive for `wbid`.
    /// A null one is ignored.
    virtual void registerWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int wbid);
    /// Does nothing when `wbid` is held by another whiteboard.
    virtual void unRegisterWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int wbid);

    void sendCommand(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, std::shared_ptr<QRVWhiteboardCommand> command,
                     int64_t to) override;
    void sendCommand(std::shared_ptr<QRVAbstractWhiteboard> whiteboard,
                     std::shared_ptr<QRVWhiteboardCommand> command) override;

    /// Attach the call's session before `Start`.
    void set_transportSession(std::shared_ptr<QRVTransportSession> session);
    std::shared_ptr<QRVTransportSession> get_transportSession() const;

    /// Held strongly. It may be assigned while frames arrive.
    QRVGuarded<std::shared_ptr<QRVDataEngineDelegate>> delegate;

protected:
    QRVDataEngine();

private:
    void receiveWhiteboardCommand(const shared_const_buffer& data, short seqid, int64_t from);
    std::shared_ptr<QRVAbstractWhiteboard> findWhiteboard(int wbid) const;
    void waitForUnicastTurn() const;

    std::atomic<bool> started{false};

    /// Guards what follows. It is held over a whole send, so that frames leave in the order of their numbers.
    mutable std::recursive_mutex mutex;
    std::shared_ptr<QRVTransportSession> transportSession;
    uint16_t broadcastSeqid = 0;
    uint16_t unicastSeqid = 0;
    int64_t lastUnicastTime = 0;
    std::unordered_map<int, std::shared_ptr<QRVAbstractWhiteboard>> whiteboards;
};
