#pragma once

#include <cstdint>
#include <mutex>

/// A codec implementation's way back to its wrapper. Tasks can outlive the wrapper, so it is only read under a lock,
/// and once it is gone they find no delegate.
template <typename Wrapper>
class CodecOwner {
public:
    explicit CodecOwner(Wrapper* wrapper) : wrapper_(wrapper) {}

    /// What `reader` makes of the wrapper, or an empty value when it is gone.
    template <typename Reader>
    auto read(Reader reader) const {
        std::lock_guard lock(mutex_);
        return wrapper_ ? reader(*wrapper_) : decltype(reader(*wrapper_)){};
    }

    /// Letting go of the result can destroy the wrapper, so do that under no lock.
    auto delegate() const {
        return read([](const Wrapper& wrapper) { return wrapper.delegate.load(); });
    }

    /// For "%lld".
    long long uid() const {
        return read([](const Wrapper& wrapper) { return static_cast<long long>(wrapper.uid); });
    }

    /// For "%p".
    const void* address() const {
        return read([](const Wrapper& wrapper) { return static_cast<const void*>(&wrapper); });
    }

    void detach() {
        std::lock_guard lock(mutex_);
        wrapper_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    Wrapper* wrapper_;
};
