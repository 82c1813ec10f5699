// The libraries, the device, and what its decoder service offers.

#include <objbase.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/directxhelper.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/d3d9_hw_surface_decoder.h"

// `CoTaskMemFree` ignores null, so a list that the service left empty does no harm.
void VideoDecoderDXVA::TaskMemoryDeleter::operator()(void* memory) const {
    CoTaskMemFree(memory);
}

/// Loads both libraries or neither.
bool VideoDecoderDXVA::loadDll() {
    d3d9_dll.reset(LoadLibraryW(L"D3D9.DLL"));
    if (!d3d9_dll) {
        QRV_WARN("cannot load d3d9.dll");
        return false;
    }
    dxva2_dll.reset(LoadLibraryW(L"DXVA2.DLL"));
    if (dxva2_dll) return true;
    QRV_WARN("cannot load dxva2.dll");
    // Keeps the two in step, which lets `createDevice` test `d3d9_dll` alone.
    d3d9_dll.reset();
    return false;
}

bool VideoDecoderDXVA::createDevice() {
    // The service is opened on the device, so the device has to exist first.
    return d3d9_dll && createDirect3DDevice() && openDecoderService();
}

bool VideoDecoderDXVA::createDirect3DDevice() {
    D3DADAPTER_IDENTIFIER9 adapter{};
    ComPtr<IDirect3D9Ex> extended;
    d3ddev.Attach(DXHelper::CreateDevice9Ex(d3d9_dll.get(), &extended, &adapter));
    // The Ex interface derives from the plain one, so a single member can hold either. After a
    // failed Ex device it may still hold the Ex object, which passing `&d3d9` below releases.
    d3d9 = std::exchange(extended, nullptr);
    if (!d3ddev) {
        QRV_WARN("Failed to create d3d9 device ex, fallback to d3d9 device");
        d3ddev.Attach(DXHelper::CreateDevice9(d3d9_dll.get(), &d3d9, &adapter));
    }
    if (!d3ddev) {
        QRV_WARN("Failed to create d3d9 device");
        return false;
    }

    // The identifier starts zeroed. If no query has filled it, the vendor is 0 and its name
    // "Unknown".
    vendor = DXHelper::vendorName(adapter.VendorId);
    description = std::string("DXVA2 (") + adapter.Description + ", vendor " + std::to_string(adapter.VendorId) + "(" +
                  vendor + "), device " + std::to_string(adapter.DeviceId) + ", revision " +
                  std::to_string(adapter.Revision) + ")";
    QRV_DETAIL("DXVA2 description:  %s\n", description.c_str());
    return true;
}

bool VideoDecoderDXVA::openDecoderService() {
    const auto CreateDeviceManager9 = dx::resolve<HRESULT(WINAPI*)(UINT*, IDirect3DDeviceManager9**)>(
        dxva2_dll.get(), "DXVA2CreateDirect3DDeviceManager9");
    if (!CreateDeviceManager9) {
        QRV_WARN("cannot load function DXVA2CreateDirect3DDeviceManager9");
        return false;
    }
    QRV_DETAIL("OurDirect3DCreateDeviceManager9 Success!");
    // The manager hands out the token that `ResetDevice` demands as proof of ownership.
    if (!DX_OK(CreateDeviceManager9(&token, &devmng))) return false;
    QRV_DETAIL("obtained IDirect3DDeviceManager9");

    // Each step needs the one before: the manager must have the device before it opens a handle,
    // and the service is requested through that handle.
    return DX_OK_AS("devmng->ResetDevice(d3ddev, token)", devmng->ResetDevice(d3ddev.Get(), token)) &&
           DX_OK(devmng->OpenDeviceHandle(&device)) &&
           DX_OK(devmng->GetVideoService(device, IID_IDirectXVideoDecoderService, (void**)&vs));
}

void VideoDecoderDXVA::destroyDevice() {
    notifyInteropClosing();
    // The service was obtained through the manager and the device, so it goes before them.
    vs.Reset();
    // The handle can be closed only while the manager lives. Clearing it at the same time makes a
    // second call, such as the one from the destructor, skip this step.
    if (devmng && device && device != INVALID_HANDLE_VALUE) devmng->CloseDeviceHandle(std::exchange(device, nullptr));
    devmng.Reset();
    d3ddev.Reset();
    d3d9.Reset();
    interop_res.reset();
}

bool VideoDecoderDXVA::checkDevice() {
    // A replaced device is reported as a failure code too, so it yields false like the other
    // errors. The handle is not reopened here.
    const HRESULT state = devmng->TestDevice(device);
    if (state == DXVA2_E_NEW_VIDEO_DEVICE) {
        QRV_WARN("DXVA2_E_NEW_VIDEO_DEVICE. Video decoder reset is not implemeted");
    } else if (FAILED(state)) {
        QRV_WARN("IDirect3DDeviceManager9.TestDevice (%d) \n", static_cast<int>(state));
    }
    return SUCCEEDED(state);
}

std::vector<GUID> VideoDecoderDXVA::getSupportedCodecs() const {
    UINT input_count = 0;
    GUID* input_list = nullptr;
    if (!DX_OK(vs->GetDecoderDeviceGuids(&input_count, &input_list))) return {};
    const TaskMemory owner(input_list);
    // The vector copies the list before the owner frees it.
    return {input_list, input_list + input_count};
}

uint32_t VideoDecoderDXVA::fourccFor(const GUID& mode) const {
    UINT count = 0;
    D3DFORMAT* formats = nullptr;
    if (FAILED(vs->GetDecoderRenderTargets(mode, &count, &formats))) {
        QRV_WARN("IDirectXVideoDecoderService_GetDecoderRenderTargets failed");
        // With 0 as the format, `canCreateDecoder` refuses to go on.
        return 0;
    }
    const TaskMemory owner(formats);
    // The formats are read while `owner` still holds them, and the result is a plain number that
    // outlives the list.
    return getSupportedFourcc({formats, count});
}
