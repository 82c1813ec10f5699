#include "power/systemholds.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>

namespace compat {
namespace {

struct Service {
    const char* name;
    const char* path;
    const char* interface;
};

constexpr Service kLogind{"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"};
constexpr Service kProfiles{"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"};

constexpr const char* kReason = "A video call is in progress";
/// A call is being connected meanwhile, so a service that hangs must not hold it up for the bus's usual 25 seconds.
constexpr uint64_t kReplyTimeoutUs = 2'000'000;

using Message = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

Bus openSystemBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    sd_bus_set_method_call_timeout(bus, kReplyTimeoutUs);
    return Bus(bus);
}

/// The reply; null on any failure.
template <typename... Arguments>
Message call(const Bus& bus, const Service& service, const char* method, const char* signature,
             Arguments... arguments) {
    sd_bus_message* reply = nullptr;
    if (bus) {
        sd_bus_call_method(bus.get(), service.name, service.path, service.interface, method, nullptr, &reply, signature,
                           arguments...);
    }
    return {reply, sd_bus_message_unref};
}

}  // namespace

void BusCloser::operator()(sd_bus* bus) const {
    sd_bus_close_unref(bus);
}

Inhibitor::Inhibitor(const char* what) {
    const Bus bus = openSystemBus();
    const Message reply = call(bus, kLogind, "Inhibit", "ssss", what, program_invocation_short_name, kReason, "block");
    int borrowed = -1;
    if (reply && sd_bus_message_read(reply.get(), "h", &borrowed) > 0)
        descriptor_ = fcntl(borrowed, F_DUPFD_CLOEXEC, 0);
}

Inhibitor::~Inhibitor() {
    if (descriptor_ >= 0) close(descriptor_);
}

PerformanceHold::PerformanceHold() : bus_(openSystemBus()) {
    const Message reply =
        call(bus_, kProfiles, "HoldProfile", "sss", "performance", kReason, program_invocation_short_name);
    uint32_t cookie = 0;
    if (reply && sd_bus_message_read(reply.get(), "u", &cookie) > 0) cookie_ = cookie;
}

PerformanceHold::~PerformanceHold() {
    if (cookie_) call(bus_, kProfiles, "ReleaseProfile", "u", *cookie_);
}

}  // namespace compat
