#pragma once

#include <windef.h>

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();

/// Only for the calling thread. Raising the priority fails without the right to lower one's nice value.
BOOL SetThreadPriority(HANDLE thread, int priority);
