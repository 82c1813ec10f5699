#pragma once

#include <windef.h>

// Windows gives this handle the address -1.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(LONG_PTR{-1}))  // NOLINT(performance-no-int-to-ptr)

using EXECUTION_STATE = DWORD;

constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

/// `ES_DISPLAY_REQUIRED` holds an idle inhibitor of logind's, for the whole process rather than the thread.
/// Returns the previous state. Without logind nothing is inhibited, which is not a failure.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

/// Frees what `PowerGetActiveScheme` returned.
HANDLE LocalFree(HANDLE memory);
