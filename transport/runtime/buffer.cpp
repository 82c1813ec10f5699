/*
 * Builds byte buffers over shared storage: the constructors that allocate all end in the one that
 * takes the storage and caches its pointer and size. A view has the pointer and size but no
 * storage.
 */
#include <vuder/buffer.h>

#include <algorithm>

const shared_const_buffer shared_const_buffer::EMPTY;

shared_const_buffer::shared_const_buffer(size_t size) : shared_const_buffer(Bytes(size)) {}

shared_const_buffer::shared_const_buffer(const void* data, size_t size)
    : shared_const_buffer(Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)) {}

shared_const_buffer::shared_const_buffer(Bytes&& bytes)
    : shared_const_buffer(std::make_shared<Bytes>(std::move(bytes))) {}

shared_const_buffer::shared_const_buffer(std::shared_ptr<Bytes> bytes)
    : storage_(std::move(bytes)),
      data_(storage_ ? storage_->data() : nullptr),
      size_(storage_ ? storage_->size() : 0) {}

// Nothing is copied or owned, so the memory must stay valid while the buffer is used. `unique` is
// false for a view, as its use count is 0.
shared_const_buffer shared_const_buffer::view(void* data, size_t size) {
    shared_const_buffer buffer;
    buffer.data_ = static_cast<uint8_t*>(data);
    buffer.size_ = size;
    return buffer;
}

bool shared_const_buffer::unique() const {
    if (storage_.use_count() != 1) return false;
    // Reading the count orders nothing. Changing it does, so what the last other holder read is now behind us.
    const auto ordering = storage_;
    // The local copy counts too, so 2 means there is no other holder.
    return ordering.use_count() == 2;
}

bool shared_const_buffer::operator==(const shared_const_buffer& other) const {
    return std::ranges::equal(span(), other.span());
}
