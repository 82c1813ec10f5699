// Finding an adapter that can decode the stream, and what its device offers.

#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/directxhelper.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/d3d11_hw_surface_decoder.h"
#include "utils/widetext.h"

namespace {

using Adapters = std::vector<ComPtr<IDXGIAdapter1>>;

/// Of the device that any decoder made last.
QRVGuarded<std::string>& lastDescription() {
    // Made on the first call and not deleted, so a decoder that runs during static destruction can
    // still use the text.
    static auto* const text = new QRVGuarded<std::string>;
    return *text;
}

// An empty list means that there is no factory or no adapter. The caller then has nothing to try
// and reports failure.
Adapters enumerateAdapters() {
    Adapters adapters;
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(factory.GetAddressOf())))) return adapters;
    // The count of adapters found so far doubles as the next index. With two adapters the calls
    // ask for 0, 1 and 2, and the failure at 2 ends the loop. Taking the address of `next`
    // releases what it held, so the list keeps its own reference.
    for (ComPtr<IDXGIAdapter1> next; SUCCEEDED(factory->EnumAdapters1(static_cast<UINT>(adapters.size()), &next));) {
        adapters.push_back(next);
    }
    return adapters;
}

void logSeveralAdaptersOnce(const Adapters& adapters) {
    static std::atomic<bool> logged{false};
    // The size is tested first, so a list with one adapter does not use up the flag. The exchange
    // lets a single thread through when several decoders open at once.
    if (adapters.size() < 2 || logged.exchange(true)) return;
    for (int index = 0; const auto& adapter : adapters) {
        DXGI_ADAPTER_DESC1 desc{};
        adapter->GetDesc1(&desc);
        QRV_TRACE("multi-video card %d: %s, vendor %u(%s), device %u, revision %u own video memory:%zu", index++,
                  narrowText(desc.Description, CP_ACP).c_str(), desc.VendorId, DXHelper::vendorName(desc.VendorId),
                  desc.DeviceId, desc.Revision, desc.DedicatedVideoMemory);
    }
}

}  // namespace

// Tries the adapters in the order DXGI lists them and keeps the first that passes the tests of
// `createWithDevice`.
bool VideoDecoderD3D11::createDevice() {
    const auto fCreateDevice = dx::resolve<PFN_D3D11_CREATE_DEVICE>(d3d11_dll.get(), "D3D11CreateDevice");
    if (!fCreateDevice) {
        QRV_WARN("Can not resolve symbol D3D11CreateDevice");
        return false;
    }
    const Adapters adapters = enumerateAdapters();
    logSeveralAdaptersOnce(adapters);

    for (int index = 0; index < std::ssize(adapters); ++index) {
        if (!createWithDevice(fCreateDevice, adapters[index].Get())) {
            // A candidate can fail after its device and contexts were made, for instance because
            // it lacks a decoder for the stream. They must go before the next adapter is tried,
            // and before a final failure is reported.
            releaseDevice();
            continue;
        }
        if (index > 0) {
            QRV_TRACE(
                "The created video acceleration card is at index %d, not the first. It may fail or cannot use hardware "
                "surface.\n",
                index);
        }
        return true;
    }
    return false;
}

/// A null adapter stands for the default one.
bool VideoDecoderD3D11::createWithDevice(PFN_D3D11_CREATE_DEVICE fCreateDevice, IDXGIAdapter1* adapter) {
    DXGI_ADAPTER_DESC desc{};
    // The order matters: `readAdapter` queries the device that `openDevice` has just stored.
    if (!openDevice(fCreateDevice, adapter) || !readAdapter(desc)) return false;
    // An adapter without memory of its own renders in software.
    if (adapter && desc.DedicatedVideoMemory == 0 && desc.DedicatedSystemMemory == 0) return false;

    const std::vector<GUID> modes = getSupportedCodecs();
    // Opening a device proves little, since it may offer no decoder profile or none that suits the
    // stream. The chosen profile goes to `codec_guid`.
    if (modes.empty() || !getFormat(avctx, modes, &codec_guid)) return false;

    const std::string name = narrowText(desc.Description, CP_ACP);
    // Both signs are needed: an adapter with vendor 0 under another name is kept.
    if (desc.VendorId == 0 && name.find("Software Adapter") != std::string::npos) {
        QRV_ERROR("Ignore deivce - desc: %s, vendoer id: %u, device id: %u, revision: %u", name.c_str(), desc.VendorId,
                  desc.DeviceId, desc.Revision);
        return false;
    }
    description = "D3D11 Video Acceleration (" + name + ", vendor " + std::to_string(desc.VendorId) + "(" +
                  DXHelper::vendorName(desc.VendorId) + "), device " + std::to_string(desc.DeviceId) + ", revision " +
                  std::to_string(desc.Revision) + ")";
    // Reached after the last test, so a rejected adapter does not replace the text of a working
    // one.
    lastDescription() = description;
    QRV_DETAIL("%s", description.c_str());
    return true;
}

