#pragma once

#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideocameraposition.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// One capture mode of a camera.
class RAVOR_API NativeCameraSupportParam {
public:
    int getWidth() const { return size.width; }
    int getHeight() const { return size.height; }
    void setSize(int width, int height) { size = {width, height}; }

    /// A square is not.
    bool isPortrait() const { return size.width < size.height; }
    int getWidthPortrait() const { return isPortrait() ? size.width : size.height; }
    int getHeightPortrait() const { return isPortrait() ? size.height : size.width; }
    int getWidthLandscape() const { return getHeightPortrait(); }
    int getHeightLandscape() const { return getWidthPortrait(); }

    /// The longer side over the shorter, times 1000; 0 when one of them is 0.
    static int calcIntRatioLandscape(int a, int b);
    int getIntRatioLandscape() const { return calcIntRatioLandscape(size.width, size.height); }

    /// 0 for the same size in either orientation; positive when this one has the larger area or, at the same area,
    /// the longer side.
    int compareSize(const NativeCameraSupportParam& other) const;

    int32_t fps = 30;
    LMVideoSize size;
    /// None in an enumerated mode: the format is known only once the camera is open.
    LMPixelFormat pix_fmt = LMPixelFormatYUV420P;
};

/// One camera of the machine.
class RAVOR_API NativeCameraInfo {
public:
    /// The index in `params` of the mode for a wanted size. In order of preference: that size, the largest smaller one
    /// of its aspect ratio, the largest smaller one, the smallest larger one. -1 when there is no mode.
    int autoSelectBySize(int width, int height) const;

    /// Several lines, for diagnostics.
    std::string testToString() const;

    int32_t index = 0;        ///< In the list that it came from.
    std::string device_name;  ///< In the system's code page.
    std::string device_name_utf8;
    std::string device_id;  ///< Empty when the device has none.
    QRVVideoCameraPosition position = QRVVideoCameraPosition::Unspecified;
    std::vector<NativeCameraSupportParam> params;  ///< One for each size, the largest first.
};

/// The same name and id, and the same sizes and pixel formats. Frame rates and the place in a list do not count.
RAVOR_API bool operator==(const NativeCameraInfo& a, const NativeCameraInfo& b);

/// Lists the machine's cameras. One manager is for one thread; any number of them may work at once.
class RAVOR_API NativeCameraManager {
public:
    NativeCameraManager() = default;
    NativeCameraManager(const NativeCameraManager&) = default;
    NativeCameraManager& operator=(const NativeCameraManager&) = default;
    ~NativeCameraManager() { stopNotification(); }

    /// Asks the system afresh. When that fails, or the system has no camera at all, the list stays as it was.
    /// The calling thread must not be in COM's multithreaded apartment.
    void updateDeviceInfoList();
    /// The cameras are shared with the manager, which never changes them.
    std::vector<std::shared_ptr<NativeCameraInfo>> getDeviceInfoList() const { return cameras_; }

    /// Has every media type logged that an update meets.
    void testSetLogDetail(bool detail) { logDetail_ = detail; }

    /// These do nothing: the device-change monitor is what watches for cameras that come and go.
    void startNotification(bool /*enabled*/) {}
    void stopNotification() {}

private:
    std::vector<std::shared_ptr<NativeCameraInfo>> cameras_;
    bool logDetail_ = false;
};

/// 1 to 3 are settled answers. A desktop application is not asked for leave to use a camera, so it is always 3.
RAVOR_API int get_camera_permission_type();
