#pragma once

#include <vuder/export.h>

#include <cstdint>
#include <memory>

struct QRVSignalPacket;

class VUDER_API QRVSignalHandlerProtocol {
public:
    /// Called on the service's own queue, one packet at a time and in the order of arrival.
    virtual void onReceivedSignalPacket(const QRVSignalPacket& packet) = 0;
    virtual ~QRVSignalHandlerProtocol() = default;
};

/// Sends and delivers signals over the logged-in connection. Thread-safe.
class VUDER_API QRVSignalService {
public:
    virtual ~QRVSignalService() = default;

    /// True while logged in and connected.
    virtual bool isReady() const = 0;

    /// The handler is held weakly. Registering it again for the same category changes nothing.
    virtual void registerHandler(const std::shared_ptr<QRVSignalHandlerProtocol>& handler, uint16_t category) = 0;
    /// May be called from the handler itself.
    virtual void unregisterHandler(const std::shared_ptr<QRVSignalHandlerProtocol>& handler, uint16_t category) = 0;
    /// Packets are delivered from now on.
    virtual void start() = 0;

    /// Queues the packet. False when not ready, or when the packet is too large or too deeply nested.
    virtual bool send(const std::shared_ptr<QRVSignalPacket>& packet) = 0;

    /// The connection may be dead: test it, or re-make it at once if it is known to be.
    virtual void notifySignalSilence() = 0;
    /// The own call is over, so a reconnect no longer names it to the server.
    virtual void notifyCallIdle() = 0;
    /// The uplink's loss in percent. A lossy link is given longer before it counts as dead.
    virtual void reportLossRateUp(int percent) = 0;
};
