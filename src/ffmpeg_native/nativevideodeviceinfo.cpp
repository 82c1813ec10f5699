/*
 * Picks the camera mode that best suits a wanted size and compares cameras with each other. Both
 * rest on compareSize, which puts modes in order by area and then by their landscape sides.
 * autoSelectBySize expects the modes to run from largest to smallest; in another order its answer
 * need not be the nearest size.
 */
#include <ravor/ffmpeg_native/nativevideodeviceinfo.h>
#include <vuder/log.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "ffmpeg_native/dshowcamerawalk.h"

namespace {

constexpr int kPermissionGranted = 3;

// A plain cast of a large difference could flip its sign and so reverse the order.
int saturate(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

int64_t areaOf(const NativeCameraSupportParam& mode) {
    return int64_t{mode.getWidth()} * mode.getHeight();
}

}  // namespace

// Thousandths, rounded down, with the longer side on top: 1920x1080 and 1080x1920 both give 1777.
// A zero side gives 0 instead of a division by zero.
int NativeCameraSupportParam::calcIntRatioLandscape(int a, int b) {
    if (a == 0 || b == 0) return 0;
    return saturate(int64_t{std::max(a, b)} * 1000 / std::min(a, b));
}

int NativeCameraSupportParam::compareSize(const NativeCameraSupportParam& other) const {
    for (const int64_t difference :
         {areaOf(*this) - areaOf(other), int64_t{getWidthLandscape()} - other.getWidthLandscape(),
          int64_t{getHeightLandscape()} - other.getHeightLandscape()}) {
        if (difference != 0) return saturate(difference);
    }
    return 0;
}

// Wanting 1280x720 from 1920x1080, 1024x768 and 640x360 passes over the first as larger, notes the
// second as smaller with ratio 1333, and returns the third, whose ratio 1777 matches. Without the
// third, the second is returned. An empty list gives -1.
int NativeCameraInfo::autoSelectBySize(int width, int height) const {
    NativeCameraSupportParam wanted;
    wanted.setSize(width, height);

    const int count = static_cast<int>(params.size());
    int firstSmaller = -1;
    int lastLarger = -1;
    for (int i = 0; i < count; ++i) {
        const NativeCameraSupportParam& mode = params[i];
        QRV_TRACE("compare size %d*%d to %d*%d. i:%d, cnt:%d\n", width, height, mode.getWidth(), mode.getHeight(), i,
                  count);
        const int order = wanted.compareSize(mode);
        if (order == 0 || (order > 0 && mode.getIntRatioLandscape() == wanted.getIntRatioLandscape())) return i;
        if (order < 0) {
            lastLarger = i;
        } else if (firstSmaller < 0) {
            firstSmaller = i;
        }
    }
    return firstSmaller >= 0 ? firstSmaller : lastLarger;
}

std::string NativeCameraInfo::testToString() const {
    std::ostringstream text;
    text << "NativeCameraInfo :\n"
         << "index: " << index << "\ndevice_name: " << device_name << "\ndevice_id: " << device_id << '\n';
    for (const NativeCameraSupportParam& mode : params) {
        text << "\tsize: " << mode.getWidth() << 'x' << mode.getHeight() << ", fps: " << mode.fps
             << ", pix_fmt: " << mode.pix_fmt << '\n';
    }
    return text.str();
}

// Frame rates and the camera's index are not compared, but the modes must come in the same order.
bool operator==(const NativeCameraInfo& a, const NativeCameraInfo& b) {
    const auto sameMode = [](const NativeCameraSupportParam& x, const NativeCameraSupportParam& y) {
        return x.compareSize(y) == 0 && x.pix_fmt == y.pix_fmt;
    };
    return a.device_name == b.device_name && a.device_id == b.device_id &&
           std::ranges::equal(a.params, b.params, sameMode);
}

void NativeCameraManager::updateDeviceInfoList() {
    win_update_device_info_list(cameras_, logDetail_);
}

int get_camera_permission_type() {
    return kPermissionGranted;
}
