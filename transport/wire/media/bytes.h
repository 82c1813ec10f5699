#pragma once

#include <concepts>
#include <type_traits>

#include "wire/media/units.h"

namespace vuder::media {

/// Appends big-endian integers and raw bytes to a buffer.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}

    /// The width is always spelled out: `put<uint16_t>(size)`.
    template <std::integral T>
    void put(std::type_identity_t<T> value) {
        for (size_t byte = sizeof(T); byte-- > 0;)
            out_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * byte)));
    }

    void append(ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

private:
    Bytes& out_;
};

/// Reads what `ByteWriter` wrote. Past the end it yields zeros and empty spans, and `ok` turns false.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

    template <std::integral T>
    T get() {
        uint64_t value = 0;
        for (const uint8_t byte : take(sizeof(T))) value = value << 8 | byte;
        return static_cast<T>(value);
    }

    ByteSpan take(size_t size) {
        if (size > bytes_.size()) {
            ok_ = false;
            bytes_ = {};
            return {};
        }
        const ByteSpan taken = bytes_.first(size);
        bytes_ = bytes_.subspan(size);
        return taken;
    }

    ByteSpan rest() { return take(bytes_.size()); }
    bool atEnd() const { return bytes_.empty(); }
    bool ok() const { return ok_; }

private:
    ByteSpan bytes_;
    bool ok_ = true;
};

}  // namespace vuder::media
