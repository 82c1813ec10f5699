/*
 * Declares the block that `pbFormat` holds when `formattype` is `FORMAT_VideoInfo2`.
 */
#pragma once

// DirectShow's second video format block.

#include <dshow.h>

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    // These 24 bytes put `bmiHeader` at offset 72 instead of 48.
    DWORD unused[6];
    BITMAPINFOHEADER bmiHeader;
};

static_assert(sizeof(VIDEOINFOHEADER2) == 112);
