#pragma once

#include <ravor/export.h>
#include <vuder/buffer.h>

#include <cstdint>
#include <memory>

/// Says what kind of frame a payload of the data channel is. It travels beside the payload as three bytes: the low
/// byte of `type`, then `seqid`, big-endian.
class RAVOR_API QRVDataFrameContext {
public:
    enum Type : int32_t {
        WhiteboardCommand = 1,
        Message = 100,  ///< Reserved: receivers drop it.
        AppCommand = 200,
        AppData = 201,
    };

    /// A new context of that type.
    static std::shared_ptr<QRVDataFrameContext> ofType(Type type);
    /// Reads the wire form. Null, with a warning in the log, unless `data` is exactly three bytes.
    static std::shared_ptr<QRVDataFrameContext> initWithData(const shared_const_buffer& data);

    /// The wire form.
    shared_const_buffer toData() const;

    /// A `Type`, or whatever else a peer sent.
    int32_t type = 0;
    /// The SDK's senders leave it 0: the data engine's running numbers travel outside the context.
    uint16_t seqid = 0;
};
