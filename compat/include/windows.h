#pragma once

// The part of the Windows API that the SDK calls, for Linux. Nothing is declared here that the SDK does not use.

#include <guiddef.h>
#include <libloaderapi.h>
#include <processthreadsapi.h>
#include <stringapiset.h>
#include <winbase.h>
#include <windef.h>
#include <winerror.h>
#include <winuser.h>
