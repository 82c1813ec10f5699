// Many audio calls through a server that has one core. Their parties are transport sessions in this process.

#include <sched.h>
#include <unistd.h>
#include <vuder/clock.h>
#include <vuder/random.h>
#include <vuder/signalpacket.h>
#include <vuder/transportsession.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "rig/meters.h"
#include "scenario.h"
#include "support/testserver.h"

namespace bench {
namespace {

// 100 calls of 10 s, with a packet from both phones every 10 ms, make the 200000 packets in the
// label of the first figure. That text does not follow these constants by itself.
constexpr int kCalls = 100;
constexpr double kSeconds = 10;
/// As in a call at its best quality.
constexpr double kPacketSeconds = 0.01;
// Has to leave room for the double at the front of the payload, in which the time of sending
// travels.
constexpr size_t kPacketBytes = 100;
constexpr size_t kContextBytes = 3;

void require(bool condition, const char* otherwise) {
    if (!condition) throw std::runtime_error(otherwise);
}

/// Takes the call's id from the signals, and the time on the way from each packet.
class Inbox : public QRVSignalHandlerProtocol, public QRVTransportSessionAudioDelegate {
public:
    // 0 stands for no signal yet, so a call's id must not be 0.
    int64_t awaitSid() const {
        require(support::waitUntil([&] { return sid_ != 0; }), "a signal does not come");
        return sid_;
    }

    // Copies under the lock, because packets may still be coming in while the delays are read.
    std::vector<double> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    // The latest signal wins. The caller learns the id from the server's answer, the callee from
    // the invitation.
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override { sid_ = packet.session_id; }
    int requestJitterBufferAudioRepeatFactorOf(std::shared_ptr<QRVTransportSession>, int64_t) override { return 0; }
    // Both ends are in this process and read the same clock, so the difference is the delay
    // without any correction. The time is copied out, as the payload need not be aligned for a
    // double.
    void didReceiveAudioData(std::shared_ptr<QRVTransportSession>, shared_const_buffer payload, shared_const_buffer,
                             short, int64_t) override {
        double sent = 0;
        std::memcpy(&sent, payload.data(), sizeof sent);
        std::lock_guard lock(mutex_);
        delays_.push_back(now() - sent);
    }

    std::atomic<int64_t> sid_{0};
    mutable std::mutex mutex_;
    std::vector<double> delays_;
};

class Phone {
public:
    // The handler is registered before the service starts and the user logs in, so that a signal
    // cannot come before there is somebody to take it.
    Phone(const support::TestServer& server, int64_t uid) : uid_(uid) {
        const support::Profile profile = server.issue(uid);
        client_ = support::registeredClient(profile, directory_.string());
        client_->signalService->registerHandler(inbox, QRVSignalPacket::kCallCategory);
        client_->signalService->start();
        require(support::logIn(*client_, uid, profile.token) == 0, "a user cannot log in");
    }

    // A phone that was never in a call has no session. Where there is one, it is closed before the
    // client that made it.
    ~Phone() {
        if (session_) session_->close();
        client_->close();
    }

    // Plays both parts in one thread: the caller gets an id from the server and invites with it,
    // and the callee accepts with the id from its own inbox. Then both open a session under that
    // id. This has to come before isAdmitted and speak, which use session_ without a check.
    void call(Phone& callee) {
        signal(kSidRequest, 0, QRVSignalPacket::kServer);
        const int64_t sid = inbox->awaitSid();
        signal(kInvite, sid, callee.uid_);
        callee.signal(kAccept, callee.inbox->awaitSid(), uid_);
        for (Phone* phone : {this, &callee}) {
            phone->session_ = phone->client_->newTransportSession(sid, phone->client_->selectedUdpRelays(), 0);
            phone->session_->audioDelegate = phone->inbox;
        }
    }

    // Takes a round trip time above 0 as the sign that the relay answers this session.
    bool isAdmitted() const { return session_->avgRTTDown() > 0; }

    // The number before the packet starts at 1 and reaches 1000 in a run. A short holds up to
    // 32767, which limits how much longer a run can be made.
    void speak() {
        shared_const_buffer payload(kPacketBytes);
        const double sent = now();
        std::memcpy(payload.mutableData(), &sent, sizeof sent);
        session_->sendAudioData(payload, shared_const_buffer(kContextBytes), ++seqid_);
    }

    const std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

private:
    enum SignalType { kInvite = 1, kSidRequest = 2, kAccept = 6 };

    void signal(SignalType type, int64_t sid, int64_t to) {
        auto packet = std::make_shared<QRVSignalPacket>();
        packet->category = QRVSignalPacket::kCallCategory;
        packet->timestamp = serverTimeMs();
        packet->to = to;
        packet->uuid = makeUuid();
        packet->type = type;
        packet->session_id = sid;
        require(client_->signalService->send(packet), "a signal cannot be sent");
    }

