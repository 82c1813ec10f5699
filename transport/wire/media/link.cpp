#include "wire/media/link.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuder::media {
namespace {

using Kind = FrameSender::Kind;

/// Reports are the heartbeat. They come faster while fragments flow, since a repair waits for them.
constexpr Duration kIdleReportInterval = 100ms;
constexpr Duration kBusyReportInterval = 40ms;
constexpr Duration kOutageAfter = 1500ms;
/// What a report may take beyond the round trip and the other end's interval: a moment in which an end is not run.
constexpr Duration kReportLeeway = 60ms;

/// SRTP loses track of the sequence when 32768 datagrams in a row go missing.
constexpr int64_t kMaxUnanswered = 8192;

constexpr double kDataShare = 0.25;
constexpr double kRepeatShare = 0.4;
/// Less data than this is gone before an encoder could make room for it.
constexpr size_t kBulkDataBytes = 32 << 10;
/// Encoders overshoot, and fragments have headers.
constexpr double kUsableShare = 0.92;
constexpr double kPayloadShare = 0.92;

constexpr double kDemandMargin = 1.1;
/// Even a call without video learns whether its link is a good one: the host shows that to the user.
constexpr double kMinDemandKbps = 1000;

uint16_t toWire(double figure) {
    return static_cast<uint16_t>(std::clamp(std::round(figure), 0.0, 65535.0));
}

}  // namespace

Link::Link(End end, const Ticket& ticket, Listener& listener, TimePoint now)
    : end_(end),
      linkId_(ticket.linkId),
      listener_(listener),
      outgoing_(ticket.linkId, end == End::Client ? ticket.upKey : ticket.downKey),
      incoming_(ticket.linkId, end == End::Client ? ticket.downKey : ticket.upKey),
      lastHeard_(now),
      lastReport_(now - kIdleReportInterval),
      lastRefill_(now) {}

// Receiving

Link::Receipt Link::receive(std::span<uint8_t> datagram, TimePoint now) {
    const auto header = parseHeader(datagram);
    if (!header || header->linkId != linkId_) return Receipt::Rejected;
    auto payload = parsePayload(incoming_.unprotect(datagram));
    if (!payload) return Receipt::Rejected;

    lastHeard_ = now;
    const int64_t highestBefore = arrivals_.highest();
    if (std::visit([&](auto& content) { return accept(*header, content, now); }, *payload))
        arrivals_.add(*header, datagram.size() + kUdpOverheadBytes, now);
    // The other end holds its video back until its first acknowledgement.
    if (highestBefore < 0) lastReport_ = now - kIdleReportInterval;
    return arrivals_.highest() > highestBefore ? Receipt::Newest : Receipt::Accepted;
}

bool Link::accept(const Header&, AudioBundle& bundle, TimePoint now) {
    if (end_ == End::Relay) bundle.source = 0;
    unbundler_.keepNew(bundle);
    for (const ByteSpan packet : bundle.packets) listener_.onAudio(bundle.source, packet, now);
    return true;
}

bool Link::accept(const Header&, Fragment& fragment, TimePoint now) {
    if (end_ == End::Relay) fragment.lane.source = 0;
    fragmentsSinceReport_ = true;
    if (fragment.lane.stream == Stream::Data && !listener_.hasRoomForData()) return false;

    std::vector<Frame> ready;
    const bool kept = assembler_.add(fragment, ready);
    for (Frame& frame : ready) listener_.onFrame(std::move(frame), now);
    return kept;
}

bool Link::accept(const Header& header, Report& report, TimePoint now) {
    inbound_ = report.reverse;
    if (!log_.apply(report, now)) return true;

    lastAcknowledged_ = now;
    if (!up_) {
        up_ = true;
        upSince_ = now;
        congestion_.onOutageEnded(now);
    }
    if (report.transitUs)
        congestion_.onFeedback(
            {header.sentAtUs, report.receivedBytes, 1us * *report.transitUs, 1ms * report.jitterMs, log_.rtt()}, now);
    return true;
}

void Link::onSettled(TimePoint sentAt, bool arrived, TimePoint now) {
    if (!up_ || sentAt < upSince_) return;
    loss_.add(!arrived, sentAt);
    if (!congestion_.congestedAt(sentAt)) randomLoss_.add(!arrived, sentAt);
    congestion_.onSettled(sentAt, arrived, now);
}

// Sending

void Link::sendAudio(int64_t source, ByteSpan packet, int repeat, TimePoint now) {
    if (packet.size() > kMaxAudioPacketBytes || log_.unanswered() > kMaxUnanswered) return;
    refillBudgets(now);
    repeat = repeatBudget_.available() ? std::max(repeat, audioRepeatForLoss(randomLoss_.value())) : 0;

    const AudioBundle bundle = bundler_.bundle(source, packet, repeat);
    size_t repeated = 0;
    for (const ByteSpan earlier : std::span(bundle.packets).first(bundle.packets.size() - 1))
        repeated += earlier.size();
    repeatBudget_.spend(repeated);
    repairs_.add(static_cast<double>(repeated), now);
    unpaced_.add(static_cast<double>(send(bundle, now)), now);
}

bool Link::sendFrame(Frame frame, TimePoint now) {
    if (isVideo(frame.lane.stream) && !up_) return false;
    return frames_.add(std::move(frame), now);
}

