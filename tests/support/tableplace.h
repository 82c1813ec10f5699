#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support {

/// Where a host's compiler finds a virtual operation in its class's table, so that a test can hold an exported
/// class to the order that hosts were built against. It reads the pointer to the operation as the Itanium C++ ABI
/// lays it out: one more than the operation's byte offset in the table, and no adjustment of `this` for an operation
/// of the class's own table. -1 for any other pointer. The destructor takes two places.
template <typename Operation>
std::ptrdiff_t tablePlaceOf(Operation operation) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Operation) == sizeof(Representation));
    Representation parts{};
    std::memcpy(&parts, &operation, sizeof parts);
    if (parts.pointer % 2 != 1 || parts.adjustment != 0) return -1;
    return static_cast<std::ptrdiff_t>((parts.pointer - 1) / sizeof(void*));
}

}  // namespace support
