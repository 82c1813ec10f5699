// Registration goes through the facade, which lies above this folder: it is in ravorwhiteboard.cpp.

#include <ravor/data/qrvabstractwhiteboard.h>

#include "utils/logformat.h"

#include <ravor/data/qrvdataengine.h>
#include <ravor/data/qrvwhiteboardcommand.h>
#include <vuder/gzip.h>

namespace {

constexpr float kDefaultCompression = -1.0F;

/// The wire form of the board's command; empty when there is nothing to send.
shared_const_buffer payloadFrom(const QRVAbstractWhiteboard& board, QRVWhiteboardCommand* command) {
    // Both send methods come through here, so a board without a kit sends nothing, whichever way
    // it is asked.
    if (!board.kit || !command) {
        QRV_ERROR("no register or null command");
        return {};
    }
    // This changes the caller's own command: one that is sent through two boards ends up with the
    // id of the second.
    command->wbid = board.wbid;
    return command->toData();
}

std::shared_ptr<QRVDataFrameContext> commandContext() {
    return QRVDataFrameContext::ofType(QRVDataFrameContext::WhiteboardCommand);
}

std::span<const uint8_t> bytesOf(const std::vector<char>& chars) {
    return {reinterpret_cast<const uint8_t*>(chars.data()), chars.size()};
}

}  // namespace

void QRVAbstractWhiteboard::sendCommand(std::shared_ptr<QRVWhiteboardCommand> command, int64_t to) {
    const shared_const_buffer payload = payloadFrom(*this, command.get());
    if (payload.empty()) return;
    QRV_DETAIL("data engine send data size %zu, command %d, to %lld", payload.size(), command->c, lld(to));
    // The shared pointer keeps the engine alive for the length of the call; without an engine the
    // command is dropped silently.
    if (const auto engine = findDataEngine()) engine->sendData(payload, commandContext(), to);
}

void QRVAbstractWhiteboard::sendCommand(std::shared_ptr<QRVWhiteboardCommand> command) {
    const shared_const_buffer payload = payloadFrom(*this, command.get());
    if (payload.empty()) return;
    if (const auto engine = findDataEngine()) engine->sendData(payload, commandContext());
}

// The caller must size `out` beforehand, as its current size is all the room the compressor gets.
int64_t QRVAbstractWhiteboard::gzippedData(const std::vector<char>& in, std::vector<char>& out) {
    const std::span room(reinterpret_cast<uint8_t*>(out.data()), out.size());
    // Cuts `out` down to what was written: 300 bytes in a room of 1000 leave a size of 300. Size
    // it anew before using it again.
    out.resize(LMGZip::gzippedDataWithCompressionLevel(bytesOf(in), room, kDefaultCompression));
    return std::ssize(out);
}

// Here `out` needs no size beforehand; its contents are replaced.
int64_t QRVAbstractWhiteboard::gunzippedData(const std::vector<char>& in, std::vector<char>& out) {
    const std::vector<uint8_t> inflated = LMGZip::gunzippedData(bytesOf(in));
    out.assign(inflated.begin(), inflated.end());
    return std::ssize(out);
}
