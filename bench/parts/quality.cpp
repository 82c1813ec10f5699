// The quality samples that the playback thread posts, while the collector's queue is free and while it is held.

#include <sys/resource.h>

#include <vuder/httpapi.h>

#include <algorithm>
#include <array>
#include <future>
#include <stdexcept>

#include "audio/engine/party.h"
#include "callquality/qrvcallquality.h"
#include "rig/meters.h"
#include "scenario.h"
#include "support/wait.h"

namespace bench {
namespace {

constexpr int64_t kSessionId = 7;
constexpr int kTalkers = 3;
constexpr int64_t kFirstTalker = 100;
constexpr double kSpeechSeconds = 10;

/// An upload that does not return until it is released, as one on a stuck connection would if it were synchronous.
/// It holds the collector's queue all that time.
struct StuckApi : QRVHttpApi {
    void postCallData(const QRVAccount&, const std::string&, Callback) override {
        entered.set_value();
        released.get_future().wait();
    }
    void postFrameData(const QRVAccount&, const std::string&, Callback) override {}
    void apiUploadFile(const QRVAccount&, const std::string&, Callback) override {}

    std::promise<void> entered;
    std::promise<void> released;
};

/// Times that the calling thread gave up the processor of its own accord, which is what a wait does.
int64_t waitsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

/// A listener who hears three talkers, with or without a collector of the call's quality.
class Listener {
public:
    explicit Listener(std::shared_ptr<QRVCallQuality> quality) : quality_(std::move(quality)) {
        if (quality_) {
            quality_->setJoinStartTime();
            quality_->setCallCondition("bench", "GB", kSessionId, 1, 0);
            quality_->updateParticipants({kFirstTalker, kFirstTalker + 1, kFirstTalker + 2}, {});
            party_.engine->setNetQuality(quality_);
        }
        party_.start();
    }

    /// A packet from each talker arrives, and then the speaker pulls 10 ms.
    void pull(const Packet& packet) {
        for (int talker = 0; talker < kTalkers; ++talker) party_.receive(packet, kFirstTalker + talker);
        const int64_t waitsBefore = waitsOfThisThread();
        const double start = now();
        party_.hardware.play(Party::kTick);
        times.push_back(now() - start);
        waits += waitsOfThisThread() - waitsBefore;
    }

    std::vector<double> times;
    int64_t waits = 0;

private:
    const std::shared_ptr<QRVCallQuality> quality_;
    Party party_{1};
};

/// The three listeners take turns with the same packets, so that a change in the machine's speed meets all.
Figures postingFromPlayback() {
    Party source(0);
    source.start();
    const std::vector<Packet> talk = source.say(support::speech(kSpeechSeconds));
    if (talk.empty()) throw std::runtime_error("the talker sends nothing");

    Listener bare(nullptr), free(std::make_shared<QRVCallQuality>());
    const auto heldQuality = std::make_shared<QRVCallQuality>();
    Listener held(heldQuality);
    const auto stuck = std::make_shared<StuckApi>();
    heldQuality->reportCallDataToServer(stuck, {1, "token", "GB"});
    if (stuck->entered.get_future().wait_for(support::kDeadline) != std::future_status::ready)
        throw std::runtime_error("the report is not uploaded");
    std::array<Listener*, 3> turns{&bare, &free, &held};
    for (const Packet& packet : talk) {
        for (Listener* listener : turns) listener->pull(packet);
        std::rotate(turns.begin(), turns.begin() + 1, turns.end());
    }
    stuck->released.set_value();

    const std::string pulls = " in " + std::to_string(talk.size()) + " pulls";
    return {{"What the quality samples add to a pull of 10 ms", 1e6 * (median(free.times) - median(bare.times)), "µs"},
            {"A pull while an upload holds the collector's queue, over one while it is free",
             median(held.times) / median(free.times), "times", atMost(1.2)},
            {"Waits of the playback thread" + pulls + ", without a collector", 1.0 * bare.waits, ""},
            {"The same, with the collector's queue free", 1.0 * free.waits, ""},
            {"The same, with the queue held", 1.0 * held.waits, ""}};
}

const Scenario kPosting("quality-posting", Table::Parts, postingFromPlayback);

}  // namespace
}  // namespace bench
