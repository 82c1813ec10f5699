#pragma once

// The little of AMD's media framework that the SDK calls; Debian does not package its headers. These declarations do
// not have the runtime's binary layout, so only objects written against them can stand behind them.

#include <cstddef>
#include <cstdint>

enum AMF_RESULT { AMF_OK = 0, AMF_FAIL = 1, AMF_INPUT_FULL = 25 };

namespace amf {

enum AMF_MEMORY_TYPE { AMF_MEMORY_HOST = 1 };
enum AMF_SURFACE_FORMAT : int {};
enum AMF_VARIANT_TYPE { AMF_VARIANT_EMPTY, AMF_VARIANT_INT64, AMF_VARIANT_INTERFACE };

struct AMFInterface {
    virtual long Acquire() = 0;
    virtual long Release() = 0;

protected:
    ~AMFInterface() = default;
};

struct AMFVariantStruct {
    AMF_VARIANT_TYPE type;
    int64_t int64Value;
    AMFInterface* pInterface;
};

struct AMFPropertyStorage : AMFInterface {
    /// Takes a reference of its own to an interface value.
    virtual AMF_RESULT SetProperty(const wchar_t* name, AMFVariantStruct value) = 0;
    virtual AMF_RESULT GetProperty(const wchar_t* name, AMFVariantStruct* value) const = 0;
};

struct AMFBuffer : AMFInterface {
    virtual void* GetNative() = 0;
};

struct AMFPlane {
    virtual void* GetNative() = 0;
    virtual int32_t GetHPitch() = 0;

protected:
    ~AMFPlane() = default;
};

struct AMFSurface : AMFPropertyStorage {
    virtual void SetPts(int64_t pts) = 0;
    virtual AMF_RESULT SetCrop(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual size_t GetPlanesCount() = 0;
    virtual AMFPlane* GetPlaneAt(size_t index) = 0;
};

struct AMFSurfaceObserver;

struct AMFContext : AMFInterface {
    virtual AMF_RESULT AllocBuffer(AMF_MEMORY_TYPE memory, size_t size, AMFBuffer** buffer) = 0;
    virtual AMF_RESULT AllocSurface(AMF_MEMORY_TYPE memory, AMF_SURFACE_FORMAT format, int32_t width, int32_t height,
                                    AMFSurface** surface) = 0;
    virtual AMF_RESULT CreateSurfaceFromDX9Native(void* native, AMFSurface** surface, AMFSurfaceObserver* observer) = 0;
    virtual AMF_RESULT CreateSurfaceFromDX11Native(void* native, AMFSurface** surface,
                                                   AMFSurfaceObserver* observer) = 0;
};

struct AMFComponent : AMFPropertyStorage {
    virtual AMF_RESULT SubmitInput(AMFSurface* surface) = 0;
    virtual AMF_RESULT Drain() = 0;
};

}  // namespace amf
