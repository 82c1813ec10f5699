// What clients can send over their connections: into the switchboard, and through it into the call directory.

#include <array>
#include <set>

#include "fakechannel.h"
#include "server/switchboard.h"
#include "support/files.h"
#include "wire/media/admission.h"

namespace fuzz {
namespace {

using namespace std::chrono_literals;
using vuder::server::Identity;

// Users are numbered from 1 to this.
constexpr int kUsers = 4;

// Made once and shared by all inputs of the process, while each input gets its own `Server`. The
// temporary folder object lives only until the constructor has returned.
const Identity& identity() {
    static const Identity instance(support::TempDir().path());
    return instance;
}

// Plays the clients and the relay around one switchboard. Steps go in through fake channels,
// session ids are picked up from what the server sends back, and the rules about calls are checked
// after each known step.
class Server : vuder::server::RelayPort::Listener {
public:
    Server() { switchboard_.setRelay(this); }

    /// The step's number is the user, from 1, except where it is a time.
    void play(const Step& step) {
        // Wraps any number into the range: 1 to 4 stay, 5 becomes 1, and 0 becomes 4.
        const int64_t uid = (step.number + kUsers - 1) % kUsers + 1;
        switch (step.action) {
            // A login opens a new channel even when the user has one. The step's changes go in
            // before the ids are translated, so that an ordinal written in the script is
            // translated too.
            case 'L': connect(uid).receive(withSessionId(amend(login(uid), step))); break;
            case 'S': channelOf(uid).receive(withSessionId(signalOf(step, uid, QRVSignalPacket::kServer, 1))); break;
            case 'K': channelOf(uid).receive(amend(toMessage(vuder::media::TicketRequest{1, "nonce"}), step)); break;
            case 'B': channelOf(uid).receive(step.bytes()); break;
            case 'X': channelOf(uid).abort("lost"); break;
            // `T3` lets 15 seconds pass. It returns because `pass` settles by itself.
            case 'T': return pass(step.number * 5s);
            default: return;
        }
        settle();
    }

    // With every connection closed and an hour gone by, no session id seen during the run may have
    // members left.
    void finish() {
        switchboard_.closeAll();
        settle();
        pass(1h);
        for (const int64_t id : sessionIds_) require(switchboard_.members(id).empty(), "an abandoned call ends");
    }

private:
    static wire::Message login(int64_t uid) {
        return {wire::Kind::Login,
                {{"app_id", identity().appID},
                 {"secret", identity().appSecret},
                 {"uid", uid},
                 {"token", identity().tokenFor(uid)}}};
    }

    FakeChannel& connect(int64_t uid) {
        const auto channel = channels_.emplace_back(std::make_shared<FakeChannel>());
        // Set before `attach`, so that nothing sent from there on is missed.
        channel->onSent = [this](const wire::Message& message) { noteSessionId(message); };
        switchboard_.attach(channel, "client", "relay:1");
        // The raw pointer stays valid because `channels_` never drops a channel, not even one that
        // was aborted or replaced.
        return *(newest_[uid] = channel.get());
    }

    // A user without a channel gets one that has not logged in, so scripts also reach the server's
    // handling of strangers.
    FakeChannel& channelOf(int64_t uid) { return newest_[uid] ? *newest_[uid] : connect(uid); }

    // Keeps the ids in the order of their first appearance and skips repeats, since
    // `withSessionId` counts on that order.
    void noteSessionId(const wire::Message& message) {
        const auto signal = wire::parseSignal(message.head);
        if (signal && signal->from == QRVSignalPacket::kServer &&
            signal->type == static_cast<int>(wire::CallSignal::SidCreated) &&
            std::ranges::count(sessionIds_, signal->session_id) == 0) {
            sessionIds_.push_back(signal->session_id);
        }
    }

    /// Nobody can guess an id, so a script writes 1 for the first that the server has handed out, and so on.
    wire::Message withSessionId(wire::Message message) const {
        for (const char* key : {"session_id", "call"}) {
            const size_t ordinal = wire::field<size_t>(message.head, key).value_or(0);
            // With two ids known, 2 becomes the second, while 0 and 3 stay as written and reach
            // the server as unknown ids.
            if (ordinal >= 1 && ordinal <= sessionIds_.size()) message.head[key] = sessionIds_[ordinal - 1];
        }
        return message;
    }

    // The clock moves first, so that `expire` sees the new time, and `settle` then delivers what
    // the expiry sent.
    void pass(std::chrono::milliseconds time) {
        QRVClock::advance(time);
        switchboard_.expire();
        settle();
    }

    // Channels are settled before the checks, which therefore see the state after delivery. `busy`
    // spans all the calls, so a user found in two of them, or twice in one, is a finding.
    void settle() {
        for (const auto& channel : channels_) channel->settle();
        std::set<int64_t> busy;
        for (const int64_t id : sessionIds_) {
            for (const int64_t uid : switchboard_.members(id)) {
                require(uid >= 1 && uid <= kUsers, "only those who have logged in are in calls");
                require(busy.insert(uid).second, "a user is in one call at most");
            }
        }
    }

    bool onMediaMessage(int64_t, const wire::Message& message) override {
        return vuder::media::parseTicketRequest(message).has_value();
    }
    /// The relay asks at this point, in the middle of the directory's change.
    void onMembersChanged(int64_t sessionId) override { switchboard_.members(sessionId); }

    vuder::server::Switchboard switchboard_{identity()};
    std::vector<std::shared_ptr<FakeChannel>> channels_;
    // Indexed by user id, so place 0 stays unused.
    std::array<FakeChannel*, kUsers + 1> newest_{};
    std::vector<int64_t> sessionIds_;
};

}  // namespace

void run(Input input) {
    Server server;
    for (const Step& step : readScript(input)) server.play(step);
    // Runs even for an empty script.
    server.finish();
}

}  // namespace fuzz
