#pragma once

#include <vuder/dispatch.h>

#include <utility>

/// Runs `task` later on the host's main queue.
inline void postToMainQueue(QRVDispatch::Task task) {
    QRVDispatch::sharedInst()->runAsyncOnMainQueue(std::move(task));
}
