// Choosing the camera and its mode. A session that exists follows a change by being destroyed and made again.

#include <vuder/log.h>
#include <vuder/nlock.h>

#include <algorithm>
#include <set>

#include "ffmpeg_native/devconf.h"
#include "ffmpeg_native/ffmpegvideocaptureimpl.h"

namespace {

using Mode = NativeCameraSupportParam;

template <typename Item, typename Predicate>
int indexWhere(const std::vector<Item>& items, Predicate matches) {
    const auto found = std::ranges::find_if(items, matches);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

std::vector<std::shared_ptr<NativeCameraInfo>> enumerateCameras() {
    NativeCameraManager manager;
    manager.updateDeviceInfoList();
    return manager.getDeviceInfoList();
}

QRVDeviceId identityOf(const NativeCameraInfo& camera) {
    return {camera.device_name, camera.device_name_utf8, camera.device_id};
}

int indexOfMode(const NativeCameraInfo& camera, const Mode& size, int fps) {
    return indexWhere(camera.params, [&](const Mode& mode) { return mode.compareSize(size) == 0 && mode.fps == fps; });
}

/// The best size, at the current rate if the camera has it there.
int modeForSize(const NativeCameraInfo& camera, LMVideoSize size, const Mode* current) {
    const int best = camera.autoSelectBySize(size.width, size.height);
    const int atCurrentRate = best >= 0 && current ? indexOfMode(camera, camera.params[best], current->fps) : -1;
    return atCurrentRate >= 0 ? atCurrentRate : best;
}

/// The current size at that rate, else the largest that has it. None when the rate is the current one.
int modeForRate(const NativeCameraInfo& camera, int fps, const Mode* current) {
    if (current && current->fps == fps) return -1;
    if (const int atCurrentSize = current ? indexOfMode(camera, *current, fps) : -1; atCurrentSize >= 0) {
        return atCurrentSize;
    }
    const int largest = indexWhere(camera.params, [&](const Mode& mode) { return mode.fps == fps; });
    QRV_TRACE("select %d param for framerate %d", largest, fps);
    return largest;
}

}  // namespace

void FFmpegVideoCaptureNativeImpl::updateCameraDeviceInfoList() {
    NLock lock(m_session_lock);
    m_camera_list = enumerateCameras();
}

void FFmpegVideoCaptureNativeImpl::setSelectedDefaultDevice() {
    NLock lock(m_session_lock);
    if (m_camera_list.empty()) return;

    // By name, since the same camera gets another id in another socket.
    std::string name;
    std::string id;
    const int remembered = read_camera_set(name, id) ? findDeviceByCameraName(name) : -1;
    if (remembered >= 0) {
        QRV_TRACE("select_conf_camera::%s\n", name.c_str());
    } else {
        QRV_TRACE("select_default_camera.\n");
    }
    m_selected_device = m_camera_list[std::max(remembered, 0)];
    m_selected_param = getDefaultParam(m_selected_device);
}

bool FFmpegVideoCaptureNativeImpl::selectDevice(const QRVDeviceId& camera) {
    return selectDevice([&] { return findDeviceByDeviceID(camera); }, nullptr);
}

bool FFmpegVideoCaptureNativeImpl::selectDevice(QRVVideoCameraPosition position) {
    return selectDevice([&] { return findDeviceByPosition(position); }, nullptr);
}

bool FFmpegVideoCaptureNativeImpl::setCaptureVideoSize(LMVideoSize size) {
    const bool applied =
        selectDevice(nullptr, [&](const Camera& camera) { return modeForSize(*camera, size, m_selected_param.get()); });
    const Param param = getSelectedDeviceParam();
    const LMVideoSize current = param ? param->size : LMVideoSize();
    QRV_TRACE("set size:%d*%d, curr size:%d*%d", size.width, size.height, current.width, current.height);
    return applied;
}

bool FFmpegVideoCaptureNativeImpl::setCaptureFrameRate(int fps) {
    const bool hadSession = isCaptureSessionCreated();
    selectDevice(nullptr, [&](const Camera& camera) { return modeForRate(*camera, fps, m_selected_param.get()); });
    const Param param = getSelectedDeviceParam();
    return param && param->fps == fps && isCaptureSessionCreated() == hadSession;
}

bool FFmpegVideoCaptureNativeImpl::selectDevice(const CameraFinder& findCamera, const ParamFinder& findParam) {
    NLock lock(m_session_lock);
    const SelectionChange change = planSelection(findCamera, findParam);
    lock.setUnlock();

    if (!change.camera && !change.param) {
        QRV_TRACE("select_device::no_change.\n");
        return change.alreadySelected;
    }
    if (isCaptureSessionCreated()) return reopenWith(change);

    QRV_TRACE("select_device::no_session_created.\n");
    if (change.camera) setSelectedDevice(change.camera);
    setSelectedDeviceParam(change.param);
    return true;
}

/// A new camera always comes with a mode of its own, or with none if it has none: it need not know the old one's rate.
FFmpegVideoCaptureNativeImpl::SelectionChange FFmpegVideoCaptureNativeImpl::planSelection(
    const CameraFinder& findCamera, const ParamFinder& findParam) {
    updateCameraDeviceInfoList();
    SelectionChange change;
    if (findCamera) {
        const int index = findCamera();
        if (index >= 0) {
            change.alreadySelected = m_selected_device && *m_selected_device == *m_camera_list[index];
            if (!change.alreadySelected) change.camera = m_camera_list[index];
        }
        QRV_TRACE("device_index: %d, device_lise: %d, result: %s.", index, static_cast<int>(m_camera_list.size()),
                  change.alreadySelected ? "YES" : "NO");
    }

    const Camera target = change.camera ? change.camera : m_selected_device;
    if (findParam && target) {
        if (const int index = findParam(target); index >= 0)
            change.param = std::make_shared<Mode>(target->params[index]);
    } else if (change.camera) {
        change.param = autoSelectParamForDevice(change.camera);
    }

    if (!change.camera && change.param && m_selected_param && m_selected_param->compareSize(*change.param) == 0) {
        return {.alreadySelected = true};
    }
    return change;
}

bool FFmpegVideoCaptureNativeImpl::reopenWith(const SelectionChange& change) {
    if (onCaptureThread()) return reopenInPlace(change);
    const bool wasRunning = isRunning();
    // Until it has been joined, the capture thread can still fall back to another camera than the change was made for.
    const Camera camera = change.camera ? change.camera : getSelectedDevice();
    QRV_DETAIL("select_device::destroy_capture_session.\n");
    destroyCaptureSession();

    if (change.camera) QRV_DETAIL("select_device::set_selected_device.\n");
    setSelectedDevice(camera);
    QRV_DETAIL("select_device::set_selected_param.\n");
    setSelectedDeviceParam(change.param);

    QRV_DETAIL("select_device::create_capture_session.\n");
    createCaptureSession({});
    if (wasRunning) {
        QRV_DETAIL("select_device::start_capture_session.\n");
        startCaptureSession();
    }
    return isCaptureSessionCreated();
}

/// A change that comes from the capture thread, as a frame-rate cut for dropped pictures does, cannot end that thread:
/// it would have to join itself. The thread opens the camera again with the new selection, as after a stall, and
/// keeps its state and the monitor. The session is still there after a reopen that failed, so only the reopen can
/// tell whether the change took.
bool FFmpegVideoCaptureNativeImpl::reopenInPlace(const SelectionChange& change) {
    {
        NLock lock(m_session_lock);
        if (change.camera) m_selected_device = change.camera;
        m_selected_param = change.param;
    }
    return resetCaptureSession();
}

FFmpegVideoCaptureNativeImpl::Param FFmpegVideoCaptureNativeImpl::getDefaultParam(const Camera& camera) {
    return camera && !camera->params.empty() ? std::make_shared<Mode>(camera->params.front()) : nullptr;
}

FFmpegVideoCaptureNativeImpl::Param FFmpegVideoCaptureNativeImpl::autoSelectParamForDevice(const Camera& camera) const {
    QRV_DETAIL("begin_auto_select_param_for_device.\n");
    if (camera && !m_selected_param) {
        QRV_DETAIL("auto_select_param_for_device::use_default_param\n");
        return getDefaultParam(camera);
    }
    if (camera) {
        const LMVideoSize size = m_requested_size == LMVideoSize() ? m_selected_param->size : m_requested_size;
        if (const int index = camera->autoSelectBySize(size.width, size.height); index >= 0) {
            const Mode& mode = camera->params[index];
            QRV_DETAIL("auto_select_param_for_device::index: %d, width: %d, height %d, fps: %d\n", index,
                       mode.getWidth(), mode.getHeight(), mode.fps);
            return std::make_shared<Mode>(mode);
        }
    }
    QRV_WARN("auto_select_param_for_device::no_param\n");
    return nullptr;
}

LMVideoSize FFmpegVideoCaptureNativeImpl::autoSelectSizeForDevice(LMVideoSize wanted) {
    NLock lock(m_session_lock);
    m_requested_size = wanted;
    const int index = m_selected_device ? m_selected_device->autoSelectBySize(wanted.width, wanted.height) : -1;
    return index >= 0 ? m_selected_device->params[index].size : LMVideoSize();
}

std::vector<LMVideoSize> FFmpegVideoCaptureNativeImpl::getDeviceOutputSizeList() const {
    std::vector<LMVideoSize> sizes;
    if (const Camera camera = getSelectedDevice()) {
        std::ranges::transform(camera->params, std::back_inserter(sizes), &Mode::size);
    }
    return sizes;
}

std::vector<int> FFmpegVideoCaptureNativeImpl::getSupportedFrameRate() const {
    const Camera camera = getSelectedDevice();
    if (!camera) {
        QRV_WARN("no device seleted.\n");
        return {};
    }
    std::set<int> rates;
    for (const Mode& mode : camera->params) rates.insert(mode.fps);
    return {rates.begin(), rates.end()};
}

QRVVideoCameraPosition FFmpegVideoCaptureNativeImpl::getCameraPosition() const {
    const Camera camera = getSelectedDevice();
    return camera ? camera->position : QRVVideoCameraPosition::Unspecified;
}

std::vector<QRVDeviceId> FFmpegVideoCaptureNativeImpl::getCameraList() {
    std::vector<QRVDeviceId> identities;
    for (const Camera& camera : enumerateCameras()) identities.push_back(identityOf(*camera));
    return identities;
}

QRVDeviceId FFmpegVideoCaptureNativeImpl::getSelectedCamera() {
    const Camera camera = getSelectedDevice();
    return camera ? identityOf(*camera) : QRVDeviceId();
}

int FFmpegVideoCaptureNativeImpl::findDeviceByCameraName(const std::string& name) const {
    return indexWhere(m_camera_list, [&](const Camera& listed) { return listed->device_name == name; });
}

int FFmpegVideoCaptureNativeImpl::findDeviceByDeviceID(const QRVDeviceId& camera) const {
    return indexWhere(m_camera_list, [&](const Camera& listed) { return listed->device_id == camera.id; });
}

int FFmpegVideoCaptureNativeImpl::findDeviceByPosition(QRVVideoCameraPosition position) const {
    return indexWhere(m_camera_list, [&](const Camera& listed) { return listed->position == position; });
}

FFmpegVideoCaptureNativeImpl::Camera FFmpegVideoCaptureNativeImpl::getSelectedDevice() const {
    NLock lock(m_session_lock);
    return m_selected_device;
}

FFmpegVideoCaptureNativeImpl::Param FFmpegVideoCaptureNativeImpl::getSelectedDeviceParam() const {
    NLock lock(m_session_lock);
    return m_selected_param;
}

void FFmpegVideoCaptureNativeImpl::setSelectedDevice(Camera camera) {
    NLock lock(m_session_lock);
    m_selected_device = std::move(camera);
}

void FFmpegVideoCaptureNativeImpl::setSelectedDeviceParam(Param param) {
    NLock lock(m_session_lock);
    m_selected_param = std::move(param);
}

void FFmpegVideoCaptureNativeImpl::setSelectedDeviceParam(const NativeCameraSupportParam& param) {
    setSelectedDeviceParam(std::make_shared<Mode>(param));
}
