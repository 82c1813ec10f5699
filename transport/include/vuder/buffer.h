#pragma once

#include <vuder/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

/// Immutable bytes with shared ownership; every media payload and frame context travels as one.
/// Copies share the bytes, so a buffer is passed by value without cost.
class VUDER_API shared_const_buffer {
public:
    using Bytes = std::vector<uint8_t>;

    static const shared_const_buffer EMPTY;

    shared_const_buffer() = default;
    /// `size` zero bytes.
    explicit shared_const_buffer(size_t size);
    /// A copy of the bytes.
    shared_const_buffer(const void* data, size_t size);
    explicit shared_const_buffer(std::span<const uint8_t> bytes) : shared_const_buffer(bytes.data(), bytes.size()) {}
    /// Shares the vector, which must not be resized afterwards.
    explicit shared_const_buffer(std::shared_ptr<Bytes> bytes);
    /// Takes the vector over without a copy.
    explicit shared_const_buffer(Bytes&& bytes);

    shared_const_buffer(const shared_const_buffer&) = default;
    shared_const_buffer& operator=(const shared_const_buffer&) = default;
    /// Moving leaves the source empty.
    shared_const_buffer(shared_const_buffer&& other) noexcept { *this = std::move(other); }
    shared_const_buffer& operator=(shared_const_buffer&& other) noexcept {
        storage_ = std::exchange(other.storage_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    /// A window on memory that its owner keeps valid for as long as the buffer or a copy of it is used.
    static shared_const_buffer view(void* data, size_t size);

    /// Null when empty.
    const uint8_t* data() const { return size_ == 0 ? nullptr : data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> span() const { return {data(), size_}; }

    /// For whoever fills a fresh buffer or a view; every copy sees what is written.
    uint8_t* mutableData() const { return size_ == 0 ? nullptr : data_; }

    /// True when nobody else holds these bytes, so that they can be written again. Never true of a view.
    bool unique() const;

    /// Compares contents.
    bool operator==(const shared_const_buffer& other) const;

private:
    std::shared_ptr<Bytes> storage_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
