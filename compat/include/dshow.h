/*
 * Declares the COM interfaces, ids and plain structures through which capture devices and their
 * formats are listed. `ICreateDevEnum` turns a category into an `IEnumMoniker`, and each moniker
 * leads to the device's properties and to its filter. From the filter the path runs on through
 * `EnumPins`, `EnumMediaTypes` and `AM_MEDIA_TYPE` to a format block. Interfaces obtained on the
 * way are counted references that the receiver releases. Several structures and vtables are
 * shorter than Windows' own, so both sides of a call must be built against these declarations.
 */
#pragma once

// DirectShow as far as it takes to list capture devices and the formats they offer. Streaming goes through FFmpeg.

#include <objbase.h>
#include <oleauto.h>

inline constexpr CLSID CLSID_SystemDeviceEnum{
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_VideoInputDeviceCategory{
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioInputDeviceCategory{
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

inline constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2{0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// A pin's category is read with `IKsPropertySet::Get`, passing this set and
// `AMPROPERTY_PIN_CATEGORY`. The value that comes back is a GUID to compare with the two
// categories below.
inline constexpr GUID AMPROPSETID_Pin{0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr GUID PIN_CATEGORY_CAPTURE{
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_PREVIEW{
    0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// Devices

struct IBindCtx;

/// Stands for one device.
struct IMoniker : IUnknown {
    // Hides the `kIid` inherited from `IUnknown`. Without a member of its own, an interface would
    // make `__uuidof` yield its base's id, and a query would ask for the wrong type.
    static constexpr IID kIid{0x0F, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    /// The device's `IBaseFilter`.
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    /// The device's `IPropertyBag`, which has its "FriendlyName".
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    /// The device's id, to be freed with `CoTaskMemFree`.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

struct IEnumMoniker : IUnknown {
    static constexpr IID kIid{0x102, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // By COM's convention `S_OK` means that all `count` items were delivered and `S_FALSE` that
    // fewer were. A loop must therefore compare with `S_OK`, since `SUCCEEDED` also accepts the
    // end of the list.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct ICreateDevEnum : IUnknown {
    static constexpr IID kIid{0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

    /// `S_FALSE` and no enumerator when the category has no device.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};

// Media types

/// Units of 100 ns.
using REFERENCE_TIME = LONGLONG;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Windows lets this be negative for uncompressed rows stored top down, so take the absolute
    // value for a picture size.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // These 20 bytes bring the structure to its standard 40.
    DWORD unused[5];
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // The frame rate is 10,000,000 divided by this: 333,333 gives about 30 frames a second. Rule
    // out 0 before dividing.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// Two rectangles of 16 bytes, two rates of 4, a time of 8 and the 40-byte header make 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

/// The structure and its format block are each freed with `CoTaskMemFree`.
struct AM_MEDIA_TYPE {
    // Tells which structure `pbFormat` points to. Check it, and that `cbFormat` is at least that
    // structure's size, before casting.
    GUID formattype;
    // When not null, it is a reference to release before the structure is freed.
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct IEnumMediaTypes : IUnknown {
    static constexpr IID kIid{0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

// Filters and pins

struct IBaseFilter;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct PIN_INFO {
    IBaseFilter* pFilter;  ///< The caller releases it.
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

struct IPin : IUnknown {
    static constexpr IID kIid{0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
};

struct IEnumPins : IUnknown {
    static constexpr IID kIid{0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct IBaseFilter : IUnknown {
    static constexpr IID kIid{0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
};

struct IKsPropertySet : IUnknown {
    static constexpr IID kIid{0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

    virtual HRESULT Get(REFGUID set, DWORD property, void* instance, DWORD instanceSize, void* value, DWORD valueSize,
                        DWORD* returned) = 0;
};

inline constexpr const IID& IID_ICreateDevEnum = ICreateDevEnum::kIid;
inline constexpr const IID& IID_IBaseFilter = IBaseFilter::kIid;
inline constexpr const IID& IID_IKsPropertySet = IKsPropertySet::kIid;
