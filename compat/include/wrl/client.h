#pragma once

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace Microsoft::WRL {

template <typename T>
class ComPtr;

/// What `&pointer` gives: the place for a call's result, which lets go of what the pointer held.
template <typename T>
class ComPtrRef {
public:
    explicit ComPtrRef(ComPtr<T>* pointer) : pointer_(pointer) {}

    operator ComPtr<T>*() const { return pointer_; }
    operator T**() const { return pointer_->ReleaseAndGetAddressOf(); }
    operator void**() const { return reinterpret_cast<void**>(pointer_->ReleaseAndGetAddressOf()); }

private:
    ComPtr<T>* pointer_;
};

/// Holds one reference to a COM object.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(other.Detach()) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other) : ComPtr(other.Get()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    ComPtrRef<T> operator&() { return ComPtrRef<T>(this); }
    T** GetAddressOf() { return &object_; }
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &object_;
    }

    /// Takes over a reference that the caller holds.
    void Attach(T* object) {
        if (T* old = std::exchange(object_, object)) old->Release();
    }
    T* Detach() { return std::exchange(object_, nullptr); }
    void Reset() { Attach(nullptr); }

    template <typename U>
    HRESULT As(ComPtrRef<U> other) const {
        return object_->QueryInterface(__uuidof(U), other);
    }

private:
    T* object_ = nullptr;
};

}  // namespace Microsoft::WRL
