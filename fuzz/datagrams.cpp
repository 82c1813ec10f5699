// Datagrams into the relay and into a client. Three clients hold a call in simulated time, and the fuzzer sits on the
// first one's path with his keys: it rewrites the plaintext, so what it sends gets past SRTP into links that are busy.

#include <deque>

#include "client/media/endpoint.h"
#include "server/relay/relay.h"
#include "target.h"

namespace fuzz {
namespace {

using namespace vuder::media;

constexpr int64_t kCall = 900;
constexpr uint8_t kClients = 3;
constexpr Duration kTick = 50ms;
/// Keeps one input's run short.
constexpr int kMaxTicks = 100;

/// What happens to one datagram.
struct Edit {
    // The order matters: kinds before Drop change the plaintext, those after it the ciphertext.
    // Count is the divisor that maps an input byte to a kind.
    enum Kind : uint8_t { Overwrite, ReplaceRest, Drop, OverwriteCiphertext, ReplaceRestOfCiphertext, Count };

    Kind kind;
    size_t offset;
    // A view and not a copy, so what it points to must last until the edit is applied.
    ByteSpan bytes;

    // With 4 bytes at offset 10 of a 40-byte datagram, overwriting keeps 40 bytes and replacing
    // the rest leaves 14. An offset beyond the end grows the datagram: 60 gives 64 bytes.
    void applyTo(Bytes& datagram) const {
        const bool keepsRest = kind == Overwrite || kind == OverwriteCiphertext;
        datagram.resize(std::max(keepsRest ? datagram.size() : 0, offset + bytes.size()));
        std::ranges::copy(bytes, datagram.begin() + static_cast<ptrdiff_t>(offset));
    }
};

/// One direction of the first client's path.
class Tamperer {
public:
    // Both streams have the same link and key: one opens what the sender sealed, the other seals
    // the changed plaintext again for the receiver.
    Tamperer(uint32_t linkId, const SrtpKey& key) : opener_(linkId, key), sealer_(linkId, key) {}

    /// For the next datagrams, one each.
    std::deque<Edit> edits;

    /// False when the datagram is lost.
    bool pass(Bytes& datagram) {
        // Without a waiting edit the datagram goes on exactly as it was sent.
        if (edits.empty()) return true;
        const Edit edit = edits.front();
        edits.pop_front();
        if (edit.kind == Edit::Drop) return false;

        const bool inPlaintext = edit.kind < Edit::Drop;
        // Cuts the buffer to the plaintext, so that offsets and lengths in the edit refer to that
        // alone.
        if (inPlaintext) datagram.resize(opener_.unprotect(datagram).size());
        edit.applyTo(datagram);
        // Changed ciphertext is passed on as it is, for the receiver to judge. Changed plaintext
        // must still have a readable header and be sealed again, or the datagram counts as lost.
        return !inPlaintext || (parseHeader(datagram) && sealer_.protect(datagram));
    }

private:
    SrtpStream opener_;
    SrtpStream sealer_;
};

struct Client : Endpoint::Listener {
    explicit Client(int64_t uid) : endpoint(uid, *this) {}

    // Only queued here. Call::exchange() delivers it later, so an endpoint is not re-entered from
    // its own transmission.
    void transmit(ByteSpan datagram) override { post(outbox, datagram); }
    void onAudio(int64_t, ByteSpan body) override { parseEnvelope(body); }
    void onVideo(int64_t, shared_const_buffer body, bool) override { parseEnvelope(body.span()); }
    void onData(int64_t, shared_const_buffer body) override { parseEnvelope(body.span()); }
    bool hasRoomForData() const override { return true; }
    void onKeyFrameWanted(const KeyFrameRequest&) override {}
    void onVideoStopped(bool) override {}

    // Both the clients and the relay send through here, so the size limit is checked in both
    // directions. The bytes are copied because the span is only borrowed.
    static void post(std::vector<Bytes>& box, ByteSpan datagram) {
        require(datagram.size() <= kMaxDatagramBytes, "no datagram is too large to arrive");
        box.emplace_back(datagram.begin(), datagram.end());
    }