bool VideoDecoderD3D11::openDevice(PFN_D3D11_CREATE_DEVICE fCreateDevice, IDXGIAdapter1* adapter) {
    const auto create = [&](UINT flags) {
        // Direct3D rejects an explicit adapter combined with a hardware driver type, hence UNKNOWN
        // for it. Without an adapter, HARDWARE selects the default one. The null feature level
        // list asks for the runtime's own default levels.
        return fCreateDevice(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr, flags,
                             nullptr, 0, D3D11_SDK_VERSION, &d3ddev, nullptr, &d3dctx);
    };
    // Only developers have the debug layer.
    if (FAILED(create(D3D11_CREATE_DEVICE_VIDEO_SUPPORT | D3D11_CREATE_DEVICE_DEBUG)) &&
        !DX_OK_AS("fCreateDevice(adapter, adapter == nullptr ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_UNKNOWN, 0, "
                  "D3D11_CREATE_DEVICE_VIDEO_SUPPORT, 0, 0, ( 7 ), d3ddev.ReleaseAndGetAddressOf(), 0, "
                  "d3dctx.ReleaseAndGetAddressOf())",
                  create(D3D11_CREATE_DEVICE_VIDEO_SUPPORT))) {
        // Both attempts have failed. The one with the debug layer goes unlogged, since its failure
        // is normal on a machine without that layer.
        return false;
    }

    // The host maps pictures with this device on its own thread.
    ComPtr<ID3D10Multithread> mt;
    if (!DX_OK(d3ddev.As(&mt))) return false;
    // From here on the runtime guards the immediate context with a lock of its own.
    mt->SetMultithreadProtected(TRUE);
    // Decoding goes through these two video interfaces, so a device that lacks either is of no
    // use.
    return DX_OK(d3dctx.As(&d3dvidctx)) && DX_OK(d3ddev.As(&d3dviddev));
}

// Asks the device for its adapter rather than using the one passed to `openDevice`, so it also
// works when that was null.
bool VideoDecoderD3D11::readAdapter(DXGI_ADAPTER_DESC& desc) const {
    ComPtr<IDXGIDevice> dxgi_dev;
    ComPtr<IDXGIAdapter> dxgi_adapter;
    return DX_OK(d3ddev.As(&dxgi_dev)) && DX_OK(dxgi_dev->GetAdapter(dxgi_adapter.GetAddressOf())) &&
           DX_OK(dxgi_adapter->GetDesc(&desc));
}

// Also fit for a device that was opened halfway, since resetting an empty pointer does nothing.
void VideoDecoderD3D11::releaseDevice() {
    d3dviddev.Reset();
    d3dvidctx.Reset();
    d3dctx.Reset();
    d3ddev.Reset();
}

void VideoDecoderD3D11::destroyDevice() {
    // The interop hears of the closing while the device still exists, and is let go last.
    notifyInteropClosing();
    releaseDevice();
    interop_res = nullptr;
}

std::vector<GUID> VideoDecoderD3D11::getSupportedCodecs() const {
    std::vector<GUID> guids(d3dviddev->GetVideoDecoderProfileCount());
    for (UINT i = 0; i < guids.size(); ++i) {
        // One failed query drops the whole list, which `createWithDevice` then takes as an adapter
        // that cannot decode.
        if (!DX_OK(d3dviddev->GetVideoDecoderProfile(i, &guids[i]))) return {};
    }
    return guids;
}

// The first table entry that the device supports for this profile wins, so the order of the table
// is the order of preference. The result is 0 when none fits.
uint32_t VideoDecoderD3D11::fourccFor(const GUID& mode) const {
    const GUID* const guid = &mode;
    for (const dxva::FourccInfo& f : dxva::fourcc_table) {
        // The device is asked by DXGI format, so an entry without one cannot be tested.
        if (f.dxgi == DXGI_FORMAT_UNKNOWN) continue;
        BOOL is_supported = FALSE;
        // A failed query ends the search, while a format that is merely unsupported moves on to
        // the next entry.
        if (!DX_OK(d3dviddev->CheckVideoDecoderFormat(guid, f.dxgi, &is_supported))) return 0;
        if (is_supported) return f.fourcc;
    }
    return 0;
}
