#include <ravor/call/qrvcallinfo.h>

#include <algorithm>
#include <stdexcept>

#include "call/signalpayload.h"
#include "utils/logformat.h"

using payload::field;
using payload::hasState;
using payload::Json;
using payload::MemberState;

namespace {

/// One entry of a picture, valid for as long as the picture is held.
struct Member {
    const std::string* key;
    const Json* entry;
    int64_t uid;
    std::optional<int32_t> index;
};

const Json& statesOf(const QRVCallInfo::Picture& picture) {
    static const auto* const none = new Json;
    return picture ? field(*picture, "states") : *none;
}

/// In the order of their keys.
std::vector<Member> membersOf(const QRVCallInfo::Picture& picture) {
    const Json& states = statesOf(picture);
    if (!states.is_object()) return {};
    std::vector<Member> members;
    for (const auto& [key, entry] : states.get_ref<const Json::object_t&>()) {
        try {
            members.push_back({&key, &entry, std::stoll(key), payload::int32Of(field(entry, "i"))});
        } catch (const std::logic_error& error) {
            QRV_WARN("member key '%s' is not a user id: %s", key.c_str(), error.what());
        }
    }
    return members;
}

/// The members of `current` for whom `changed(member, his entry in previous)` holds, by member index.
template <typename Test>
std::vector<int64_t> changedMembers(const QRVCallInfo::Picture& previous, const QRVCallInfo::Picture& current,
                                    Test changed) {
    auto members = membersOf(current);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    std::vector<int64_t> uids;
    for (const Member& member : members) {
        if (changed(member, field(statesOf(previous), *member.key))) uids.push_back(member.uid);
    }
    return uids;
}

bool takesPart(const Member& member) {
    return hasState(*member.entry, MemberState::Joined) && !isReservedUid(member.uid);
}

}  // namespace

bool hasReservedUidPrefix(std::string_view text) {
    return text.size() >= 3 && text.starts_with("80") && text[2] >= '0' && text[2] <= '4';
}

bool isReservedUid(int64_t uid) {
    return hasReservedUidPrefix(std::to_string(uid));
}

void QRVCallInfo::reset() {
    mode = 0;
    sid = 0;
    me = 0;
    myIndex = kNoIndex;
    peer = 0;
    net = 0;
    media = 0;
    callees.exchange({});
    // Not cleared in place: a host may still be reading it.
    if (const Picture picture = getMembers()) members = std::make_shared<Json>(picture->type());
    lastMembers = nullptr;
    relays.exchange({});
    lastChangeTime = 0;
}

void QRVCallInfo::setMembers(Picture picture) {
    lastMembers = members.exchange(std::move(picture));
}

QRVCallInfo::Participants QRVCallInfo::activeParticipants() {
    auto participants = std::make_shared<std::unordered_map<int64_t, int32_t>>();
    if (mode == kOneToOne) {
        participants->emplace(me, peer > me ? 1 : kNoIndex);
        return participants;
    }

    const Picture picture = getMembers();
    if (!picture) {
        QRV_TRACE("ParticipantInfo is Empty");
        return nullptr;
    }
    for (const Member& member : membersOf(picture)) {
        if (!takesPart(member)) continue;
        if (!member.index) {
            QRV_ERROR("member state join without index field: %s. %lld", payload::text(*member.entry).c_str(),
                      lld(member.uid));
        }
        const int32_t index = member.index.value_or(kNoIndex);
        if (member.uid == me && myIndex < 0) myIndex = index;
        participants->emplace(member.uid, index);
    }
    participants->emplace(me, kNoIndex);
    return participants;
}

std::vector<int64_t> QRVCallInfo::newJoin() const {
    return changedMembers(lastMembers.load(), getMembers(), [](const Member& member, const Json& before) {
        return takesPart(member) && !hasState(before, MemberState::Joined);
    });
}

std::vector<int64_t> QRVCallInfo::newLeave() const {
    return changedMembers(lastMembers.load(), getMembers(), [](const Member& member, const Json& before) {
        return hasState(*member.entry, MemberState::Left) && !before.is_null() && !hasState(before, MemberState::Left);
    });
}
