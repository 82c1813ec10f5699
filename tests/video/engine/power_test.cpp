/*
 * Looks from outside at what a call does to the machine's power settings and whether they are put
 * back. For D-Bus, `PowerServices` runs a private bus and answers on its own thread, while the
 * test compares `held` before, during and after a call. It has to be created before the call,
 * because its constructor sets the address under which the system bus is looked up. The other test
 * reads and writes the settings through the Windows power functions.
 */
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <powrprof.h>

#include <map>
#include <set>
#include <thread>

#include "support/process.h"
#include "video/engine/enginefixture.h"

namespace {

/// A system bus of the test's own, with a logind and a power profiles daemon that only note what they are asked.
class PowerServices {
public:
    PowerServices() {
        const std::string address = daemon_.readLine().value();
        // `sd_bus_open_system` takes the address from this variable, so it has to be set first.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        EXPECT_GE(sd_bus_open_system(&bus_), 0);
        // Registered as a fallback for the root, which passes on calls to any object path.
        sd_bus_add_fallback(bus_, nullptr, "/", onCall, this);
        EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
        EXPECT_GE(sd_bus_request_name(bus_, "net.hadess.PowerProfiles", 0), 0);
        // Started last, because a bus connection must not be used by two threads at once.
        thread_ = std::jthread([this](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                // Waits only when nothing is left to process, and for at most 10 ms, so that a
                // stop request is soon noticed.
                if (sd_bus_process(bus_, nullptr) <= 0) sd_bus_wait(bus_, 10'000);
            }
        });
    }

    ~PowerServices() {
        // Assigning an empty `jthread` stops and joins the old one. This must come before the bus
        // it works on is closed.
        thread_ = {};
        sd_bus_close_unref(bus_);
        for (const auto& [descriptor, what] : inhibitors_) close(descriptor);
    }

    /// The profiles that are held, and what is inhibited through a descriptor that is still open.
    std::multiset<std::string> held() {
        std::lock_guard lock(mutex_);
        std::multiset<std::string> all;
        for (const auto& [cookie, profile] : profiles_) all.insert(profile);
        for (const auto& [descriptor, what] : inhibitors_) {
            pollfd hungUp{descriptor, POLLIN, 0};
            // As soon as the last write end is closed, `poll` reports a hang-up, even though only
            // input was asked for. A result of 0 therefore means that the inhibitor is still held.
            if (poll(&hungUp, 1, 0) == 0) all.insert(what);
        }
        return all;
    }

private:
    static int onCall(sd_bus_message* call, void* self, sd_bus_error*) {
        return static_cast<PowerServices*>(self)->answer(call);
    }

    int answer(sd_bus_message* call) {
        std::lock_guard lock(mutex_);
        const char* what = nullptr;
        if (sd_bus_message_is_method_call(call, "org.freedesktop.login1.Manager", "Inhibit") > 0 &&
            sd_bus_message_read(call, "ssss", &what, nullptr, nullptr, nullptr) > 0) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
            // The read end stays here and the write end goes to the caller, who holds the
            // inhibitor for as long as it is open.
            inhibitors_[ends[0]] = what;
            const int result = sd_bus_reply_method_return(call, "h", ends[1]);
            // The message carries a duplicate, so this copy has to be closed. Otherwise the pipe
            // would never hang up and the inhibitor would seem to be held for good.
            close(ends[1]);
            return result;
        }
        if (sd_bus_message_is_method_call(call, "net.hadess.PowerProfiles", "HoldProfile") > 0 &&
            sd_bus_message_read(call, "sss", &what, nullptr, nullptr) > 0) {
            profiles_[++lastCookie_] = what;
            return sd_bus_reply_method_return(call, "u", lastCookie_);
        }
        uint32_t cookie = 0;
        if (sd_bus_message_is_method_call(call, "net.hadess.PowerProfiles", "ReleaseProfile") > 0 &&
            sd_bus_message_read(call, "u", &cookie) > 0) {
            profiles_.erase(cookie);
            return sd_bus_reply_method_return(call, "");
        }
        // Zero means not handled, so the library deals with other messages itself.
        return 0;
    }

    // Declared before the bus and the thread, so the daemon is destroyed after both.
    support::Process daemon_{{"dbus-daemon", "--session", "--nofork", "--print-address"}};
    sd_bus* bus_ = nullptr;
    std::mutex mutex_;
    std::map<int, std::string> inhibitors_;
    std::map<uint32_t, std::string> profiles_;
    uint32_t lastCookie_ = 0;
    std::jthread thread_;
};

GUID activeScheme() {
    GUID* scheme = nullptr;
    PowerGetActiveScheme(nullptr, &scheme);
    // The caller has to free the returned GUID, so it is copied first.
    const GUID copy = *scheme;
    LocalFree(scheme);
    return copy;
}

TEST_F(VideoEngineTest, ACallKeepsTheMachineAwakeAndFastForAsLongAsItLasts) {
    PowerServices services;
    ASSERT_TRUE(engine->StartPreview());
    EXPECT_THAT(services.held(), testing::IsEmpty());

    // The second round shows that a call takes everything again, and a hold left from the first
    // would appear twice in the multiset.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(startCall());
        EXPECT_THAT(services.held(), testing::ElementsAre("handle-lid-switch", "idle", "performance"));
        engine->Stop();
        // The release reaches the service's thread some time after `Stop`, so this has to wait.
        EXPECT_TRUE(support::waitUntil([&] { return services.held().empty(); }));
    }
}

TEST_F(VideoEngineTest, StopPutsBackTheUsersPowerSettings) {
    constexpr GUID kOwnScheme{42};
    const auto lidAction = [] {
        DWORD value = 0, size = sizeof value;
        // Reads from the power saving scheme by name, whichever scheme is active.
        PowerReadACValue(nullptr, &GUID_MIN_POWER_SAVINGS, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, nullptr,
                         reinterpret_cast<BYTE*>(&value), &size);
        return value;
    };
    PowerSetActiveScheme(nullptr, &kOwnScheme);
    // Anything but 0 would do, so that the value during the call differs from the one put back.
    PowerWriteACValueIndex(nullptr, &GUID_MIN_POWER_SAVINGS, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, 3);

    engine->StartPreview();
    engine->Stop();
    // A preview without a call has changed nothing, so `Stop` must leave the scheme alone.
    EXPECT_EQ(activeScheme(), kOwnScheme);

    ASSERT_TRUE(startCall());
    EXPECT_EQ(activeScheme(), GUID_MIN_POWER_SAVINGS);
    EXPECT_EQ(lidAction(), 0u);
    engine->Stop();
    EXPECT_EQ(activeScheme(), kOwnScheme);
    EXPECT_EQ(lidAction(), 3u);
}

}  // namespace
