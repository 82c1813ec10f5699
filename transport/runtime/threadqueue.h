#pragma once

#include <vuder/dispatch.h>

#include <string>

namespace vuder {

/// A queue whose tasks all run on one thread of that name, which ends with the queue.
QRVDispatch::Queue createThreadQueue(const std::string& name);

}  // namespace vuder
