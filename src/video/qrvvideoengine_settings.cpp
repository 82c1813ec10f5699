// The engine's settings. Each is kept for the next camera or call, and passed on to those that exist.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionout.h>
#include <vuder/deviceinfo.h>

#include "utils/logformat.h"
#include "video/codecabilities.h"
#include "video/videosize.h"

namespace {

/// So few cannot encode 1080p in software.
constexpr int kTooFewCores = 2;
/// The 16:9 size of many cameras, which counts as the 480p preset.
constexpr LMVideoSize kNarrow480p{848, 480};

// Lets the log lines below take a null view, which shows up as 0.
long long idOf(const std::shared_ptr<QRVGLView>& view) {
    return view ? view->id : 0;
}

}  // namespace

QRVVideoCameraPosition QRVVideoEngine::getCameraPosition() {
    // Reading also refreshes the stored value, so the last known position is still there once the
    // camera is gone. The getters for average bitrate, frame rate and codec category work the same
    // way.
    if (const auto camera = videoCapture.load()) cameraPosition = camera->getCameraPosition();
    return cameraPosition;
}

void QRVVideoEngine::setCameraPosition(QRVVideoCameraPosition position) {
    cameraPosition = position;
    // Other values are remembered but not passed to the camera.
    if (position != QRVVideoCameraPosition::Back && position != QRVVideoCameraPosition::Front) return;
    if (const auto camera = videoCapture.load()) camera->setCameraPosition(position);
}

unsigned int QRVVideoEngine::getVideoAverageBitrate() {
    if (const auto session = mainSessionOut.load()) videoAverageBitrate = session->getAverageBitrate();
    return videoAverageBitrate;
}

void QRVVideoEngine::setVideoAverageBitrate(unsigned int bitsPerSecond) {
    videoAverageBitrate = bitsPerSecond;
    if (const auto session = mainSessionOut.load()) session->setAverageBitrate(bitsPerSecond);
}

int QRVVideoEngine::getVideoFramerate() {
    // The stored rate is also what thinsOutPicture starts from, so this call can change the
    // thinning of the next picture.
    if (const auto camera = videoCapture.load()) videoFramerate = camera->getCaptureFrameRate();
    return videoFramerate;
}

void QRVVideoEngine::setVideoFramerate(int framesPerSecond) {
    videoFramerate = framesPerSecond;
    if (const auto camera = videoCapture.load()) camera->setCaptureFrameRate(framesPerSecond);
    // The sessions get the full rate here. If the processor is busy, thinsOutPicture adjusts it
    // with the next picture that is kept.
    forEachSessionOut(
        [&](QRVVideoSessionOut& session) { session.setFramerate(static_cast<unsigned int>(framesPerSecond)); });
}

QRVCallVideoPreset QRVVideoEngine::getVideoPreset() {
    // What this camera made of the preset is not stored: the next one may do better.
    const auto camera = videoCapture.load();
    return camera ? video::presetOf(camera->getCaptureVideoSize()) : videoPreset.load();
}

void QRVVideoEngine::setVideoPreset(QRVCallVideoPreset preset) {
    videoPreset = preset;
    const auto camera = videoCapture.load();
    if (!camera) return;

    std::unique_lock lock(maxVideoSizeLock);
    const LMVideoSize size = video::captureSizeFor(preset, maxVideoSize);
    // The lock is needed only while the maximum is read. It is released first so that the camera
    // is not reconfigured under it.
    lock.unlock();
    camera->setCaptureVideoSize(size);
}

void QRVVideoEngine::setVideoPreferredMode(QRVCallVideoPreferredMode /*mode*/) {}

const LMVideoSize& QRVVideoEngine::getMaxVideoSize() {
    return maxVideoSize;
}

