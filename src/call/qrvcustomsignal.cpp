/*
 * Builds custom signals and converts them to and from packets of the custom category, through the
 * same signalrecord helpers that call signals use.
 */
#include <ravor/call/qrvcustomsignal.h>
#include <vuder/log.h>

#include "call/signalrecord.h"

namespace {

constexpr uint32_t kTtlSeconds = 30;

}  // namespace

std::shared_ptr<QRVCustomSignal> QRVCustomSignal::init() {
    return signalrecord::fresh<QRVCustomSignal>(kTtlSeconds);
}

std::shared_ptr<QRVCustomSignal> QRVCustomSignal::signalFromPacket(const QRVSignalPacket& packet) {
    if (packet.category != QRVSignalPacket::kCustomCategory) {
        QRV_WARN("signal category is not custom:%d", packet.category);
        return nullptr;
    }
    return signalrecord::fromPacket<QRVCustomSignal>(packet);
}

std::shared_ptr<QRVCustomSignal> QRVCustomSignal::signalFromPacket(const std::shared_ptr<QRVSignalPacket>& packet) {
    return signalFromPacket(*packet);
}

std::shared_ptr<QRVSignalPacket> QRVCustomSignal::packetOfCustomSignal() const {
    // Only the packet gets the time; the signal stays unstamped, so converting it again later
    // stamps the new packet afresh.
    auto packet = signalrecord::toPacket(*this, QRVSignalPacket::kCustomCategory);
    // Unstamped, a signal with a time to live would have expired on arrival.
    if (packet->timestamp == 0) packet->timestamp = serverTimeMs();
    return packet;
}

std::string QRVCustomSignal::signalString() const {
    // Bypasses packetOfCustomSignal(), so an unset timestamp stays 0 here.
    return signalrecord::toPacket(*this, QRVSignalPacket::kCustomCategory)->toString();
}
