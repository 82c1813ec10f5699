/*
 * Builds camera captures that already have their device list, a default device and the forced
 * pixel format, which is shared by the process.
 */
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>

#include <atomic>

#include "ffmpeg_native/ffmpegvideocaptureimpl.h"

namespace {

std::atomic<int> forcedPixelFormat{LMPixelFormatNone};

}  // namespace

void* FFmpegVideoCaptureImplFactory(QRVVideoCapture* owner) {
    auto impl = std::make_unique<FFmpegVideoCaptureNativeImpl>(owner);
    impl->updateCameraDeviceInfoList();
    impl->setSelectedDefaultDevice();
    impl->setForceOutputFixelFormat(static_cast<LMPixelFormat>(forcedPixelFormat.load()));
    return static_cast<QRVVideoCaptureNativeImpl*>(impl.release());
}

void FFmpegVideoCaptureSetForceOutputPixelFormat(int pixelFormat) {
    // Read only on creation, so captures that already exist keep theirs.
    forcedPixelFormat = pixelFormat;
}
