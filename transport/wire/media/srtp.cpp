#include "wire/media/srtp.h"

#include <openssl/rand.h>
#include <srtp2/srtp.h>

#include <mutex>
#include <stdexcept>

#include "wire/media/datagram.h"

namespace vuder::media {
namespace {

static_assert(std::tuple_size_v<SrtpKey> == SRTP_AES_GCM_128_KEY_LEN_WSALT);

/// How far a datagram may be overtaken before it is taken for a replay.
constexpr unsigned long kReplayWindow = 1024;

/// Setting a context up or down touches state that the library and its cipher provider share between all contexts.
std::mutex& libraryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

void fillRandomly(void* bytes, size_t size) {
    if (RAND_bytes(static_cast<unsigned char*>(bytes), static_cast<int>(size)) != 1)
        throw std::runtime_error("no random bytes for media keys");
}

}  // namespace

Ticket Ticket::generate() {
    Ticket ticket;
    fillRandomly(&ticket.linkId, sizeof ticket.linkId);
    fillRandomly(ticket.upKey.data(), ticket.upKey.size());
    fillRandomly(ticket.downKey.data(), ticket.downKey.size());
    return ticket;
}

SrtpStream::SrtpStream(uint32_t linkId, const SrtpKey& key) {
    std::lock_guard lock(libraryMutex());
    // The result says nothing when the host has initialised the library before; a real failure shows below.
    [[maybe_unused]] static const auto initialised = srtp_init();

    SrtpKey material = key;
    srtp_policy_t policy{};
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    policy.ssrc = {ssrc_specific, linkId};
    policy.key = material.data();
    policy.window_size = kReplayWindow;

    srtp_t context = nullptr;
    if (srtp_create(&context, &policy) != srtp_err_status_ok) throw std::runtime_error("cannot set up SRTP");
    context_.reset(context);
}

void SrtpStream::warmUp() {
    // Never destroyed: the cipher provider shuts down with its last stream, and would start anew for each call.
    [[maybe_unused]] static const auto* const volatile keeper = new SrtpStream(0, SrtpKey{});
}

void SrtpStream::Deleter::operator()(srtp_ctx_t_* context) const {
    std::lock_guard lock(libraryMutex());
    srtp_dealloc(context);
}

bool SrtpStream::protect(Bytes& packet) {
    int size = static_cast<int>(packet.size());
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    if (srtp_protect(context_.get(), packet.data(), &size) != srtp_err_status_ok) return false;
    packet.resize(static_cast<size_t>(size));
    return true;
}

ByteSpan SrtpStream::unprotect(std::span<uint8_t> datagram) {
    int size = static_cast<int>(datagram.size());
    if (datagram.size() < kRtpHeaderBytes + kAuthTagBytes ||
        srtp_unprotect(context_.get(), datagram.data(), &size) != srtp_err_status_ok)
        return {};
    return datagram.first(static_cast<size_t>(size));
}

}  // namespace vuder::media
