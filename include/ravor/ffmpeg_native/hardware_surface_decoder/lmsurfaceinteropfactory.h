#pragma once

#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/surfaceinteropd3d11.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/directx/surfaceinteropd3d9.h>

#include <memory>
#include <string>

/// A host that wants video decoded into GPU surfaces subclasses a builder, registers it at start-up and calls
/// `setSupportHardwareSurfaceOutput`. Without a builder of its type a hardware decoder is never tried.
/// Builders are called on the decoding threads, several at a time; the caller owns what they return.
namespace LMSurfaceInterop {

enum Type : int32_t { INTEROP_CV = 0, INTEROP_D3D11 = 1, INTEROP_D3D9 = 2, INTEROP_CUDA = 3, INTEROP_VAAPI = 4 };

class SurfaceInterOp;

class RAVOR_API SurfaceInterOpBuilder {
public:
    virtual SurfaceInterOp* build() = 0;
    /// Tells which `Type` it can be registered for.
    virtual std::string name() const = 0;
    virtual ~SurfaceInterOpBuilder();
};

/// The builder for `INTEROP_D3D11`. When it makes no resource, pictures are copied to host memory.
class RAVOR_API D3D11SurfaceInterOpBuilder : public SurfaceInterOpBuilder {
public:
    SurfaceInterOp* build() override { return nullptr; }
    std::string name() const override;

    /// Called once for each decoder, with `InteropAuto`, which tries EGL and then the host's own kind.
    virtual d3d11::InteropResource* create(d3d11::InteropType type);
    virtual d3d11::InteropResource* CreateInteropHost() = 0;
    virtual d3d11::InteropResource* CreateInteropEGL() { return nullptr; }
    /// Called for each zero-copy picture.
    virtual d3d11::SurfaceInterop* build(std::shared_ptr<d3d11::InteropResource> resource);
};

/// The builder for `INTEROP_D3D9`, which works as that for Direct3D 11 does.
class RAVOR_API D3D9SurfaceInterOpBuilder : public SurfaceInterOpBuilder {
public:
    SurfaceInterOp* build() override { return nullptr; }
    std::string name() const override;

    virtual d3d9::InteropResource* create(IDirect3DDevice9* device, d3d9::InteropType type);
    virtual d3d9::InteropResource* CreateInteropHost(IDirect3DDevice9* device) = 0;
    virtual d3d9::InteropResource* CreateInteropEGL(IDirect3DDevice9* /*device*/) { return nullptr; }
    virtual d3d9::SurfaceInterop* build(std::shared_ptr<d3d9::InteropResource> resource);
};

/// Replaces the type's builder, or removes it when given null. The host keeps a builder alive while decoders can
/// use it. False, with nothing changed, for an unknown type or a builder of another type.
RAVOR_API bool set_creator(Type type, SurfaceInterOpBuilder* builder);
RAVOR_API SurfaceInterOpBuilder* get_creator(Type type);

}  // namespace LMSurfaceInterop
