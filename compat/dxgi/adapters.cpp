/*
 * Lists graphics adapters through DXGI from two sources: the emulated Direct3D adapters and the
 * display controllers in the PCI device directory. A Factory gathers both when it is made, so its
 * indices stay fixed and a later setPciDeviceDirectory shows only in factories made afterwards.
 * PCI ids are read from their files when a description is asked for.
 */
#include <compat/pcibus.h>
#include <dxgi.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "direct3d/emulation.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kDisplayControllerClass = 0x03;

struct PciBus {
    std::mutex mutex;
    fs::path directory = "/sys/bus/pci/devices";
};

PciBus& pciBus() {
    // Never deleted, so it can still be used while other static objects are being destroyed.
    static auto* const bus = new PciBus;
    return *bus;
}

std::optional<UINT> readHex(const fs::path& file) {
    UINT value = 0;
    // Base 16 input accepts a leading 0x: "0x1a" gives 26.
    if (std::ifstream(file) >> std::hex >> value) return value;
    return std::nullopt;
}

std::vector<fs::path> displayControllers() {
    std::lock_guard lock(pciBus().mutex);
    std::vector<fs::path> devices;
    std::error_code error;
    for (fs::directory_iterator it(pciBus().directory, error), end; !error && it != end; it.increment(error)) {
        // The top byte of the class code is the base class: 0x030000 >> 16 is 3, a match. An
        // unreadable file counts as 0 and is passed over.
        if (readHex(it->path() / "class").value_or(0) >> 16 == kDisplayControllerClass) devices.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same set of devices the same order in each
    // factory.
    std::ranges::sort(devices);
    return devices;
}

class PciAdapter : public compat::ComObject<IDXGIAdapter1, IDXGIAdapter> {
public:
    explicit PciAdapter(fs::path device) : device_(std::move(device)) {}

    HRESULT GetDesc(DXGI_ADAPTER_DESC* description) override {
        if (!description) return E_INVALIDARG;
        const auto vendor = readHex(device_ / "vendor");
        // Without a vendor the call fails before touching `*description`; an unreadable device or
        // revision becomes 0.
        if (!vendor) return E_FAIL;
        *description = {};
        description->VendorId = *vendor;
        description->DeviceId = readHex(device_ / "device").value_or(0);
        description->Revision = readHex(device_ / "revision").value_or(0);
        return S_OK;
    }

private:
    const fs::path device_;
};

class Factory : public compat::ComObject<IDXGIFactory1> {
public:
    Factory() {
        // Emulated adapters take the lowest indices, so a host that picks index 0 gets one
        // whenever there is one.
        for (auto& emulated : compat::d3d::adapters()) {
            adapters_.emplace_back(compat::makeCom<compat::d3d::DxgiAdapter>(std::move(emulated)));
        }
        for (auto& device : displayControllers())
            adapters_.emplace_back(compat::makeCom<PciAdapter>(std::move(device)));
    }

    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override { return adapterAt(index, adapter); }

    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        RETURN_INJECTED_FAILURE();
        return adapterAt(index, adapter);
    }

private:
    template <typename Interface>
    HRESULT adapterAt(UINT index, Interface** adapter) const {
        if (!adapter) return E_INVALIDARG;
        *adapter = nullptr;
        return index < adapters_.size() ? compat::d3d::handOut(adapters_[index], adapter) : DXGI_ERROR_NOT_FOUND;
    }

    std::vector<Microsoft::WRL::ComPtr<IDXGIAdapter1>> adapters_;
};

}  // namespace

void compat::setPciDeviceDirectory(const fs::path& directory) {
    std::lock_guard lock(pciBus().mutex);
    pciBus().directory = directory;
}

HRESULT WINAPI CreateDXGIFactory1(REFIID iid, void** factory) {
    return compat::makeCom<Factory>()->QueryInterface(iid, factory);
}
