#pragma once

#include <ravor/ravor.h>

#include "options.h"

/// Prints the devices with the ids that the options take. The SDK must be registered.
void listDevices(RAVor& sdk);

/// Selects the devices that the options name. Throws for one that is not there.
void chooseDevices(RAVor& sdk, const Options& options, int64_t uid);
