#pragma once

// What every caller of Direct3D here needs: checked calls, libraries and mapped surfaces.

#include <d3d11.h>
#include <d3d9.h>
#include <wrl/client.h>

#include <memory>

using Microsoft::WRL::ComPtr;

namespace dx {

struct CallSite {
    const char* tag;
    const char* call;
    const char* file;
    int line;
    const char* function;
};

/// Logs a failure.
bool succeeded(HRESULT result, const CallSite& site);

/// Makes a Direct3D call and tells whether it succeeded. A failure is logged with the call as it is written, under the
/// `kLogTag` of the file.
#define DX_OK(...) DX_OK_AS(#__VA_ARGS__, __VA_ARGS__)

/// The same for a result whose call is made elsewhere, or is known in logs by another text.
#define DX_OK_AS(text, ...) ::dx::succeeded((__VA_ARGS__), {kLogTag, text, __FILE__, __LINE__, __func__})

struct LibraryDeleter {
    void operator()(HMODULE library) const { FreeLibrary(library); }
};

/// It must outlive every object that came out of it.
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter>;

/// Null when there is no library or it lacks the function.
template <typename Function>
Function resolve(HMODULE library, const char* name) {
    return library ? reinterpret_cast<Function>(GetProcAddress(library, name)) : nullptr;
}

/// A texture that the CPU can read, for one slice of `texture`.
D3D11_TEXTURE2D_DESC stagingDescriptionFor(ID3D11Texture2D& texture);

/// Keeps a staging texture mapped for reading. A failure is logged under the tag, and leaves `pData` null.
class ScopedMap : public D3D11_MAPPED_SUBRESOURCE {
public:
    ScopedMap(const char* logTag, ComPtr<ID3D11DeviceContext> context, ComPtr<ID3D11Texture2D> texture);
    ScopedMap(const ScopedMap&) = delete;
    ScopedMap& operator=(const ScopedMap&) = delete;
    ~ScopedMap();

private:
    const ComPtr<ID3D11DeviceContext> context_;
    const ComPtr<ID3D11Texture2D> texture_;
};

/// Keeps a surface locked for reading. A failure leaves `pBits` null and `Pitch` 0.
class ScopedD3DLock : public D3DLOCKED_RECT {
public:
    explicit ScopedD3DLock(IDirect3DSurface9* surface);
    ScopedD3DLock(const ScopedD3DLock&) = delete;
    ScopedD3DLock& operator=(const ScopedD3DLock&) = delete;
    ~ScopedD3DLock();

    HRESULT result() const { return result_; }

private:
    const ComPtr<IDirect3DSurface9> surface_;
    const HRESULT result_;
};

inline bool isEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

}  // namespace dx
