#include "wire/media/admission.h"

#include <algorithm>

#include "wire/media/bytes.h"

namespace vuder::media {
namespace {

constexpr size_t kMaxNonceLength = 64;

}  // namespace

wire::Message toMessage(const TicketRequest& request) {
    return {wire::Kind::TicketRequest, {{"sid", request.sessionId}, {"nonce", request.nonce}}};
}

wire::Message toMessage(const TicketGrant& grant) {
    Bytes body;
    ByteWriter out(body);
    out.put<uint32_t>(grant.ticket.linkId);
    out.append(grant.ticket.upKey);
    out.append(grant.ticket.downKey);
    return {wire::Kind::TicketGrant, {{"nonce", grant.nonce}}, shared_const_buffer(std::move(body))};
}

std::optional<TicketRequest> parseTicketRequest(const wire::Message& message) {
    const auto sessionId = wire::field<int64_t>(message.head, "sid");
    const auto nonce = wire::field<std::string>(message.head, "nonce");
    if (message.kind != wire::Kind::TicketRequest || !sessionId || !nonce || nonce->size() > kMaxNonceLength)
        return std::nullopt;
    return TicketRequest{*sessionId, *nonce};
}

std::optional<TicketGrant> parseTicketGrant(const wire::Message& message) {
    ByteReader in(message.body.span());
    Ticket ticket{in.get<uint32_t>()};
    std::ranges::copy(in.take(ticket.upKey.size()), ticket.upKey.begin());
    std::ranges::copy(in.take(ticket.downKey.size()), ticket.downKey.begin());
    const auto nonce = wire::field<std::string>(message.head, "nonce");
    if (message.kind != wire::Kind::TicketGrant || !nonce || !in.ok() || !in.atEnd()) return std::nullopt;
    return TicketGrant{*nonce, ticket};
}

}  // namespace vuder::media
