#pragma once

#include <ravor/export.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QRVAbstractWhiteboard;
class QRVDataEngine;
class QRVWhiteboardCommand;
class RAVor;

/// Sends commands on behalf of whiteboards. The data engine implements it.
class RAVOR_API QRVWhiteboardDelegate {
public:
    /// To one party.
    virtual void sendCommand(std::shared_ptr<QRVAbstractWhiteboard> whiteboard,
                             std::shared_ptr<QRVWhiteboardCommand> command, int64_t to) = 0;
    /// To all parties.
    virtual void sendCommand(std::shared_ptr<QRVAbstractWhiteboard> whiteboard,
                             std::shared_ptr<QRVWhiteboardCommand> command) = 0;
    virtual ~QRVWhiteboardDelegate() = default;
};

/// The base of a host's whiteboards, which exchange `QRVWhiteboardCommand`s with the boards of the same id at the other
/// parties of a call.
///
/// Own the board by a `std::shared_ptr`, set `wbid`, register, and unregister when done with it. The end of a call
/// drops every registration: the board can still send in a later call, but must register again to receive.
/// One thread at a time may register, unregister and send.
class RAVOR_API QRVAbstractWhiteboard : public std::enable_shared_from_this<QRVAbstractWhiteboard> {
public:
    /// A command with this board's id has arrived. Called on the main queue, in the order of arrival.
    virtual void didReceiveCommand(std::shared_ptr<QRVWhiteboardCommand> command) = 0;
    /// Writes this board's id into `command` and sends it to one party. It may block for up to 100 ms, which is the
    /// spacing of such sends. Nothing is sent outside a call, or when the command is too long for its wire form.
    virtual void sendCommand(std::shared_ptr<QRVWhiteboardCommand> command, int64_t to);
    /// The same, to all parties and without the spacing.
    virtual void sendCommand(std::shared_ptr<QRVWhiteboardCommand> command);
    /// Does not unregister.
    virtual ~QRVAbstractWhiteboard() = default;

    /// Registers under `wbid`, replacing any board of that id. The SDK keeps the board alive while it is registered,
    /// and `kit` must outlive the registration. Throws, as `RAVor::getCallManager` does, when `kit` is not registered.
    void registerWhiteboard(RAVor* kit);
    void unRegisterWhiteboard();

    /// Compresses `in` into the room that `out` already has, shrinks `out` to the result and returns its length:
    /// 0 when it did not fit.
    static int64_t gzippedData(const std::vector<char>& in, std::vector<char>& out);
    /// Replaces `out` with the inflated `in` and returns its length: 0 for corrupt input, and for input that inflates
    /// beyond `LMGZip::kMaxInflatedSize`.
    static int64_t gunzippedData(const std::vector<char>& in, std::vector<char>& out);

    /// The board's id. Do not change it while registered.
    int32_t wbid = 0;
    /// The data engine that registered the board last.
    std::weak_ptr<QRVWhiteboardDelegate> delegate;
    /// What the board registered with; null while it is not registered.
    RAVor* kit = nullptr;
    /// True from `registerWhiteboard` to `unRegisterWhiteboard`, whatever became of the call.
    bool registered = false;

protected:
    /// Gives the data engine of `kit`, or null when it has none. `registerWhiteboard` sets it.
    std::function<std::shared_ptr<QRVDataEngine>()> findDataEngine = [] { return nullptr; };
};
