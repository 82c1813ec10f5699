#pragma once

#include <ravor/ravor.h>

#include <memory>

/// The SDK hands out YUV 4:2:0 with the three planes packed one after the other, which SDL calls IYUV.
/// A picture's pixels stay as they are for as long as it is held.
using Picture = std::shared_ptr<LMVideoImageBuffer>;
