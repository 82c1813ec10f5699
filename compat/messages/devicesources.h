#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace compat {

/// Turns the events of the sound server and of udev into broadcasts for as long as the result is held.
/// All holders share one pair of watchers.
std::shared_ptr<void> watchDevices();

/// Broadcasts what one udev event means.
void announceUdevEvent(std::string_view subsystem, std::string_view action, const std::string& name);

}  // namespace compat
