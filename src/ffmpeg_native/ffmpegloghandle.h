#pragma once

#include <atomic>
#include <cstdarg>

/// While set, every FFmpeg line is dropped: probing for hardware encoders fails by design.
extern std::atomic<bool> ffmpegLogMuted;

/// FFmpeg's log callback: passes errors and worse to the SDK's log, without the known noise.
void ffmpeg_log_handle(void* context, int level, const char* format, va_list arguments);

void installFFmpegLogHandle();
