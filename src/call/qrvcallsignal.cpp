/*
 * Builds call signals and converts them to and from the packets that carry them. Both directions
 * go through the signalrecord helpers, and `source` is then copied by hand on each side, so a
 * change to one conversion usually needs its counterpart in the other.
 */
#include "call/qrvcallsignal.h"

#include <vuder/log.h>

#include "call/signalrecord.h"

namespace {

// Outlasts the 30-second calling timeout.
constexpr uint32_t kTtlSeconds = 40;

const nlohmann::json& valueOf(const std::shared_ptr<nlohmann::json>& payload) {
    // Allocated once and never freed, so the reference stays valid even while other statics are
    // destroyed at exit. A reference to a present payload lives only as long as that JSON.
    static const auto* const absent = new nlohmann::json;
    return payload ? *payload : *absent;
}

}  // namespace

std::shared_ptr<QRVCallSignal> QRVCallSignal::init() {
    return signalrecord::fresh<QRVCallSignal>(kTtlSeconds);
}

std::shared_ptr<QRVCallSignal> QRVCallSignal::init(int32_t type, int64_t to, int64_t sessionId) {
    auto signal = init();
    signal->type = type;
    signal->to = to;
    signal->session_id = sessionId;
    return signal;
}

std::shared_ptr<QRVCallSignal> QRVCallSignal::signalFromPacket(const QRVSignalPacket& packet) {
    // Checked before any field is read, so a packet of another category never becomes a
    // half-filled call signal.
    if (packet.category != QRVSignalPacket::kCallCategory) {
        QRV_WARN("signal category is not call:%d", packet.category);
        return nullptr;
    }
    auto signal = signalrecord::fromPacket<QRVCallSignal>(packet);
    signal->source = packet.source;
    return signal;
}

std::shared_ptr<QRVCallSignal> QRVCallSignal::signalFromPacket(const std::shared_ptr<QRVSignalPacket>& packet) {
    return signalFromPacket(*packet);
}

std::shared_ptr<QRVSignalPacket> QRVCallSignal::packetOfCallSignal() const {
    auto packet = signalrecord::toPacket(*this, QRVSignalPacket::kCallCategory);
    packet->source = source;
    return packet;
}

std::string QRVCallSignal::typeString() const {
    switch (type) {
        case QRVSignalInvite: return "invite";
        case QRVSignalSidRequest: return "sid_request";
        case QRVSignalSidCreated: return "sid_created";
        case QRVSignalRing: return "ring";
        case QRVSignalServerRing: return "server_ring";
        case QRVSignalAccept: return "accept";
        case QRVSignalReject: return "reject";
        case QRVSignalCancel: return "cancel";
        case QRVSignalEnd: return "end";
        case QRVSignalBusy: return "busy";
        case QRVSignalMemberOperation: return "member_operation";
        case QRVSignalMemberState: return "member_state";
        case QRVSignalMemberStateRequest: return "member_state_request";
        case QRVSignalExtensionOp: return "extension_op";
        case QRVSignalStateSync: return "state_sync";
        case QRVSignalStateInfo: return "state_info";
        // `type` is a plain integer taken from the packet, so a number the enum doesn't list, such
        // as 23, ends up here instead of failing.
        default: return "null";
    }
}

const nlohmann::json& QRVCallSignal::optionValue() const {
    return valueOf(option);
}

const nlohmann::json& QRVCallSignal::infoValue() const {
    return valueOf(info);
}
