#pragma once

#include <filesystem>

namespace compat {

/// Makes DXGI look for adapters in a directory laid out like /sys/bus/pci/devices. For tests.
void setPciDeviceDirectory(const std::filesystem::path& directory);

}  // namespace compat
