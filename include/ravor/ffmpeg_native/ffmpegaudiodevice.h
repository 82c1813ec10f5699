#pragma once

#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/export.h>

/// The audio device that the SDK ships: capture through FFmpeg, playback through SDL2.
RAVOR_API LMAudioDeviceCImpl getFFMpegLMAudioDeviceCImpl();
