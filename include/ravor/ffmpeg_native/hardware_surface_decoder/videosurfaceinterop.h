#pragma once

#include <ravor/export.h>
#include <ravor/video/lmpixelformatex.h>

#include <atomic>
#include <cstdint>

/// Where a surface is mapped to.
enum SurfaceType : int32_t {
    /// Never delivers anything: pictures in host memory come from the decoder, once sharing has been reported to fail.
    HostMemorySurface = 0,
    /// One of the host's own GPU resources. The handle points to its 32-bit identifier.
    HostResourceSurface = 1,
};

/// A flag that one thread raises and others read. It is never lowered, and a copy has the state of that moment.
class RAVOR_API InteropFlag {
public:
    InteropFlag() = default;
    InteropFlag(const InteropFlag& other) : raised_(other.raised_.load()) {}
    InteropFlag& operator=(const InteropFlag& other) {
        raised_ = other.raised_.load();
        return *this;
    }

    void raise() { raised_ = true; }
    operator bool() const { return raised_; }

private:
    std::atomic<bool> raised_{false};
};

/// The host's way to the GPU surface of one zero-copy picture. It keeps the surface alive, but the decoder writes
/// into that again a few frames later, so map a picture when it arrives. The flags may be set on any thread.
/// A host that holds pictures longer than their decoder keeps the Direct3D library loaded itself.
class RAVOR_API VideoSurfaceInterop {
public:
    VideoSurfaceInterop() = default;
    VideoSurfaceInterop(const VideoSurfaceInterop&) = default;
    VideoSurfaceInterop& operator=(const VideoSurfaceInterop&) = default;
    virtual ~VideoSurfaceInterop();

    /// Brings a plane into the resource that `handle` names. Returns the handle, or null on failure.
    virtual void* map(SurfaceType type, const LMPixelFormatEx& format, void* handle, int plane);
    virtual void unmap(void* handle);
    /// For a host's subclass that makes its resources itself; null otherwise.
    virtual void* createHandle(void* handle, SurfaceType type, const LMPixelFormatEx& format, int plane, int width,
                               int height);

    /// The host cannot use shared surfaces: the decoder copies every later picture to host memory.
    virtual void set_hardware_surface_share_failed();
    virtual bool is_hardware_surface_share_failed() const;
    /// The host's display is closing.
    virtual void set_display_closing_in_uithread();

protected:
    InteropFlag hardware_surface_share_failed;
    InteropFlag display_closing_in_uithread;
};
