#pragma once

// Keeps the machine fast and awake during a video call. Both are process-wide and thread-safe, and give false when the
// system refuses, which is no reason to give up a call.

/// On: the High performance scheme, with the processor at full speed and the lid doing nothing.
/// Off: everything that was changed is as the user had it.
bool setHighPerformancePowerPlan(bool on);

bool keepDisplayAwake(bool on);