    Endpoint endpoint;
    std::vector<Bytes> outbox;
    std::vector<Bytes> inbox;
};

class Call {
public:
    // User ids are the indexes plus one, matching the members that the relay is told of. Only the
    // first client's keys go to the tamperers.
    Call() {
        for (uint8_t index = 0; index < kClients; ++index) {
            const Ticket ticket = relay_.admit(kCall, index + 1, "nonce", now_).value();
            clients_.emplace_back(index + 1).endpoint.connect(ticket, now_);
            if (index > 0) continue;
            up_.emplace(ticket.linkId, ticket.upKey);
            down_.emplace(ticket.linkId, ticket.downKey);
        }
    }

    /// A step is a letter, a byte that qualifies it, and what the letter needs.
    void play(Input& input) {
        const auto action = input.get<char>();
        const auto detail = input.get<uint8_t>();
        // The low two bits choose the client, with 3 wrapping to 0. For video the next two are
        // flags: 6 is client 2 with the first flag set.
        Endpoint& sender = clients_[detail % 4 % kClients].endpoint;
        switch (action) {
            case 'U': return up_->edits.push_back(readEdit(detail, input));
            case 'D': return down_->edits.push_back(readEdit(detail, input));
            case 'A': return sender.sendAudio(takeChunk(input), now_);
            case 'V': return sender.sendVideo(readFrame(input), detail & 4, detail & 8, now_);
            case 'F': return sender.sendData(readFrame(input), now_);
            case 'K': return sender.askForKeyFrame(detail / 4, now_);
            // Time moves in two ways: T runs up to 7 ordinary ticks, P a single one of up to 255 *
            // 50 ms = 12.75 s, long enough to pass many timeouts at once.
            case 'T': return run(detail % 8, kTick);
            case 'P': return run(1, detail * kTick);
            default: return;
        }
    }

    // ticks_ counts over the whole input. Once the limit is used up, further calls do nothing.
    void run(int ticks, Duration length) {
        for (; ticks > 0 && ticks_++ < kMaxTicks; --ticks) {
            now_ += length;
            relay_.poll(now_);
            for (uint8_t index = 0; index < kClients; ++index) exchange(index);
        }
    }

private:
    // The braces fix the order of reading: first the offset's byte, then the chunk. A kind of 7 is
    // 7 % 5 = 2, a Drop.
    static Edit readEdit(uint8_t kind, Input& input) {
        return {static_cast<Edit::Kind>(kind % Edit::Count), input.get<uint8_t>(), takeChunk(input)};
    }

    /// Padded, so that a short input can fill many fragments.
    static shared_const_buffer readFrame(Input& input) {
        const ByteSpan start = takeChunk(input);
        Bytes frame(start.begin(), start.end());
        // A chunk of 20 bytes and a padding byte of 30 make a frame of 3020 bytes.
        frame.resize(frame.size() + input.get<uint8_t>() * size_t{100});
        return shared_const_buffer(std::move(frame));
    }

    // Clients take their turns in index order. What the relay posts to client 2 during client 0's
    // turn is read in the same tick, while the reverse waits for the next one.
    void exchange(uint8_t index) {
        Client& client = clients_[index];
        // The box is emptied before the loop, so a datagram posted meanwhile goes into a fresh
        // vector and cannot disturb the iteration.
        for (Bytes& datagram : std::exchange(client.inbox, {})) {
            if (index > 0 || down_->pass(datagram)) client.endpoint.receive(datagram, now_);
        }
        client.endpoint.update({.receivesVideo = true}, now_);
        client.endpoint.poll(now_);
        for (Bytes& datagram : std::exchange(client.outbox, {})) {
            // The index serves as the address, and the relay's send callback uses it to find the
            // inbox.
            if (index > 0 || up_->pass(datagram)) relay_.receive(datagram, {index}, now_);
        }
    }

    TimePoint now_{1h};
    int ticks_ = 0;
    // A deque, because each endpoint was given a reference to its client, and appending to a deque
    // does not move the elements.
    std::deque<Client> clients_;
    std::optional<Tamperer> up_;
    std::optional<Tamperer> down_;
    Relay relay_{[](int64_t) {
                     return std::vector<int64_t>{1, 2, 3};
                 },
                 [this](const Address& to, ByteSpan datagram) { Client::post(clients_[to[0]].inbox, datagram); }};
};

}  // namespace

void run(Input input) {
    SrtpStream::warmUp();
    Call call;
    while (!input.atEnd()) call.play(input);
    // Two ticks, so that what the last steps sent can reach the relay in the first and a client in
    // the second, if the limit leaves room.
    call.run(2, kTick);
}

}  // namespace fuzz
