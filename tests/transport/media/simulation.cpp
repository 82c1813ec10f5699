/*
 * Runs a whole call on a clock of its own. What an endpoint or the relay sends passes a link
 * shaper, which drops it or sets the time it is due, and then waits in a queue sorted by that
 * time. Each step delivers what is due, lets the parties send and polls the relay when its time
 * has come. The status of each endpoint steers its fake encoders and audio, and arrivals are
 * recorded by sender for the tests to read.
 */
#include "simulation.h"

#include <algorithm>

namespace mediatest {
namespace {

// The resolution of the simulation: a datagram that falls due between two steps is delivered at
// the next.
constexpr Duration kStep = 1ms;

}  // namespace

// Each direction gets a random sequence of its own that depends only on seed and uid: seed 1 and
// uid 11 give 1011 up and 1511 down.
Simulation::Party::Party(Simulation& simulation, int64_t uid)
    : uid(uid),
      simulation_(simulation),
      upShaper_(simulation.seed_ * 1000 + static_cast<uint32_t>(uid)),
      downShaper_(simulation.seed_ * 1000 + static_cast<uint32_t>(uid) + 500),
      nextAudioAt_(simulation.now()),
      nextPictureAt_(simulation.now()) {}

void Simulation::Party::join(const std::string& nonce) {
    // value() throws when the relay admits nobody, so a failed join ends the test at once.
    endpoint.connect(simulation_.relay_.admit(kCall, uid, nonce, simulation_.now()).value(), simulation_.now());
}

void Simulation::Party::step() {
    const TimePoint now = simulation_.now();
    // Comes before the media, so the encoders below work with the newest rates. The first step
    // always updates.
    if (now >= nextUpdateAt_) {
        status = endpoint.update(settings, now);
        nextUpdateAt_ = now + 100ms;
    }
    if (now >= nextAudioAt_) sendAudio();
    if (now >= nextPictureAt_) {
        // Counts on from the planned time, not from now, so rounding to steps does not add up. It
        // also runs with the camera off, which avoids a burst of overdue pictures when it is
        // switched on.
        nextPictureAt_ += Duration(1s) / FakeEncoder::kFramesPerSecond;
        if (camera) sendVideo(main.encode(status.video.mainKbps));
        if (camera && sendsThumbnail) sendVideo(thumbnail.encode(status.video.thumbnailKbps));
    }
    endpoint.poll(now);
}

/// The audio engine's two lowest steps: 50 kbit/s in packets of 20 ms, or 36 kbit/s in packets of 40 ms.
void Simulation::Party::sendAudio() {
    const bool thrifty = status.audioKbps < 30;
    nextAudioAt_ += thrifty ? 40ms : 20ms;
    // The packet's index in audioSentAt_, cut to 16 bits; onAudio() turns it back into the index
    // to find the time of sending.
    const auto seqid = static_cast<int16_t>(audioSentAt_.size());
    audioSentAt_.push_back(simulation_.now());
    const Bytes payload = pattern(seqid, thrifty ? 180 : 126);
    endpoint.sendAudio(writeEnvelope({.seqid = seqid, .payload = payload})->span(), simulation_.now());
}

void Simulation::Party::sendVideo(const FakeFrame& frame) {
    endpoint.sendVideo(*writeEnvelope({frame.seqid, std::nullopt, frame.context, frame.payload}), frame.key,
                       frame.context[1] != 0, simulation_.now());
}

void Simulation::Party::sendData(int16_t seqid, size_t size, std::optional<int64_t> to) {
    endpoint.sendData(*writeEnvelope({seqid, to, {}, pattern(seqid, size)}), simulation_.now());
}

void Simulation::Party::transmit(ByteSpan datagram) {
    simulation_.carry(*this, true, datagram);
}

void Simulation::Party::onAudio(int64_t from, ByteSpan body) {
    const auto& sentAt = simulation_.party(from).audioSentAt_;
    const auto seqid = static_cast<uint16_t>(parseEnvelope(body)->seqid);
    // The number of packets sent so far resolves the 16 bits: with 70000 sent, 4463 means packet
    // 65536 + 4463 = 69999.
    const auto number = static_cast<size_t>(unwrap(seqid, std::ssize(sentAt)));

    Listening& listening = audio[from];
    listening.heard.resize(sentAt.size());
    ++(listening.heard[number] ? listening.duplicates : listening.packets);
    listening.heard[number] = true;
    listening.longestDelay = std::max(listening.longestDelay, simulation_.now() - sentAt[number]);
}

void Simulation::Party::onVideo(int64_t from, shared_const_buffer body, bool) {
    const Envelope envelope = parseEnvelope(body.span()).value();
    video[from].decode(envelope.seqid, envelope.context, envelope.payload, simulation_.now());
}

void Simulation::Party::onData(int64_t from, shared_const_buffer body) {
    const Envelope envelope = parseEnvelope(body.span()).value();
    if (isPattern(envelope.payload, envelope.seqid)) data[from].push_back(envelope.seqid);
}

void Simulation::Party::onKeyFrameWanted(const KeyFrameRequest& request) {
    keyFrameRequests.push_back(request);
    (request.thumbnail ? thumbnail : main).keyWanted = true;
}

// A party's address is its uid in a single byte, written in run() and read back here as to[0], so
// uids must stay below 256.
Simulation::Simulation(uint32_t seed)
    : seed_(seed),
      relay_([this](int64_t call) { return call == kCall ? members_ : std::vector<int64_t>(); },
             [this](const Address& to, ByteSpan datagram) { carry(party(to[0]), false, datagram); }) {}

Simulation::Party& Simulation::invite(int64_t uid) {
    members_.push_back(uid);
    return parties_.emplace_back(*this, uid);
}

Simulation::Party& Simulation::add(int64_t uid) {
    Party& party = invite(uid);
    party.join();
    return party;
}

void Simulation::expel(int64_t uid) {
    std::erase(members_, uid);
    // Makes the relay look at the shortened list now. The party itself stays and keeps sending.
    relay_.checkMembers(kCall, now_);
}

Simulation::Party& Simulation::party(int64_t uid) {
    // The uid must belong to a party; there is no check for one that is not found.
    return *std::ranges::find(parties_, uid, &Party::uid);
}

void Simulation::carry(Party& party, bool up, ByteSpan bytes) {
    auto& shaper = up ? party.upShaper_ : party.downShaper_;
    // No due time means the datagram is lost. The bytes are copied because the span belongs to the
    // sender.
    if (const auto due = shaper.pass(up ? party.up : party.down, bytes.size(), now_))
        underWay_.emplace(*due, Datagram{&party, up, {bytes.begin(), bytes.end()}});
}

void Simulation::run(Duration duration) {
    for (const TimePoint end = now_ + duration; now_ < end; now_ += kStep) {
        while (!underWay_.empty() && underWay_.begin()->first <= now_) {
            // Taken out of the queue before it is handled, since the receiver may answer at once
            // and so add to the queue.
            Datagram datagram = std::move(underWay_.extract(underWay_.begin()).mapped());
            if (datagram.up)
                relay_.receive(datagram.bytes, {static_cast<uint8_t>(datagram.party->uid)}, now_);
            else
                datagram.party->endpoint.receive(datagram.bytes, now_);
        }
        for (Party& party : parties_) party.step();
        if (now_ >= nextRelayPollAt_) {
            relay_.poll(now_);
            nextRelayPollAt_ = now_ + Link::kPacingInterval;
        }
    }
}

bool Simulation::runUntil(const std::function<bool()>& condition, Duration limit) {
    // The condition is tested before any time passes and then every 10 ms, with a last look once
    // the limit is reached.
    for (const TimePoint end = now_ + limit; !condition(); run(10ms))
        if (now_ >= end) return false;
    return true;
}

}  // namespace mediatest
