#pragma once

// The video encoder and decoder on FFmpeg: their factories and what they share across the process.
// Pixel formats are `LMPixelFormat` numbers.

#include <ravor/export.h>

#include <cstdint>

class QRVVideoDecoder;
class QRVVideoEncoder;
class decode_thread_pool;

extern "C" {

/// The factory to give to `QRVVideoEncoder::init`. Each encoder works on a thread of its own.
RAVOR_API void* FFmpegVideoEncoderImplFactory(QRVVideoEncoder* encoder);

/// Test-opens the hardware encoders, once per process. True when there is one for H.264 and one for HEVC.
RAVOR_API bool LM_listEncoders();

/// Test-opens the hardware encoders of an FFmpeg codec id, 27 for H.264 or 173 for HEVC, until one works.
RAVOR_API bool hasHardwareEncoder(int codecId);

/// The factory to give to `QRVVideoDecoder::init`. All its decoders share one pool of threads.
RAVOR_API void* FFmpegVideoDecoderImplFactory(QRVVideoDecoder* decoder);

/// The same on the given pool, which must outlive every decoder made on it.
RAVOR_API void* FFmpegVideoDecoderImplFactoryWithSpecifiedPool(QRVVideoDecoder* decoder, decode_thread_pool* pool);

/// Logs the H.264 and HEVC decoders. True when the one for HEVC can use hardware.
RAVOR_API bool listDecoders();

/// Lets decoders that open their codec from now on try hardware surfaces first. Off by default.
RAVOR_API void setSupportHardwareSurfaceOutput(bool support);

/// The formats in which decoded pictures are wanted, best first; the first 24 count. A picture in another format is
/// converted. With none, pictures keep the format of their stream.
RAVOR_API void setForceOutputPixelFormat(const int32_t* formats, int32_t count);

/// The bytes of a picture whose rows are not padded; negative for an invalid format or size.
RAVOR_API int32_t getBufferSize(int32_t pixelFormat, int32_t width, int32_t height);
}
