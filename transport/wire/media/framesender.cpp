/*
 * Keeps each frame in its lane until all its fragments are confirmed, while queues per kind of
 * traffic say what goes out next. Adding a frame numbers it and queues its first fragment, and
 * taking advances that entry until the frame is all sent. A loss queues a repair; an arrival may
 * release frames from the lane's front. Ids are looked up afresh at each step, so those of
 * released or abandoned frames find nothing.
 */
#include "wire/media/framesender.h"

#include <algorithm>
#include <utility>

namespace vuder::media {
namespace {

/// Video that has waited longer for its turn, or for its repair, is worth less than a fresh key frame.
constexpr Duration kMaxVideoWait = 1500ms;
constexpr uint8_t kMaxVideoLosses = 6;
constexpr size_t kMaxVideoFrames = 512;

/// The pacer hurries so that a frame is out within this time.
constexpr Duration kVideoDeadline = 400ms;
constexpr Duration kShortestCatchUp = 100ms;

/// How far a reliable lane may run ahead of its oldest unconfirmed frame.
constexpr uint32_t kReliableWindowFrames = 2048;

// Rounds up: 2300 bytes make two fragments, 2301 make three. An empty frame still takes one, or
// nothing would be sent for it.
size_t fragmentsOf(const shared_const_buffer& body) {
    return std::max<size_t>(1, (body.size() + kFragmentBytes - 1) / kFragmentBytes);
}

Fragment cut(const Frame& frame, bool restart, const FragmentId& id) {
    const ByteSpan rest = frame.body.span().subspan(id.index * kFragmentBytes);
    return {.lane = id.lane,
            .key = frame.key,
            .restart = restart,
            .frame = id.frame,
            .index = id.index,
            .count = static_cast<uint16_t>(fragmentsOf(frame.body)),
            .bytes = rest.first(std::min(rest.size(), kFragmentBytes))};
}

}  // namespace

bool FrameSender::add(Frame frame, TimePoint now) {
    LaneState& state = lanes_[frame.lane];
    if (isVideo(frame.lane.stream) && state.frames.size() == kMaxVideoFrames) giveUp(frame.lane);
    const bool restart = isVideo(frame.lane.stream) && state.awaitsKeyFrame;
    if (restart && !frame.key) return false;
    state.awaitsKeyFrame = false;

    Queues& queues = queuesOf(frame.lane);
    queues.fresh.push_back({frame.lane, state.first + static_cast<uint32_t>(state.frames.size())});
    queues.backlog += footprintOf(frame);
    const size_t count = fragmentsOf(frame.body);
    state.frames.push_back({std::move(frame), restart, now, std::vector<Piece>(count), count});
    return true;
}

std::optional<FrameSender::Outgoing> FrameSender::take(Kind kind) {
    Queues& queues = kinds_[static_cast<size_t>(kind)];
    const auto repair = takeRepair(queues);
    return repair ? repair : takeFresh(queues);
}

std::optional<FrameSender::Outgoing> FrameSender::takeRepair(Queues& queues) {
    while (!queues.repairs.empty()) {
        const FragmentId id = queues.repairs.front();
        queues.repairs.pop_front();
        // Giving up a lane leaves its repairs queued, and another copy may have arrived since.
        // Both cases are weeded out here.
        const Pending* pending = find(id);
        if (pending && !pending->pieces[id.index].arrived)
            return Outgoing{cut(pending->frame, pending->restart, id), true};
    }
    return std::nullopt;
}

std::optional<FrameSender::Outgoing> FrameSender::takeFresh(Queues& queues) {
    if (queues.fresh.empty() || !withinWindow(queues.fresh.front())) return std::nullopt;
    const FragmentId id = queues.fresh.front();
    Pending& pending = *find(id);
    // The entry stays in front until its frame is all sent, so new frames of one kind do not
    // interleave.
    if (++queues.fresh.front().index == pending.pieces.size()) queues.fresh.pop_front();
    pending.pieces[id.index].copiesUnderWay = 1;
    return Outgoing{cut(pending.frame, pending.restart, id), false};
}

bool FrameSender::withinWindow(const FragmentId& id) const {
    // With 10 as the oldest unconfirmed frame, 2057 may go and 2058 waits.
    return isVideo(id.lane.stream) || id.frame - lanes_.at(id.lane).first < kReliableWindowFrames;
}

void FrameSender::onArrived(const FragmentId& id) {
    Pending* pending = find(id);
    // A second copy's arrival must not lower `missing` again, or the frame would be released with
    // a gap.
    if (!pending || std::exchange(pending->pieces[id.index].arrived, true)) return;
    --pending->missing;

    LaneState& state = lanes_[id.lane];
    // Frames are numbered by their position after `first`, so only the front can leave. A complete
    // frame behind an incomplete one stays, and still counts in the backlog.
    while (!state.frames.empty() && state.frames.front().missing == 0) {
        queuesOf(id.lane).backlog -= footprintOf(state.frames.front().frame);
        state.frames.pop_front();
        ++state.first;
    }
}

void FrameSender::onLost(const FragmentId& id) {
    Pending* pending = find(id);
    if (!pending) return;
    Piece& piece = pending->pieces[id.index];
    // Of two copies under way, only the loss of the second calls for another repair.
    if (piece.arrived || --piece.copiesUnderWay > 0) return;

    const bool video = isVideo(id.lane.stream);
    // The seventh loss gives up the lane, which destroys `piece`, hence the return. Other streams
    // count no losses, so their repairs go out as single copies.
    if (video && ++piece.losses > kMaxVideoLosses) return giveUp(id.lane);
    // Each further round trip lengthens a frozen picture, so a repair that was itself lost goes twice.
    piece.copiesUnderWay = piece.losses > 1 ? 2 : 1;
    auto& repairs = queuesOf(id.lane).repairs;
    repairs.insert(repairs.end(), piece.copiesUnderWay, id);
}

void FrameSender::expire(TimePoint now) {
    // A frame that is being sent may take as long as its size needs; it is those behind it that go stale.
    const auto& fresh = kinds_[static_cast<size_t>(Kind::Video)].fresh;
    for (;;) {
        // Index 0 means that nothing of the frame has been sent. The search starts over after each
        // lane given up, because that erases entries from this queue.
        const auto waiting = std::ranges::find(fresh, 0, &FragmentId::index);
        if (waiting == fresh.end() || now - find(*waiting)->queuedAt <= kMaxVideoWait) return;
        giveUp(waiting->lane);
    }
}

void FrameSender::giveUpVideo() {
    for (const auto& [lane, state] : lanes_)
        if (isVideo(lane.stream)) giveUp(lane);
}

void FrameSender::giveUp(Lane lane) {
    LaneState& state = lanes_[lane];
    Queues& queues = queuesOf(lane);
    std::erase_if(queues.fresh, [&](const FragmentId& id) { return id.lane == lane; });
    for (const Pending& pending : state.frames) queues.backlog -= footprintOf(pending.frame);
    // Moving past the dropped numbers makes late ids find nothing and gives the next key frame a
    // number higher than theirs.
    state.first += static_cast<uint32_t>(state.frames.size());
    state.frames.clear();
    state.awaitsKeyFrame = true;
}

bool FrameSender::busy() const {
    return std::ranges::any_of(kinds_, [](const Queues& kind) { return !kind.fresh.empty() || !kind.repairs.empty(); });
}

double FrameSender::catchUpKbps(TimePoint now) const {
    double kbps = 0;
    size_t bytes = 0;
    for (const FragmentId& id : kinds_[static_cast<size_t>(Kind::Video)].fresh) {
        const Pending& pending = *find(id);
        // Bytes add up along the queue, since a frame leaves after those ahead of it. If 50,000
        // bytes have 200 ms left, they need 2000 kbps; 30,000 more with 400 ms left bring the
        // total's need to 1600, so the result is 2000.
        bytes += pending.frame.body.size() - id.index * kFragmentBytes;
        const Duration left = std::max(pending.queuedAt + kVideoDeadline - now, kShortestCatchUp);
        kbps = std::max(kbps, kbpsOf(static_cast<double>(bytes), left));
    }
    return kbps;
}

std::vector<Frame> FrameSender::unconfirmedData() const {
    std::vector<Frame> frames;
    for (const auto& [lane, state] : lanes_)
        if (lane.stream == Stream::Data)
            for (const Pending& pending : state.frames) frames.push_back(pending.frame);
    return frames;
}

FrameSender::Queues& FrameSender::queuesOf(const Lane& lane) {
    const Kind kind = isVideo(lane.stream) ? Kind::Video : lane.stream == Stream::Data ? Kind::Data : Kind::Control;
    return kinds_[static_cast<size_t>(kind)];
}

const FrameSender::Pending* FrameSender::find(const FragmentId& id) const {
    const LaneState& state = lanes_.at(id.lane);
    // Unsigned, so a number below `first` wraps and fails the same check: 3 - 5 gives 4294967294.
    const uint32_t offset = id.frame - state.first;
    return offset < state.frames.size() ? &state.frames[offset] : nullptr;
}

FrameSender::Pending* FrameSender::find(const FragmentId& id) {
    // Without `as_const` this would call itself endlessly.
    return const_cast<Pending*>(std::as_const(*this).find(id));
}

}  // namespace vuder::media
