/*
 * Holds the process-wide state behind the emulated Direct3D objects: the adapters, the results to
 * inject by function name, and the count of live objects. One mutex guards the first two, and
 * readers get copies, so they need no lock afterwards; the count is a separate atomic.
 * `RETURN_INJECTED_FAILURE` takes that non-recursive mutex through `injectedResult`, so it must
 * not run while the mutex is held.
 */
#include "direct3d/emulation.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "system/text.h"

namespace compat {
namespace {

struct Tables {
    std::mutex mutex;
    std::vector<d3d::Adapter> adapters;
    std::map<std::string, HRESULT, std::less<>> failures;
};

Tables& tables() {
    // Never deleted, so that objects which outlive static destruction can still use it.
    static auto* const shared = new Tables;
    return *shared;
}

std::atomic<int> liveObjects{0};

}  // namespace

void setEmulatedAdapters(std::vector<EmulatedAdapter> adapters) {
    std::lock_guard lock(tables().mutex);
    tables().adapters.clear();
    for (auto& adapter : adapters) tables().adapters.push_back(std::make_shared<EmulatedAdapter>(std::move(adapter)));
}

void failDirect3DCall(const std::string& name, HRESULT result) {
    std::lock_guard lock(tables().mutex);
    // A success code undoes an earlier failure, as the macro returns only failures.
    tables().failures[name] = result;
}

int liveDirect3DObjects() {
    return liveObjects;
}

namespace d3d {

std::vector<Adapter> adapters() {
    std::lock_guard lock(tables().mutex);
    return tables().adapters;
}

Adapter adapterAt(UINT index) {
    const auto all = adapters();
    return index < all.size() ? all[index] : nullptr;
}

std::vector<DWORD> fourccsOf(const EmulatedAdapter& adapter, REFGUID mode) {
    const auto found = std::ranges::find(adapter.modes, mode, &EmulatedAdapter::DecoderMode::guid);
    return found == adapter.modes.end() ? std::vector<DWORD>() : found->fourccs;
}

bool decodesInto(const EmulatedAdapter& adapter, REFGUID mode, DWORD fourcc) {
    return std::ranges::count(fourccsOf(adapter, mode), fourcc) > 0;
}

HRESULT injectedResult(std::string_view name) {
    std::lock_guard lock(tables().mutex);
    const auto found = tables().failures.find(name);
    return found == tables().failures.end() ? S_OK : found->second;
}

LiveObject::LiveObject() {
    ++liveObjects;
}

LiveObject::~LiveObject() {
    --liveObjects;
}

HRESULT DxgiAdapter::GetDesc(DXGI_ADAPTER_DESC* description) {
    RETURN_INJECTED_FAILURE();
    if (!description) return E_INVALIDARG;
    *description = {.VendorId = adapter->vendorId,
                    .DeviceId = adapter->deviceId,
                    .Revision = adapter->revision,
                    .DedicatedVideoMemory = adapter->videoMemory};
    // The assignment above zeroed the array, so leaving out its last element keeps a long text
    // terminated: at most 127 of 128 characters are copied.
    toWide(adapter->description).copy(description->Description, std::size(description->Description) - 1);
    return S_OK;
}

}  // namespace d3d
}  // namespace compat
