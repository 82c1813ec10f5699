#pragma once

#include <functional>
#include <memory>
#include <string>

#include "wire/message.h"

namespace vuder::wire {

/// Messages in both directions over one connection. It lives on the thread of its socket's context, stays alive
/// while it is open, and never calls a handler from inside one of its own operations.
class Channel {
public:
    /// A peer that lets more than this pile up is cut off.
    static constexpr size_t kMaxQueuedBytes = 32 * 1024 * 1024;
    /// What is forwarded for others stays well below that, so that none of them can have the peer cut off, nor take
    /// the room of the rest.
    static constexpr size_t kMaxForwardedBytes = kMaxQueuedBytes / 2;
    static constexpr size_t kMaxBytesPerOrigin = 2 * 1024 * 1024;

    struct Handlers {
        std::function<void(Message)> onMessage;
        /// The last call, made exactly once.
        std::function<void(const std::string& reason)> onClosed;
    };

    virtual ~Channel() = default;

    virtual void start(Handlers handlers) = 0;
    /// Messages longer than this close the channel.
    virtual void limitMessageSize(size_t bytes) = 0;
    /// Takes what `encode` gave.
    virtual void send(shared_const_buffer encoded) = 0;
    /// Sends for the user `origin`. False when the message is dropped because too much is waiting, which only a channel
    /// with a queue has to decide.
    virtual bool forward(shared_const_buffer encoded, int64_t /*origin*/) {
        send(std::move(encoded));
        return true;
    }
    /// Delivers nothing more, and closes once the peer has read what is queued.
    virtual void closeAfterSending() = 0;
    virtual void abort(const std::string& reason) = 0;

    /// False when the message cannot be encoded.
    bool send(const Message& message) {
        auto encoded = encode(message);
        if (encoded) send(std::move(*encoded));
        return encoded.has_value();
    }
};

}  // namespace vuder::wire
