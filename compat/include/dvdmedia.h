#pragma once

// DirectShow's second video format block. Like Windows' own, this header needs <dshow.h> included before it.

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD unused[6];
    BITMAPINFOHEADER bmiHeader;
};

static_assert(sizeof(VIDEOINFOHEADER2) == 112);
