#pragma once

#include <atomic>

/// The receiving sessions of this process that are decoding. With many, each logs its statistics less often.
extern std::atomic<int> gVideoDecoderCount;
