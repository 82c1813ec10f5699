/*
 * Rebuilds frames from fragments that come in any order, keeping for each lane the number of the
 * frame due next. A fragment that finds room is stored under its frame, then complete frames leave
 * from the due one onwards until the first gap. One byte count covers all lanes, so storing and
 * dropping must change it by the same cost.
 */
#include "wire/media/frameassembler.h"

namespace vuder::media {
namespace {

/// Map nodes and allocations, so that empty fragments count too.
constexpr size_t kBookkeepingBytes = 200;
constexpr size_t kMaxLanes = 4096;

}  // namespace

bool FrameAssembler::add(const Fragment& fragment, std::vector<Frame>& ready) {
    if (lanes_.size() == kMaxLanes && !lanes_.contains(fragment.lane)) return false;
    LaneState& state = lanes_[fragment.lane];
    // Already handed out or given up. A refusal would leave it unacknowledged and have it sent
    // again for nothing.
    if (fragment.frame < state.next) return true;
    if (fragment.restart) {
        state.next = fragment.frame;
        while (!state.frames.empty() && state.frames.begin()->first < state.next) dropFirst(state);
    }

    // Without this reserve, later frames could fill the memory and shut out the very fragment that
    // would let them leave.
    const size_t room = fragment.frame == state.next ? kMaxBytes : kCrowdedBytes;
    if (bytes_ + fragment.bytes.size() + kBookkeepingBytes > room) return false;
    store(state, fragment);
    handOut(fragment.lane, state, ready);
    return true;
}

void FrameAssembler::store(LaneState& state, const Fragment& fragment) {
    Unfinished& frame =
        state.frames.try_emplace(fragment.frame, Unfinished{fragment.key, fragment.count}).first->second;
    if (fragment.count != frame.count) return;
    if (!frame.pieces.try_emplace(fragment.index, fragment.bytes.begin(), fragment.bytes.end()).second) return;
    frame.cost += fragment.bytes.size() + kBookkeepingBytes;
    bytes_ += fragment.bytes.size() + kBookkeepingBytes;
}

void FrameAssembler::dropFirst(LaneState& state) {
    bytes_ -= state.frames.begin()->second.cost;
    state.frames.erase(state.frames.begin());
}

void FrameAssembler::handOut(const Lane& lane, LaneState& state, std::vector<Frame>& ready) {
    while (!state.frames.empty()) {
        const auto& [number, frame] = *state.frames.begin();
        if (number != state.next || frame.pieces.size() < frame.count) return;

        Bytes body;
        // Pieces of 1150 and 300 bytes cost 1850; less twice 200, that reserves 1450.
        body.reserve(frame.cost - frame.count * kBookkeepingBytes);
        for (const auto& [index, piece] : frame.pieces) body.insert(body.end(), piece.begin(), piece.end());
        ready.push_back({lane, frame.key, shared_const_buffer(std::move(body))});
        dropFirst(state);
        ++state.next;
    }
}

}  // namespace vuder::media
