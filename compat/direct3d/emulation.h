#pragma once

// What the emulated Direct3D objects share.

#include <compat/direct3d.h>
#include <dxgi.h>

#include <memory>
#include <string_view>

#include "system/comobject.h"

namespace compat::d3d {

using Microsoft::WRL::ComPtr;
using Adapter = std::shared_ptr<const EmulatedAdapter>;

std::vector<Adapter> adapters();
/// Null past the last one.
Adapter adapterAt(UINT index);

/// The formats of a decoder mode; none for a mode that the adapter does not have.
std::vector<DWORD> fourccsOf(const EmulatedAdapter& adapter, REFGUID mode);
bool decodesInto(const EmulatedAdapter& adapter, REFGUID mode, DWORD fourcc);

/// What `failDirect3DCall` has set for the name, or `S_OK`.
HRESULT injectedResult(std::string_view name);

/// Begins each function that `failDirect3DCall` can make fail.
#define RETURN_INJECTED_FAILURE() \
    if (const HRESULT injected = ::compat::d3d::injectedResult(__func__); FAILED(injected)) return injected

/// Counts in `liveDirect3DObjects` for as long as it exists.
struct LiveObject {
    LiveObject();
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
    ~LiveObject();
};

template <typename Interface, typename... Bases>
class Object : public ComObject<Interface, Bases...> {
    LiveObject live_;
};

/// An `Object` that can also be asked for interfaces that are not ancestors of its own.
template <typename Primary, typename... Others>
class Faceted : public Primary, public Others... {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        void* const facet = facetFor(iid);
        if (!object || !facet) return Primary::QueryInterface(iid, object);
        *object = facet;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return Primary::AddRef(); }
    ULONG Release() override { return Primary::Release(); }

private:
    void* facetFor(REFIID iid) {
        void* facet = nullptr;
        ((iid == Others::kIid && (facet = static_cast<Others*>(this))) || ...);
        return facet;
    }
};

/// Gives the caller of a COM method a reference to `object`.
template <typename T, typename Interface>
HRESULT handOut(ComPtr<T> object, Interface** result) {
    if (!result) return E_POINTER;
    *result = object.Detach();
    return S_OK;
}

/// An emulated adapter as DXGI lists it.
class DxgiAdapter : public Object<IDXGIAdapter1, IDXGIAdapter> {
public:
    explicit DxgiAdapter(Adapter adapter) : adapter(std::move(adapter)) {}
    HRESULT GetDesc(DXGI_ADAPTER_DESC* description) override;

    const Adapter adapter;
};

}  // namespace compat::d3d
