// A small host of the SDK: it places or answers one call, and shows how it goes.

#include <ravor/ravor.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>

#include "call.h"
#include "console.h"
#include "devices.h"
#include "options.h"

namespace {

std::atomic<bool> interrupted{false};

// A chain of timer tasks, not a recursion: each run ticks once and queues the next for 10 ms
// later. The captured pointer keeps the call alive between ticks.
void keepTicking(const std::shared_ptr<Call>& call) {
    constexpr int64_t kTickMs = 10;
    call->tick(interrupted);
    QRVDispatch::sharedInst()->scheduleOnMainQueue([call] { keepTicking(call); }, kTickMs);
}

void registerSdk(RAVor& sdk, const Profile& profile, const Options& options) {
    const std::string directory =
        options.workDirectory.empty() ? defaultWorkDirectory(std::to_string(profile.uid)) : options.workDirectory;
    sdk.registerWithOption(profile.appID, profile.secret, profile.text, directory);
    divertSdkOutput(directory);
}

void holdCall(RAVor& sdk, const Options& options) {
    const Profile profile = Profile::read(options.profile);
    // Checked before anything is registered, so a call to oneself fails without starting the SDK.
    if (std::ranges::find(options.callees, profile.uid) != options.callees.end())
        throw std::runtime_error("--call names the profile's own user " + std::to_string(profile.uid));
    registerSdk(sdk, profile, options);
    chooseDevices(sdk, options, profile.uid);

    // The handler does no more than store a flag, because little else is allowed inside a signal
    // handler. The next tick reads it.
    for (const int signal : {SIGINT, SIGTERM}) std::signal(signal, [](int) { interrupted = true; });
    const auto call = std::make_shared<Call>(sdk, options, profile);
    call->start();
    keepTicking(call);
    // The ticks run inside this loop, so finish() must come after it.
    QRVDispatch::sharedInst()->runMainQueue();
    if (const auto failure = call->finish()) throw std::runtime_error(*failure);
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = Options::parse(argc, argv);
    RAVor sdk;
    if (options.listDevices) {
        // There is no account here, so uid stays 0 and the default work directory is named "0".
        registerSdk(sdk, Profile{.appID = "list-devices"}, options);
        listDevices(sdk);
    } else {
        holdCall(sdk, options);
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "ravor-call: " << error.what() << '\n';
    return 1;
}