TimePoint Link::poll(TimePoint now) {
    if (up_ && now - lastAcknowledged_ > kOutageAfter) {
        up_ = false;
        frames_.giveUpVideo();
    }
    if (now >= reportDue()) sendReport(now);
    if (!up_ || !(frames_.busy() || congestion_.probing(now))) return reportDue();

    frames_.expire(now);
    refillBudgets(now);
    sendPaced(now);
    return frames_.busy() || congestion_.probing(now) ? std::min(now + kPacingInterval, reportDue()) : reportDue();
}

void Link::refillBudgets(TimePoint now) {
    const Duration elapsed = now - std::exchange(lastRefill_, now);
    const double targetKbps = congestion_.targetKbps();
    const double pacingKbps = acknowledgementsOverdue(now) ? 0 : congestion_.pacingKbps(frames_.catchUpKbps(now), now);
    burstBudget_.refill(pacingKbps, elapsed);
    spareBudget_.refill(targetKbps, elapsed);
    dataBudget_.refill(targetKbps * kDataShare, elapsed);
    repeatBudget_.refill(targetKbps * kRepeatShare, elapsed);
}

void Link::sendPaced(TimePoint now) {
    if (log_.unanswered() > kMaxUnanswered) return;
    while (sendFragment(Kind::Control, now)) continue;
    while (dataBudget_.available() && sendFragment(Kind::Data, now)) continue;
    while (burstBudget_.available() && sendFragment(Kind::Video, now)) continue;
    while (spareBudget_.available() && sendFragment(Kind::Data, now)) continue;
    while (spareBudget_.available() && congestion_.probing(now) && !acknowledgementsOverdue(now)) send(Padding{}, now);
}

bool Link::sendFragment(Kind kind, TimePoint now) {
    const auto outgoing = frames_.take(kind);
    if (!outgoing) return false;
    const size_t bytes = send(outgoing->fragment, now);
    if (kind == Kind::Data && dataBudget_.available()) dataBudget_.spend(bytes);
    if (outgoing->repair) repairs_.add(static_cast<double>(bytes), now);
    fragmentsSinceReport_ = true;  // The report that follows reveals the loss of a frame's last fragment.
    return true;
}

void Link::sendReport(TimePoint now) {
    Report report = arrivals_.makeReport(now);
    report.reverse = outbound();
    unpaced_.add(static_cast<double>(send(report, now)), now);
    lastReport_ = now;
    fragmentsSinceReport_ = false;
}

/// The other end reports within its busy interval of a fragment's arrival. Reports that stop coming mean, most likely,
/// that the path has just narrowed, to a queue that holds them back in one direction and the audio in the other. Video
/// sent meanwhile would only overflow that queue, and lose the audio with it, long before a report could tell how far
/// the path narrowed.
bool Link::acknowledgementsOverdue(TimePoint now) const {
    const auto oldest = log_.oldestUnansweredFragment();
    return oldest && now - *oldest > log_.rtt() + kBusyReportInterval + kReportLeeway;
}

TimePoint Link::reportDue() const {
    return lastReport_ + (fragmentsSinceReport_ ? kBusyReportInterval : kIdleReportInterval);
}

size_t Link::send(const Payload& payload, TimePoint now) {
    std::optional<FragmentId> id;
    if (const auto* fragment = std::get_if<Fragment>(&payload)) id = {fragment->lane, fragment->frame, fragment->index};

    // Written first: making room in the log may release the frame that the payload points into.
    writePacket({linkId_, log_.nextSequence(), timestampOf(now)}, payload, datagram_);
    log_.add(id, now);
    if (outgoing_.protect(datagram_)) listener_.transmit(datagram_);

    const size_t bytes = datagram_.size() + kUdpOverheadBytes;
    burstBudget_.spend(bytes);
    spareBudget_.spend(bytes);
    congestion_.onSent(bytes);
    if (!std::holds_alternative<Padding>(payload)) sent_.add(static_cast<double>(bytes), now);
    return bytes;
}

// Figures

double Link::videoRoomKbps(double audioKbps, TimePoint now) const {
    const double share = frames_.backlog(Kind::Data) > kBulkDataBytes ? kUsableShare - kDataShare : kUsableShare;
    const double left = congestion_.targetKbps() * share - std::max(unpaced_.kbps(now), audioKbps);
    return std::max(left, 0.0) * videoEfficiency();
}

void Link::demand(double videoKbps, double totalKbps, TimePoint now) {
    const double forVideoKbps = (videoKbps / videoEfficiency() + unpaced_.kbps(now)) / kUsableShare;
    congestion_.setDemand(std::max({forVideoKbps * kDemandMargin, totalKbps, kMinDemandKbps}));
}

double Link::videoEfficiency() const {
    constexpr double kMaxRepairedLoss = 0.3;
    return kPayloadShare * (1 - std::min(randomLoss_.value(), kMaxRepairedLoss));
}

PathFigures Link::outbound() const {
    return {toWire(congestion_.capacityKbps()), toWire(std::ceil(inSeconds(log_.rtt()) * 1000)),
            static_cast<uint8_t>(toWire(loss_.value() * 100))};
}

}  // namespace vuder::media
