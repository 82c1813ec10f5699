#pragma once

#include <ravor/export.h>

class QRVVideoCapture;

/// The factory for `QRVVideoCapture::init` that captures through FFmpeg. It lists the cameras and selects the one that
/// was opened last, or else the first, but opens none. The result is a `QRVVideoCaptureNativeImpl` that `owner`
/// deletes.
RAVOR_API void* FFmpegVideoCaptureImplFactory(QRVVideoCapture* owner);

/// The pixel format, as an `LMPixelFormat` number, into which capture objects made from now on convert their pictures.
/// With -1, the initial value, pictures keep the camera's own format.
RAVOR_API void FFmpegVideoCaptureSetForceOutputPixelFormat(int pixelFormat);
