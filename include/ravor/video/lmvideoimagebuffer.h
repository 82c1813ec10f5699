#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>

#include <cstdint>

/// Who gives up the native object behind a picture, and how.
enum NativeBufferOwnMode : int {
    NativeBufferOwnedByHardware = 0,  ///< A GPU surface, which goes back through its interop.
    NativeBufferNeedsRelease = 1,     ///< `releaseOrFreeBuf` calls `release`.
    NativeBufferSelfManaged = 2,      ///< Reference counting holds the memory; nothing is called.
    NativeBufferNeedsFree = 3,        ///< `releaseOrFreeBuf` calls `free`.
};

/// One picture: from the camera, from a decoder, or in a GPU surface. Always held through a shared pointer, and
/// shared between threads, so its pixels are not written once it has been handed on.
///
/// A subclass either calls `releaseOrFreeBuf` in its own destructor or sets `bufReleased` itself.
class RAVOR_API LMVideoImageBuffer {
public:
    /// What holds the pixels: the picture itself in host memory, or its GPU surface. Identity only; do not free it.
    virtual const void* getNativeBufferObj() const = 0;
    /// In pixels. It can change from one picture of a stream to the next.
    virtual LMVideoSize getImageSize() const = 0;
    /// True for a picture that is held in a GPU surface.
    virtual bool isDMA() const = 0;
    /// The pixels of such a picture must be copied to host memory before use.
    virtual bool isHardwareOwnedBuffer();
    /// The first byte of the pixels in host memory.
    virtual const uint8_t* getRawBuffer() const = 0;
    /// In bytes: all planes, one after the other.
    virtual unsigned int getRawBufferSize() const = 0;
    /// How the pixels are laid out, as a rule `LMPixelFormatYUV420P`. A hardware decoder's picture gives FFmpeg's
    /// number for its format instead.
    virtual LMPixelFormat getPixelFormat() = 0;
    /// The capture time in milliseconds, or 0 when the picture has none of its own.
    virtual uint64_t getTs() const = 0;

    /// Ends the process with exit code 42 when the subclass has not given up its native object.
    virtual ~LMVideoImageBuffer();

    /// For a subclass whose native object counts references; the shared pointer is what keeps a picture alive, so a
    /// host never calls these three.
    virtual void retain() = 0;
    virtual void release() = 0;
    virtual void free() = 0;
    virtual NativeBufferOwnMode getOwnMode() = 0;

protected:
    LMVideoImageBuffer() = default;

    /// Gives up the native object as `getOwnMode` says, once.
    void releaseOrFreeBuf();

    bool bufReleased = false;
};
