#pragma once

#include "wire/media/srtp.h"
#include "wire/message.h"

// How a media session gets its ticket over the TLS connection. The client asks until it has an answer and again
// whenever the relay falls silent; someone who is not in the call gets no answer.

namespace vuder::media {

struct TicketRequest {
    int64_t sessionId = 0;
    std::string nonce;  ///< Tells this media session from the user's earlier ones in the same call.
};

struct TicketGrant {
    std::string nonce;
    Ticket ticket;
};

wire::Message toMessage(const TicketRequest& request);
wire::Message toMessage(const TicketGrant& grant);
std::optional<TicketRequest> parseTicketRequest(const wire::Message& message);
std::optional<TicketGrant> parseTicketGrant(const wire::Message& message);

}  // namespace vuder::media
