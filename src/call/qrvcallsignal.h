#pragma once

#include <vuder/signalpacket.h>

#include <memory>
#include <string>

/// The numbers travel in signals. Any other value may arrive.
enum QRVCallSignalType : int32_t {
    QRVSignalInvite = 1,
    QRVSignalSidRequest = 2,
    QRVSignalSidCreated = 3,
    QRVSignalRing = 4,
    QRVSignalServerRing = 5,
    QRVSignalAccept = 6,
    QRVSignalReject = 7,
    QRVSignalCancel = 8,
    QRVSignalEnd = 9,
    QRVSignalBusy = 10,
    QRVSignalMemberOperation = 20,
    QRVSignalMemberState = 21,
    QRVSignalMemberStateRequest = 22,
    QRVSignalExtensionOp = 24,
    QRVSignalStateSync = 30,
    QRVSignalStateInfo = 31,
};

/// One message about a call, between two call managers or between one and the server.
class QRVCallSignal {
public:
    /// A signal with a fresh `uuid`, stamped now and valid for 40 seconds.
    static std::shared_ptr<QRVCallSignal> init();
    /// The same, addressed.
    static std::shared_ptr<QRVCallSignal> init(int32_t type, int64_t to, int64_t sessionId);

    /// Null for a packet of another category. Both payloads of the result are present, if only as a JSON null.
    static std::shared_ptr<QRVCallSignal> signalFromPacket(const QRVSignalPacket& packet);
    static std::shared_ptr<QRVCallSignal> signalFromPacket(const std::shared_ptr<QRVSignalPacket>& packet);

    std::shared_ptr<QRVSignalPacket> packetOfCallSignal() const;
    /// "null" for an unknown type.
    std::string typeString() const;

    /// An absent payload reads as a JSON null.
    const nlohmann::json& optionValue() const;
    const nlohmann::json& infoValue() const;

    int32_t type = QRVSignalEnd;
    int64_t from = 0;  ///< The server fills it in.
    int64_t to = 0;
    int64_t session_id = 0;
    uint32_t ttl = 0;       ///< Seconds; 0 never expires.
    int64_t timestamp = 0;  ///< Server time in milliseconds.
    std::string uuid;
    std::shared_ptr<nlohmann::json> option;
    std::shared_ptr<nlohmann::json> info;
    int32_t source = 0;
};
