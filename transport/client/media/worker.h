#pragma once

#include <functional>

#include "client/media/endpoint.h"
#include "client/mediaport.h"

namespace vuder::media {

class Session;

/// Runs a session's endpoint: gets its ticket, finds the relay and drives the socket.
class Worker {
public:
    /// Has published the session's first figures by the time it returns.
    static std::shared_ptr<Worker> create(std::weak_ptr<Session> session, const std::shared_ptr<MediaPort>& port,
                                          int64_t sessionId, std::vector<wire::Address> relays);
    virtual ~Worker() = default;

    /// Serves on the calling thread until `stop`.
    virtual void run() = 0;
    /// These two may be called from any thread.
    virtual void post(std::function<void(Endpoint&, TimePoint)> task) = 0;
    virtual void stop() = 0;
};

}  // namespace vuder::media
