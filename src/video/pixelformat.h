#pragma once

#include <ravor/video/lmvideoformat.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

// FFmpeg renumbers its pixel formats between major versions; the SDK's exported numbers never change. Every number
// that passes between the two goes through these functions. Each gives "none" for what the other side lacks.

/// Takes an `LMPixelFormat`, or the result of `LMPixelFormatEx::pixelFormatFFmpeg`.
AVPixelFormat toAVPixelFormat(int exportedFormat);
LMPixelFormat toLMPixelFormat(AVPixelFormat format);