bool QRVVideoEngine::SetMaxVideoSize(const LMVideoSize& size) {
    // A size without area is refused, and the old maximum stays.
    if (size.width < 1 || size.height < 1) return false;
    const auto store = [this](LMVideoSize max) {
        std::lock_guard lock(maxVideoSizeLock);
        maxVideoSize = max;
    };

    LMVideoSize accepted = size;
    // Compared by area, so that an upright size counts the same as a lying one. Smaller sizes need
    // no probe of the encoder.
    if (video::area(size) >= video::area(video::k1080p)) {
        // Must come before hasHardwareH264Encoder is read, which means little until the encoder
        // has been queried.
        preCheckVideoAbilities(false);
        const int cores = QRVDeviceInfo::sharedInst()->cpu_core_number();
        // Either a hardware encoder or a third core is enough to pass.
        if (!video::CodecAbilities::shared().hasHardwareH264Encoder && cores <= kTooFewCores) {
            QRV_WARN(
                "We get %d core CPU and without hardware encoder, don't allow video size larger than 720p. Wanted max "
                "size:%d,%d. Set to 720p.",
                cores, size.width, size.height);
            // The false that follows does not mean that nothing changed: 720p takes the place of
            // the wanted size.
            store(video::k720p);
            return false;
        }
    } else if (video::area(size) == video::area(kNarrow480p)) {
        // The preset keeps the direction of the request: 480*848 has the narrow side as its width
        // and becomes the upright 480p, while 848*480 becomes the lying one.
        accepted = size.width == kNarrow480p.height ? video::transposed(video::k480p) : video::k480p;
    }

    QRV_TRACE("set max output video size to %d*%d by set param:%d*%d", accepted.width, accepted.height, size.width,
              size.height);
    store(accepted);
    return true;
}

VideoCodecCategory QRVVideoEngine::getVideoCodecCategory() {
    if (const auto session = mainSessionOut.load()) videoCodecCategory = session->getVideoCodecCategory();
    return videoCodecCategory;
}

bool QRVVideoEngine::setVideoCodecCategory(VideoCodecCategory category) {
    videoCodecCategory = category;
    const auto session = mainSessionOut.load();
    // Without a main session the answer is false, yet the category stays stored. A false result
    // therefore does not undo the setting.
    const bool accepted = session && session->setVideoCodecCategory(category);
    QRV_TRACE("set video codec category to %d return :%d", static_cast<int>(category), accepted);
    return accepted;
}

unsigned int QRVVideoEngine::getVideoMaxAvergeBitrate() {
    return videoMaxAverageBitrate;
}

bool QRVVideoEngine::setVideoMaxAvergeBitrate(unsigned int bitsPerSecond) {
    // Used in two places: sendPicture caps the main stream's bitrate with the stored value, and
    // the transport takes it as its soft limit.
    videoMaxAverageBitrate = bitsPerSecond;
    QRV_TRACE("max avg bitrate set to %d.", static_cast<int>(bitsPerSecond));
    if (const auto transport = transportSession.load()) transport->setSoftBitrateLimit(static_cast<int>(bitsPerSecond));
    return true;
}

void QRVVideoEngine::setAudioEngine(std::shared_ptr<QRVAudioEngine> engine) {
    // Taken up when findOrCreateSessionIn makes a session. Existing sessions are not told here, so
    // set it before the first frames arrive.
    audioEngine = std::move(engine);
}

std::shared_ptr<QRVVideoCapture> QRVVideoEngine::getDevice() {
    return videoCapture.load();
}

QRVVideoOrientation QRVVideoEngine::getCurrentDeviceOrientation() {
    return deviceOrientation;
}

void QRVVideoEngine::registerGLView(std::shared_ptr<QRVGLView> view, int64_t uid) {
    QRV_TRACE("请求视频流: uid:%lld 绑定GLView:%lld", lld(uid), idOf(view));
    // requestUIInfoViewPos searches the same map under this lock, so each change to the map has to
    // hold it too.
    std::lock_guard lock(glViewsLock);
    glViews.emplace(uid, view);
}

void QRVVideoEngine::unRegisterGLView(std::shared_ptr<QRVGLView> view, int64_t uid) {
    QRV_TRACE("请求视频流: uid:%lld 解除绑定GLView:%lld", lld(uid), idOf(view));
    std::lock_guard lock(glViewsLock);
    // Erasing a user without an entry does nothing, so a repeated call does no harm.
    glViews.erase(uid);
}
