// A host that calls exit() in a call.
//
// Exit handlers run last first. The transport's network thread stops in a handler that it registers when it starts,
// at the first login, so a facade that is destroyed later at exit (a static one, or one that an earlier registered
// handler destroys) can no longer tell the peer, who would wait for the server to notice. A manager that begins a
// call therefore registers a handler of its own, which runs before the network's and closes it while the end signal
// can still get out. Closing again later does nothing more.

#include <ravor/call/qrvcallmanager.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "call/callvocabulary.h"

namespace {

struct LiveManagers {
    std::mutex mutex;
    std::vector<std::weak_ptr<QRVCallManager>> managers;
};

LiveManagers& liveManagers() {
    static auto* managers = new LiveManagers;
    return *managers;
}

void closeLiveManagers() {
    std::vector<std::shared_ptr<QRVCallManager>> managers;
    {
        std::lock_guard lock(liveManagers().mutex);
        for (const auto& weak : liveManagers().managers) {
            if (auto manager = weak.lock()) managers.push_back(std::move(manager));
        }
    }
    for (const auto& manager : managers) {
        if (manager->getCurrentState() != callstate::kIdle) manager->close();
    }
}

}  // namespace

void QRVCallManager::closeAtExit() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(closeLiveManagers); });

    std::lock_guard lock(liveManagers().mutex);
    auto& managers = liveManagers().managers;
    std::erase_if(managers, [](const auto& weak) { return weak.expired(); });
    const bool known =
        std::any_of(managers.begin(), managers.end(), [this](const auto& weak) { return weak.lock().get() == this; });
    if (!known) managers.push_back(weak_from_this());
}
