#pragma once

#include <cstdint>
#include <vector>

#include "wire/message.h"

namespace vuder::server {

/// What the relay gets of the rest of the server. Everything runs on the server's one network thread.
class RelayPort {
public:
    struct Listener {
        virtual ~Listener() = default;
        /// A message of the media kinds from a logged-in user. False when it is malformed, which disconnects him.
        virtual bool onMediaMessage(int64_t uid, const wire::Message& message) = 0;
        /// Somebody has entered or left the call; when it has no members, it is over.
        virtual void onMembersChanged(int64_t sessionId) = 0;
    };

    virtual ~RelayPort() = default;

    virtual void setRelay(Listener* relay) = 0;
    /// Those who are in the call now, without invitees and leavers.
    virtual std::vector<int64_t> members(int64_t sessionId) const = 0;
    /// False when the user is not connected.
    virtual bool sendTo(int64_t uid, const wire::Message& message) = 0;
};

}  // namespace vuder::server
