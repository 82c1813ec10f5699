/*
 * Converts a frame context to and from its three bytes on the wire: the type, then the sequence
 * number with its high byte first. Type 2 with number 258 is 02 01 02.
 */
#include <ravor/data/qrvdataframecontext.h>

#include "utils/bigendian.h"

#include <vuder/log.h>

namespace {

constexpr size_t kWireSize = 3;

}  // namespace

std::shared_ptr<QRVDataFrameContext> QRVDataFrameContext::ofType(Type type) {
    auto context = std::make_shared<QRVDataFrameContext>();
    context->type = type;
    return context;
}

std::shared_ptr<QRVDataFrameContext> QRVDataFrameContext::initWithData(const shared_const_buffer& data) {
    // Longer data is refused as well, so adding a field breaks older receivers.
    if (data.size() != kWireSize) {
        QRV_WARN("data context data size %zu is not correct.", data.size());
        return nullptr;
    }
    auto context = std::make_shared<QRVDataFrameContext>();
    context->type = data.data()[0];
    context->seqid = bigendian::read16(data.data() + 1);
    return context;
}

shared_const_buffer QRVDataFrameContext::toData() const {
    // Only the type's low byte travels.
    uint8_t bytes[kWireSize] = {static_cast<uint8_t>(type)};
    bigendian::write16(bytes + 1, seqid);
    return {bytes, kWireSize};
}
