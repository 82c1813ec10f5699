/*
 * Follows one server connection until it is lost, reports empty lists, and tries to connect again
 * a second later. The event callback only sets a flag; the loop then fetches the whole device list
 * and passes the old and the new one to the listener, on the watch's thread.
 */
#include "audio/sounddevicewatch.h"

#include <utility>

namespace compat {
namespace {

constexpr std::chrono::seconds kReconnectDelay{1};
constexpr std::chrono::minutes kLongestWait{10};
constexpr auto kSubjects = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                               PA_SUBSCRIPTION_MASK_SERVER);

void onEvent(pa_context* /*context*/, pa_subscription_event_type_t /*type*/, uint32_t /*index*/, void* changed) {
    *static_cast<bool*>(changed) = true;
}

}  // namespace

// The thread uses the other members as soon as it starts, so `thread_` has to stay declared last.
SoundDeviceWatch::SoundDeviceWatch(Listener listener)
    : listener_(std::move(listener)), devices_(subscribe()), thread_([this](const StopSignal& stop) { run(stop); }) {}

SoundDevices SoundDeviceWatch::subscribe() {
    server_ = SoundServer::connect();
    if (!server_) return {};
    pa_context_set_subscribe_callback(server_->context(), onEvent, &changed_);
    // Subscribed before the list is fetched, so that a change in between still raises an event.
    if (server_->await(pa_context_subscribe(server_->context(), kSubjects, nullptr, nullptr))) {
        if (auto devices = server_->devices()) return *devices;
    }
    server_.reset();
    return {};
}

void SoundDeviceWatch::run(const StopSignal& stop) {
    while (true) {
        if (server_) followServer(stop);
        if (stop.raised()) return;
        report({});
        if (stop.raised(kReconnectDelay)) return;
        report(subscribe());
    }
}

void SoundDeviceWatch::followServer(const StopSignal& stop) {
    // Lets a stop cut short a wait that could otherwise last ten minutes.
    server_->wakeOn(stop.descriptor());
    while (server_->alive() && !stop.raised()) {
        server_->runUntil([&] { return changed_ || stop.raised(); }, kLongestWait);
        // Reset before the query, so an event that comes in during it causes another round.
        if (!std::exchange(changed_, false)) continue;
        if (auto devices = server_->devices()) report(std::move(*devices));
    }
}

void SoundDeviceWatch::report(SoundDevices devices) {
    listener_(devices_, devices);
    devices_ = std::move(devices);
}

}  // namespace compat
