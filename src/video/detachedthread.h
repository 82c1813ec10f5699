#pragma once

#include <functional>

namespace video {

/// Runs `task` on a thread that nobody joins, for work that the caller must not wait for. A process that exits gives
/// such threads a few seconds to finish before it tears down the libraries they use.
void runDetached(std::function<void()> task);

}  // namespace video
