/*
 * Keeps one status byte per seqid, changes it as packets go missing, come late or are followed by
 * a wait, and finally turns the bytes into log tokens. Long waits that lie close together are
 * linked first, since the tokens are made from the rewritten statuses.
 */
#include "audio/packethistory.h"

#include <algorithm>

namespace {

using enum PacketHistory::Status;

constexpr int kMaxFastPlayFactor = 6;
constexpr int kLongWait = Waited + 20;
/// Long waits fewer seqids apart than this are one outage.
constexpr int kLinkDistance = 20;
constexpr int kPullsPerWaitMark = 5;

// Each of these is followed directly by its `ThenArrived` status, which `noteLateArrival` reaches
// by adding one.
constexpr bool isStandIn(int status) {
    return status == Rebuilt || status == Concealed || status == Covered;
}

std::string tokenOf(int status) {
    if (status < 0) return "O";
    if (status <= FastPlayed + kMaxFastPlayFactor) return std::to_string(status);
    // One underscore for every five pulls after the first: 100 gives "1w" and 112 gives "1w__".
    if (status >= Waited) return "1w" + std::string((status - Waited) / kPullsPerWaitMark, '_');
    switch (status) {
        case Rebuilt: return "f";
        case RebuiltThenArrived: return "F";
        case Concealed: return "n";
        case ConcealedThenArrived: return "N";
        case Covered: return "r";
        case CoveredThenArrived: return "R";
        case Dropped: return "d";
        case Repeated: return "1-";
        case Starved: return "1- - ";
        case LinkedWait: return "u";
        default: return "";
    }
}

}  // namespace

void PacketHistory::setMissingBetween(uint16_t after, uint16_t before) {
    // Works across the wrap: between 65534 and 1 the distance is 3, so 65535 and 0 are marked.
    // Nothing is marked if `before` does not lie ahead.
    for (int step = 1; step < seqidDistance(after, before); ++step) set(static_cast<uint16_t>(after + step), Missing);
}

void PacketHistory::noteLateArrival(uint16_t seqid, uint16_t lastPlayed) {
    const int status = statuses[seqid];  // NOLINT(bugprone-signed-char-misuse): a signed status
    if (status == Missing)
        set(seqid, std::max(seqidDistance(lastPlayed, seqid) - 1, -INT8_MAX));
    else if (isStandIn(status))
        set(seqid, status + 1);
}

// The first wait lifts any lower status to 100, replacing how the packet was played; later ones
// add one up to 127.
void PacketHistory::noteWait(uint16_t lastPlayed) {
    set(lastPlayed, std::clamp<int>(statuses[lastPlayed] + 1, Waited, INT8_MAX));
}

int PacketHistory::lostOfLastHundred(uint16_t lastPlayed) const {
    int lost = 0;
    for (int age = 0; age < 100; ++age) {
        const int status = statuses[static_cast<uint16_t>(lastPlayed - age)];  // NOLINT(bugprone-signed-char-misuse)
        // A late packet no longer counts as lost, because its arrival changed the status.
        if (status == Missing || isStandIn(status)) ++lost;
    }
    return lost;
}

void PacketHistory::linkLongWaits(int first, int end) {
    for (int seqid = first; seqid < end; ++seqid) {
        if (statuses[seqid] < kLongWait && statuses[seqid] != LinkedWait) continue;

        const auto limit = statuses.begin() + std::min(seqid + kLinkDistance, end);
        const auto next = std::find_if(statuses.begin() + seqid + 1, limit, [](int s) { return s >= kLongWait; });
        // The wait that was found is marked too and carries the chain on when the loop reaches it.
        // Of long waits at 10, 25 and 60, the first two are linked; 60 is too far from 25 and
        // stays.
        if (next != limit) statuses[seqid] = *next = LinkedWait;
    }
}

PacketHistory::Log PacketHistory::finishLog(uint16_t lastPlayed) {
    Log log{.first = 1};
    while (log.first < lastPlayed && statuses[log.first] == Missing) ++log.first;

    linkLongWaits(log.first, lastPlayed);
    for (int seqid = log.first; seqid < lastPlayed; ++seqid) log.tokens += tokenOf(statuses[seqid]);
    return log;
}
