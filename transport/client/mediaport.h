#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "wire/address.h"
#include "wire/message.h"

namespace vuder {

/// What a media session gets of the client that made it. Thread-safe.
class MediaPort {
public:
    /// Called on the network thread, which must not be kept waiting.
    struct Listener {
        virtual ~Listener() = default;
        /// The connection has been made again. Messages that were under way in either direction may be lost.
        virtual void onReconnected() = 0;
        virtual void onMediaMessage(const wire::Message& message) = 0;
    };

    virtual ~MediaPort() = default;

    /// The listener is held weakly.
    virtual void addMediaListener(std::weak_ptr<Listener> listener) = 0;
    /// To the relay, in order with the signals. False while not connected, and for a message that is too large.
    virtual bool sendMessage(const wire::Message& message) = 0;

    virtual int64_t ownUid() const = 0;
    /// The other party of a one-to-one call, as its signals have shown.
    virtual std::optional<int64_t> peerOf(int64_t sessionId) const = 0;
    /// Where the client reaches the server.
    virtual wire::Address serverAddress() const = 0;
};

}  // namespace vuder