    const int64_t uid_;
    // Declared before client_ and so destroyed after it, which keeps the directory there for as
    // long as the phone holds its client.
    const support::TempDir directory_;
    std::shared_ptr<QRVVuder> client_;
    std::shared_ptr<QRVTransportSession> session_;
    short seqid_ = 0;
};

// sched_setaffinity acts on a single thread, so it is called for the thread ids that /proc lists
// as the names under task.
void setAffinity(pid_t process, const cpu_set_t& cores) {
    for (const auto& thread : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task"))
        require(sched_setaffinity(std::stoi(thread.path().filename()), sizeof cores, &cores) == 0,
                "cannot choose the cores of a process");
}

/// Gives the server a core of its own while it lasts: the sessions of this process, which make the load, keep off it.
/// Threads that either starts meanwhile take the cores of the thread that starts them.
class OwnCore {
public:
    explicit OwnCore(pid_t server) {
        require(sched_getaffinity(0, sizeof before_, &before_) == 0, "cannot read the cores of the benchmark");
        // Looks for the highest core open to the benchmark. If that may use 0 to 7, the server
        // gets 7 and this process keeps 0 to 6.
        int core = CPU_SETSIZE - 1;
        while (core > 0 && !CPU_ISSET(core, &before_)) --core;
        cpu_set_t one{};
        CPU_SET(core, &one);
        setAffinity(server, one);
        cpu_set_t others = before_;
        CPU_CLR(core, &others);
        // With a single core to use, nothing would be left for this process, and the kernel
        // refuses an empty set. Both then share that core.
        if (CPU_COUNT(&others) > 0) setAffinity(getpid(), others);
    }
    ~OwnCore() { setAffinity(getpid(), before_); }

    OwnCore(const OwnCore&) = delete;
    OwnCore& operator=(const OwnCore&) = delete;

private:
    cpu_set_t before_{};
};

/// Returns the number of packets. The phones take turns, as independent ones would, a twentieth of them at a time.
size_t speakInTurn(std::deque<Phone>& phones) {
    // 1000 packets for each of 200 phones, 50 µs apart. A phone's turn comes again after 200
    // packets, which are its 10 ms.
    const auto packets = static_cast<size_t>(kSeconds / kPacketSeconds) * phones.size();
    const double spacing = kSeconds / static_cast<double>(packets);
    const double start = now();
    for (size_t packet = 0; packet < packets; ++packet) {
        // With 200 phones this sleeps before every tenth packet, so it wakes every 0.5 ms instead
        // of every 50 µs. The times are reckoned from `start`, so lateness does not add up. With
        // fewer than 20 phones the divisor would be 0.
        if (packet % (phones.size() / 20) == 0) sleepUntil(start + static_cast<double>(packet) * spacing);
        phones[packet % phones.size()].speak();
    }
    return packets;
}

Figures busyRelay() {
    const support::TestServer server;
    // Made before the phones, so that the threads of their clients start on the cores left to this
    // process, and undone after the phones are gone.
    const OwnCore core(server.pid());
    // A deque keeps its references valid when it grows at the end. `caller` is still in use after
    // its callee has been added.
    std::deque<Phone> phones;
    for (int64_t uid = 1; uid < 2 * kCalls; uid += 2) {
        Phone& caller = phones.emplace_back(server, uid);
        caller.call(phones.emplace_back(server, uid + 1));
    }
    // A packet sent before the relay has admitted both ends might go nowhere and pass for a loss.
    require(support::waitUntil([&] { return std::ranges::all_of(phones, &Phone::isAdmitted); }),
            "the relay does not admit everybody");

    const CpuMeter meter(server.pid());
    // The counters may hold earlier drops, so only their rise during the run is reported.
    const double dropsBefore = udpDrops(server.pid()), receiverDropsBefore = udpDrops(getpid());
    const auto sent = static_cast<double>(speakInTurn(phones));
    // Read before the wait, so that an idle half second does not lower the share. The wait gives
    // the last packets time to arrive before what is missing counts as lost.
    const double cores = meter.cores();
    sleepUntil(now() + 0.5);
    const double drops = udpDrops(server.pid()) - dropsBefore, receiverDrops = udpDrops(getpid()) - receiverDropsBefore;

    std::vector<double> delays;
    for (const Phone& phone : phones) std::ranges::copy(phone.inbox->delays(), back_inserter(delays));
    return {{"100 audio calls on one core: packets lost of 200000", sent - static_cast<double>(delays.size()), "",
             atMost(0)},
            {"Of them dropped with the relay's receive buffer full", drops, ""},
            {"And with the receivers' full", receiverDrops, ""},
            {"Sender to receiver, 99th percentile", 1000 * quantile(delays, 0.99), "ms"},
            {"CPU of the server", 100 * cores, "% of a core"}};
}

const Scenario kRelay("relay", Table::CleanLink, busyRelay);

}  // namespace
}  // namespace bench
