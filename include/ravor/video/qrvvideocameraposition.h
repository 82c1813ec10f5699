#pragma once

#include <cstdint>

/// Where a camera faces. A desktop camera does not say, and is taken to face its user.
enum class QRVVideoCameraPosition : int32_t { Unspecified = 0, Back = 1, Front = 2 };
