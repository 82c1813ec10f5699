#pragma once

#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <utility>

namespace compat {

/// Reference counting and `QueryInterface` for a class that implements `Interface`. `Bases` are those of the
/// interface's ancestors that it can also be asked for.
template <typename Interface, typename... Bases>
class ComObject : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IUnknown::kIid && iid != Interface::kIid && ((iid != Bases::kIid) && ...)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

    ULONG AddRef() override { return ++references_; }

    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{0};
};

template <typename T, typename... Arguments>
Microsoft::WRL::ComPtr<T> makeCom(Arguments&&... arguments) {
    return Microsoft::WRL::ComPtr<T>(new T(std::forward<Arguments>(arguments)...));
}

}  // namespace compat
