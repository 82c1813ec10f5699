#pragma once

#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/export.h>

/// The `LMExternalAudioStreamImplFactory` that the SDK ships, on FFmpeg's resampler.
RAVOR_API void* FFMpegExternalAudioStreamImplFactory(LMExternalAudioStream* stream);
