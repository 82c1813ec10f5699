// What a careless or unlucky host does: it blocks its main queue, hangs up from inside a callback, exits in a call,
// and calls the SDK from several threads at once. And what the process holds, so that a long run can be watched.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include <compat/cameras.h>
#include <malloc.h>

#include "host.h"

namespace party {
namespace {

std::atomic<bool> hangUpWhenConnected{false};

/// Hangs up from inside the callback that says the call is up, when asked to.
struct HangUpOnConnect : QRVCallManagerDelegate {
    void onCallConnected(int64_t) override {
        if (hangUpWhenConnected.exchange(false)) calls().hangup();
    }
};

const Listener kHangUpOnConnect(std::make_shared<HangUpOnConnect>());

/// Commands run on the main queue, so one that sleeps holds up every callback behind it.
void blockMainQueue(int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/// Threads, open descriptors and resident memory of this process.
Json resources() {
    namespace fs = std::filesystem;
    const auto count = [](const fs::path& folder) {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    };
    // Each thread of a call may allocate in an arena of its own, and an arena keeps what was freed in it for the next
    // thread: handed back first, the resident memory is what the process still holds.
    ::malloc_trim(0);
    long residentKiB = 0;
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") status >> residentKiB;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // The names say which threads a rise comes from. One that ends while it is being read is not counted.
    std::map<std::string, int> names;
    int threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        if (!std::getline(std::ifstream(task.path() / "comm"), name)) continue;
        ++names[name];
        ++threads;
    }
    return {{"threads", threads},
            {"threadNames", names},
            {"descriptors", count("/proc/self/fd")},
            {"residentKiB", residentKiB}};
}

/// What a host may do at any moment, from any thread. The peer is the one a call may be placed to.
void randomOperation(std::mt19937& random, int64_t peer) {
    QRVCallManagerProtocol& manager = calls();
    switch (random() % 14) {
        case 0: manager.callOneOne(peer, 1 + random() % 2, nullptr, nullptr); break;
        case 1: manager.accept(); break;
        case 2: manager.hangup(); break;
        case 3: manager.setMute(random() % 2); break;
        case 4: manager.setSpeakerMute(random() % 2); break;
        case 5: manager.setCameraOn(random() % 2); break;
        case 6: manager.setVideoAverageBitrate(100 + random() % 1500); break;
        case 7: manager.setDenoiseLevel(random() % 4); break;
        case 8: (void)manager.getCallInfo(); break;
        case 9: (void)manager.getCurrentState(); break;
        case 10: kit().setCameraOn(); break;
        case 11: kit().setCameraOff(); break;
        case 12: (void)kit().avgRTT(); break;
        default: manager.reject(); break;
    }
}

/// Runs `count` random operations on each of `threads` threads, each with its own draw from `seed`, and emits
/// "operationsDone" when all have ended. It returns at once, so that the main queue goes on meanwhile.
class Operators {
public:
    void start(uint32_t seed, int threads, int count, int64_t peer) {
        join();
        coordinator_ = std::thread([=] {
            std::vector<std::thread> workers;
            for (int index = 0; index < threads; ++index) {
                workers.emplace_back([=] {
                    std::mt19937 random(seed + index);
                    for (int done = 0; done < count; ++done) {
                        randomOperation(random, peer);
                        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                    }
                });
            }
            for (auto& worker : workers) worker.join();
            emit("operationsDone");
        });
    }

    void join() {
        if (coordinator_.joinable()) coordinator_.join();
    }

private:
    std::thread coordinator_;
};

Operators operators;

const Commands kFaultCommands{
    {"blockMainQueue", blockMainQueue},
    {"hangUpWhenConnected", [] { hangUpWhenConnected = true; }},
    // As a host that calls exit() in a call: the facade goes with the static objects.
    {"exitNow", [] { std::exit(0); }},
    {"resources", resources},
    // Virtual cameras come and go as a host would plug a camera in and pull it out.
    {"setVirtualCameras",
     [](std::vector<std::string> names) {
         std::vector<compat::VirtualCamera> cameras;
         for (auto& name : names) cameras.push_back({.name = std::move(name)});
         compat::setVirtualCameras(std::move(cameras));
     }},
    {"operateFromThreads",
     [](uint32_t seed, int threads, int count, int64_t peer) { operators.start(seed, threads, count, peer); }},
    {"joinOperators", [] { operators.join(); }},
};

}  // namespace
}  // namespace party
