/*
 * Tracks who is in the call and how long each user's first video frame takes. Each new list of
 * those present is compared with the previous one; the difference yields who joined and who left,
 * and these two lists start video waits and switch the per-user records on or off. Marks have to
 * be set before a user joins, because a wait starts at the joining and reportFirstVideoFrame later
 * ends it.
 */
#include "callquality/callrecord.h"
#include "utils/logformat.h"

#include <algorithm>
#include <type_traits>

namespace quality {
namespace {

using Uids = CallRecord::Uids;

bool contains(const Uids& uids, int64_t uid) {
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

/// Appends the newcomers to `participants` and returns them.
Uids admit(Uids& participants, const Uids& present) {
    Uids joined;
    // Checked against the list as it grows, so a user named twice in `present` joins once.
    for (const int64_t uid : present) {
        if (contains(participants, uid)) continue;
        participants.push_back(uid);
        joined.push_back(uid);
    }
    return joined;
}

/// Removes the absent from `participants` and returns them.
Uids dismiss(Uids& participants, const Uids& present) {
    Uids left;
    for (const int64_t uid : participants) {
        if (!contains(present, uid)) left.push_back(uid);
    }
    // The absent were collected first, since erasing inside the loop above would invalidate its
    // iterators.
    std::erase_if(participants, [&](int64_t uid) { return contains(left, uid); });
    return left;
}

void startVideoWaits(QRVCoreIndicators& core, const Uids& joined, int64_t now) {
    for (const int64_t uid : joined) {
        const auto mark = core.request_video_marks.find(uid);
        if (mark == core.request_video_marks.end() || !mark->second) continue;
        QRVRequestVideoParam& wait = core.request_video_params[uid];
        // Coming back before the first frame arrived restarts the clock and counts as another
        // request, while the earlier wait adds nothing to the cost.
        wait.pending = true;
        wait.request_time = now;
        ++wait.request;
    }
}

/// A user who comes back carries on with the figures that he had.
template <typename Record>
void setParamValid(std::map<int64_t, Record>& records, const Uids& joined, const char* medium) {
    for (const int64_t uid : joined) {
        const auto [entry, isNew] = records.try_emplace(uid);
        entry->second.valid = true;
        if (isNew) {
            QRV_TRACE("[%s] new user:%lld join", medium, lld(uid));
        } else {
            QRV_TRACE("[%s] old user:%lld join again", medium, lld(uid));
        }
    }
}

/// The time that a user is away is not part of his playing time.
template <typename Record>
void setParamInvalid(std::map<int64_t, Record>& records, const Uids& left, const char* medium, int64_t now) {
    for (const int64_t uid : left) {
        Record* record = findPresent(records, uid);
        if (!record) continue;
        record->valid = false;
        // Of the record types passed here, the caton records are the ones with a session to close;
        // if constexpr keeps the call from being compiled for the others.
        if constexpr (std::is_same_v<Record, QRVCatonParam>) record->closeSession(now);
        QRV_TRACE("[%s] user:%lld exit", medium, lld(uid));
    }
}

}  // namespace

void CallRecord::updateParticipants(const Uids& present, int64_t now) {
    // With participants 1, 2, 3 and present 2, 3, 4, user 4 is appended and then user 1 removed,
    // leaving 2, 3, 4. No user can be in both results.
    const Uids joined = admit(core.participants, present);
    const Uids left = dismiss(core.participants, present);
    startVideoWaits(core, joined, now);

    setParamInvalid(audio_caton_params, left, "audio", now);
    setParamInvalid(video_caton_params, left, "video", now);
    setParamInvalid(important.other_important, left, "video", now);
    setParamInvalid(network_details, left, "video", now);

    setParamValid(audio_caton_params, joined, "audio");
    setParamValid(video_caton_params, joined, "video");
    setParamValid(important.other_important, joined, "video");
    setParamValid(network_details, joined, "video");
}

void CallRecord::markRequestVideoUsers(const Uids& uids) {
    for (const int64_t uid : uids) {
        if (std::to_string(uid) == condition.uid) continue;
        const auto [mark, isNew] = core.request_video_marks.try_emplace(uid);
        // The first naming of a user stores false and a later one true, so user 7 must be named
        // twice before his joining starts a wait.
        mark->second = !isNew;
    }
}

void CallRecord::reportFirstVideoFrame(int64_t uid, int64_t now) {
    const auto found = core.request_video_params.find(uid);
    // Ending the wait clears `pending`, so later frames from the same user are ignored until he
    // joins again.
    if (found == core.request_video_params.end() || !found->second.pending) return;
    QRVRequestVideoParam& wait = found->second;
    wait.pending = false;
    ++wait.success;
    // With 200 ms already summed, a wait begun at 1000 and ended at 1350 brings the cost to 550.
    wait.cost_time = static_cast<int32_t>(wait.cost_time + (now - wait.request_time));
    wait.request_time = 0;
}

}  // namespace quality
