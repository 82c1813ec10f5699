#pragma once

#include <vuder/transportsession.h>

#include <string>
#include <vector>

#include "client/mediaport.h"

namespace vuder::media {

/// Starts the media of a call. Of the offered `relays`, only those are used that the fallback list names too, and
/// only when the own server's does not answer.
std::shared_ptr<QRVTransportSession> openSession(const std::shared_ptr<MediaPort>& port, int64_t sessionId,
                                                 const std::vector<std::string>& relays);

}  // namespace vuder::media
