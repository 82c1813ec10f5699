#pragma once

#include <deque>
#include <map>
#include <optional>

#include "wire/media/frame.h"

namespace vuder::media {

/// Cuts frames into fragments and keeps each frame until all of it has arrived. A video lane that falls too far behind
/// is given up as a whole and then takes nothing until a key frame.
class FrameSender {
public:
    /// The kinds of traffic that are paced apart.
    enum class Kind { Control, Data, Video };

    struct Outgoing {
        Fragment fragment;  ///< Valid until the next call.
        bool repair = false;
    };

    /// False when the frame is refused because its lane awaits a key frame.
    bool add(Frame frame, TimePoint now);
    /// The next fragment to send: repairs first, then the frame that has waited longest.
    std::optional<Outgoing> take(Kind kind);

    void onArrived(const FragmentId& id);
    void onLost(const FragmentId& id);

    /// Gives up the video lanes whose frames have waited too long.
    void expire(TimePoint now);
    void giveUp(Lane lane);
    void giveUpVideo();

    /// Whether `take` may have something.
    bool busy() const;
    /// The footprint of the frames that have not arrived completely.
    size_t backlog(Kind kind) const { return kinds_[static_cast<size_t>(kind)].backlog; }
    /// The rate at which the video that is waiting would still be on time.
    double catchUpKbps(TimePoint now) const;
    /// The data frames that have not arrived completely, in order.
    std::vector<Frame> unconfirmedData() const;

private:
    struct Piece {
        bool arrived = false;
        uint8_t losses = 0;
        uint8_t copiesUnderWay = 0;
    };
    struct Pending {
        Frame frame;
        bool restart = false;
        TimePoint queuedAt;
        std::vector<Piece> pieces;
        size_t missing = 0;
    };
    struct LaneState {
        uint32_t first = 0;  ///< The number of `frames.front()`.
        std::deque<Pending> frames;
        bool awaitsKeyFrame = true;
    };
    struct Queues {
        std::deque<FragmentId> repairs;
        std::deque<FragmentId> fresh;  ///< For each frame that is not all sent, its next fragment.
        size_t backlog = 0;
    };

    Queues& queuesOf(const Lane& lane);
    const Pending* find(const FragmentId& id) const;
    Pending* find(const FragmentId& id);
    std::optional<Outgoing> takeRepair(Queues& queues);
    std::optional<Outgoing> takeFresh(Queues& queues);
    bool withinWindow(const FragmentId& id) const;

    std::map<Lane, LaneState> lanes_;
    Queues kinds_[3];
};

}  // namespace vuder::media
