/*
 * Identifies the calling thread by a shared marker address and its kernel id, and turns its
 * priority into a nice value: 2 becomes -10.
 */
#include <processthreadsapi.h>
#include <sys/resource.h>
#include <unistd.h>

HANDLE GetCurrentThread() {
    static char callingThread;
    return &callingThread;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(gettid());
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    constexpr int kNicePerStep = -5;
    if (thread != GetCurrentThread()) return FALSE;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), priority * kNicePerStep) == 0;
}
