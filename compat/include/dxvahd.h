/*
 * Declares the interfaces and state blocks for converting and scaling video frames.
 * `IDXVAHD_Device` reports counts that size the arrays for its processor and format queries, and a
 * `VPGuid` from those selects the processor to create. The processor keeps the states set on it,
 * so colour spaces and the source rectangle are set before the blit that relies on them.
 * `VideoProcessBltHD` then draws the input surface of a stream onto the output surface.
 */
#pragma once

// Video processing on the emulated Direct3D 9 device.

#include <d3d9.h>

enum DXVAHD_FRAME_FORMAT : UINT { DXVAHD_FRAME_FORMAT_PROGRESSIVE = 0 };
enum DXVAHD_DEVICE_USAGE : UINT { DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL = 0 };
enum DXVAHD_OUTPUT_RATE : UINT { DXVAHD_OUTPUT_RATE_NORMAL = 0 };
// Output and stream states are separate enums although both use 2 for a colour space: this one
// describes the target, the other the input.
enum DXVAHD_BLT_STATE : UINT { DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE = 2 };

enum DXVAHD_STREAM_STATE : UINT {
    DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE = 2,
    DXVAHD_STREAM_STATE_OUTPUT_RATE = 3,
    DXVAHD_STREAM_STATE_SOURCE_RECT = 4,
};

// A fraction keeps broadcast rates exact: 30000 over 1001 stands for about 29.97 frames a second.
struct DXVAHD_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

struct DXVAHD_CONTENT_DESC {
    DXVAHD_FRAME_FORMAT InputFrameFormat;
    DXVAHD_RATIONAL InputFrameRate;
    UINT InputWidth;
    UINT InputHeight;
    DXVAHD_RATIONAL OutputFrameRate;
    UINT OutputWidth;
    UINT OutputHeight;
};

struct DXVAHD_VPDEVCAPS {
    UINT InputFormatCount;
    UINT VideoProcessorCount;
};

struct DXVAHD_VPCAPS {
    GUID VPGuid;
};

struct DXVAHD_STREAM_STATE_SOURCE_RECT_DATA {
    BOOL Enable;
    // The right and bottom edges lie just outside the area, so a whole 1920 by 1080 frame is 0, 0,
    // 1920, 1080.
    RECT SourceRect;
};

struct DXVAHD_STREAM_STATE_OUTPUT_RATE_DATA {
    BOOL RepeatFrame;
    DXVAHD_OUTPUT_RATE OutputRate;
    DXVAHD_RATIONAL CustomRate;
};

// The four one-bit fields share one `UINT`, which makes the block 4 bytes. Initialise it to zero
// first, so that bits not assigned have a defined value.
struct DXVAHD_STREAM_STATE_INPUT_COLOR_SPACE_DATA {
    UINT Type : 1;
    UINT RGB_Range : 1;
    UINT YCbCr_Matrix : 1;  ///< 0 for BT.601, 1 for BT.709.
    UINT YCbCr_xvYCC : 1;   ///< The emulation takes this to mean that the samples run from 0 to 255.
};

struct DXVAHD_BLT_STATE_OUTPUT_COLOR_SPACE_DATA {
    UINT Usage : 1;
    UINT RGB_Range : 1;  ///< 0 for 0 to 255, 1 for 16 to 235.
    UINT YCbCr_Matrix : 1;
    UINT YCbCr_xvYCC : 1;
};

struct DXVAHD_STREAM_DATA {
    BOOL Enable;
    UINT OutputIndex;
    UINT InputFrameOrField;
    UINT PastFrames;
    UINT FutureFrames;
    IDirect3DSurface9* pInputSurface;
};

/// It has one stream, which it stretches over the whole output.
struct IDXVAHD_VideoProcessor : IUnknown {
    static constexpr IID kIid{0x95F4EDF4, 0x6E03, 0x4CD7, {0xBE, 0x1B, 0x30, 0x75, 0xD6, 0x65, 0xAA, 0x52}};

    // `data` is untyped, so `state` alone tells which structure it points to, and `size` must be
    // that structure's `sizeof`.
    virtual HRESULT SetVideoProcessBltState(DXVAHD_BLT_STATE state, UINT size, const void* data) = 0;
    virtual HRESULT SetVideoProcessStreamState(UINT stream, DXVAHD_STREAM_STATE state, UINT size, const void* data) = 0;
    virtual HRESULT VideoProcessBltHD(IDirect3DSurface9* output, UINT outputFrame, UINT streamCount,
                                      const DXVAHD_STREAM_DATA* streams) = 0;
};

struct IDXVAHD_Device : IUnknown {
    static constexpr IID kIid{0x95F12DFD, 0xD77E, 0x49BE, {0x81, 0x5F, 0x57, 0xD5, 0x79, 0x63, 0x4D, 0x6D}};

    virtual HRESULT GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* caps) = 0;
    // `count` is the `VideoProcessorCount` from the device caps, and `caps` needs room for that
    // many entries.
    virtual HRESULT GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* caps) = 0;
    virtual HRESULT GetVideoProcessorInputFormats(UINT count, D3DFORMAT* formats) = 0;
    virtual HRESULT CreateVideoProcessor(const GUID* guid, IDXVAHD_VideoProcessor** processor) = 0;
};

/// A software video processor to use in place of the driver's; the SDK passes none.
using PDXVAHDSW_Plugin = HRESULT(CALLBACK*)(UINT size, void* callbacks);
