/*
 * Reports failed Direct3D calls and gives the CPU read access to textures and surfaces. The two
 * scoped classes map or lock in the constructor and undo it in the destructor, if it had worked. A
 * caller has to look at the pointer, or at the result of a lock, before it reads.
 */
#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"

#include <vuder/log.h>

#include <cstring>

namespace dx {

bool succeeded(HRESULT result, const CallSite& site) {
    // The level is tested first to spare the formatting when warnings are off. The return value
    // does not depend on it.
    if (FAILED(result) && QRVLog::enabled(QRVLog::Warning)) {
        fn_log_print(0, QRVLog::Warning, 0, site.file, std::strlen(site.file), site.line, site.function,
                     std::strlen(site.function), 0xff, "%s error@%d. %s: (0x%x) HRESULT:%d", site.tag, site.line,
                     site.call, static_cast<unsigned>(result), static_cast<int>(result));
    }
    return SUCCEEDED(result);
}

D3D11_TEXTURE2D_DESC stagingDescriptionFor(ID3D11Texture2D& texture) {
    D3D11_TEXTURE2D_DESC description{};
    texture.GetDesc(&description);
    // From an array of 20 slices this makes one texture of the same size and format. Staging
    // textures cannot be bound to the pipeline, so the bind flags must be 0.
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Usage = D3D11_USAGE_STAGING;
    description.BindFlags = 0;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    description.MiscFlags = 0;
    return description;
}

ScopedMap::ScopedMap(const char* logTag, ComPtr<ID3D11DeviceContext> context, ComPtr<ID3D11Texture2D> texture)
    : D3D11_MAPPED_SUBRESOURCE{}, context_(std::move(context)), texture_(std::move(texture)) {
    // The class derives from the structure that `Map` fills, so it passes itself.
    const HRESULT result = context_->Map(texture_.Get(), 0, D3D11_MAP_READ, 0, this);
    if (!succeeded(result, {logTag, "c->Map(r.Get(), 0, D3D11_MAP_READ, 0, mapped)", __FILE__, __LINE__, __func__})) {
        // The null pointer also tells the destructor that there is nothing to unmap.
        pData = nullptr;
    }
}

ScopedMap::~ScopedMap() {
    if (pData) context_->Unmap(texture_.Get(), 0);
}

ScopedD3DLock::ScopedD3DLock(IDirect3DSurface9* surface)
    : D3DLOCKED_RECT{}, surface_(surface), result_(surface->LockRect(this, nullptr, D3DLOCK_READONLY)) {
    if (SUCCEEDED(result_)) return;
    // Callers test these fields, so nothing that the failed call may have left in them can remain.
    Pitch = 0;
    pBits = nullptr;
}

ScopedD3DLock::~ScopedD3DLock() {
    // Unlocks by the stored result, not by `pBits`, which a caller could have changed.
    if (SUCCEEDED(result_)) surface_->UnlockRect();
}

}  // namespace dx
