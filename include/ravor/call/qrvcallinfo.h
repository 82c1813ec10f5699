#pragma once

#include <ravor/export.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The call in progress, and what follows from the server's picture of its members.
///
/// Only the call manager writes it, on its queue. Any thread may read it; the fields then change one by one, so a
/// reader that needs several of one moment reads them inside a delegate callback.
///
/// A picture is `{"lastChangeTime": ms, "states": {"<uid>": {"state": n, "i": index}, ...}}`, where state 4 is in the
/// call, 1 invited and 0 left. A picture is replaced, never changed.
class RAVOR_API QRVCallInfo {
public:
    using Picture = std::shared_ptr<nlohmann::json>;
    /// Member index by user id.
    using Participants = std::shared_ptr<const std::unordered_map<int64_t, int32_t>>;

    static constexpr int32_t kOneToOne = 1;
    static constexpr int32_t kMultiparty = 2;
    static constexpr int32_t kAudioMedia = 1;
    static constexpr int32_t kVideoMedia = 2;
    static constexpr int32_t kNoIndex = -1;

    /// Back to the values outside a call.
    void reset();

    /// Makes `picture` the current one, and the current one the previous one.
    void setMembers(Picture picture);
    Picture getMembers() const { return members.load(); }

    /// Who takes part, the own user always among them; learns `myIndex` on the way. In a one-to-one call that is the
    /// own user alone, since the transport session finds the peer. Null in a multiparty call without a picture.
    Participants activeParticipants();
    /// Who is in the call now and was not in the previous picture, by member index.
    std::vector<int64_t> newJoin() const;
    /// Who has left since the previous picture, by member index. An invitee who declines counts as leaving.
    std::vector<int64_t> newLeave() const;

    std::atomic<int32_t> mode{0};  ///< `kOneToOne`, `kMultiparty`, or 0 outside a call.
    std::atomic<int64_t> sid{0};   ///< 0 until the server has assigned the call its id.
    std::atomic<int64_t> me{0};
    std::atomic<int64_t> peer{0};   ///< The other user, or -1, the server, in a multiparty call.
    std::atomic<int32_t> net{0};    ///< The poorer of the two parties' `QRVReachabilityStatus`.
    std::atomic<int32_t> media{0};  ///< `kVideoMedia` for a call with video; any other value is sound only.
    QRVGuarded<std::vector<int64_t>> callees;
    QRVGuarded<std::vector<std::string>> relays;
    std::atomic<int64_t> lastChangeTime{0};  ///< Of the current picture, in server time.
    std::atomic<int32_t> myIndex{kNoIndex};
    QRVGuarded<Picture> lastMembers;
    QRVGuarded<Picture> members;
};

/// User ids that begin with 800 to 804 belong to the service, and never count as participants.
RAVOR_API bool isReservedUid(int64_t uid);
RAVOR_API bool hasReservedUidPrefix(std::string_view text);
