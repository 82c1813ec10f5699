#include <compat/pcibus.h>
#include <dxgi.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "system/comobject.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kDisplayControllerClass = 0x03;

struct PciBus {
    std::mutex mutex;
    fs::path directory = "/sys/bus/pci/devices";
};

PciBus& pciBus() {
    static auto* const bus = new PciBus;
    return *bus;
}

std::optional<UINT> readHex(const fs::path& file) {
    UINT value = 0;
    if (std::ifstream(file) >> std::hex >> value) return value;
    return std::nullopt;
}

std::vector<fs::path> displayControllers() {
    std::lock_guard lock(pciBus().mutex);
    std::vector<fs::path> devices;
    std::error_code error;
    for (fs::directory_iterator it(pciBus().directory, error), end; !error && it != end; it.increment(error)) {
        if (readHex(it->path() / "class").value_or(0) >> 16 == kDisplayControllerClass) devices.push_back(it->path());
    }
    std::ranges::sort(devices);
    return devices;
}

class PciAdapter : public compat::ComObject<IDXGIAdapter> {
public:
    explicit PciAdapter(fs::path device) : device_(std::move(device)) {}

    HRESULT GetDesc(DXGI_ADAPTER_DESC* description) override {
        if (!description) return E_INVALIDARG;
        const auto vendor = readHex(device_ / "vendor");
        if (!vendor) return E_FAIL;
        *description = {};
        description->VendorId = *vendor;
        return S_OK;
    }

private:
    const fs::path device_;
};

class Factory : public compat::ComObject<IDXGIFactory1> {
public:
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (!adapter) return E_INVALIDARG;
        *adapter = index < devices_.size() ? compat::makeCom<PciAdapter>(devices_[index]).Detach() : nullptr;
        return *adapter ? S_OK : DXGI_ERROR_NOT_FOUND;
    }

private:
    const std::vector<fs::path> devices_ = displayControllers();
};

}  // namespace

void compat::setPciDeviceDirectory(const fs::path& directory) {
    std::lock_guard lock(pciBus().mutex);
    pciBus().directory = directory;
}

HRESULT CreateDXGIFactory1(REFIID iid, void** factory) {
    return compat::makeCom<Factory>()->QueryInterface(iid, factory);
}
