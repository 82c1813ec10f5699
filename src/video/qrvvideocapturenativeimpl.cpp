/*
 * Supplies the default behaviour of a camera implementation, one that has no cameras, refuses
 * settings and delivers no pictures. QRVVideoCapture uses it when no factory gives another. The
 * session pointer is only copied, tested and cleared here, so whoever sets it has to free what it
 * points to.
 */
#include <ravor/video/qrvvideocapturenativeimpl.h>

// The owner is loaded explicitly because an atomic cannot be copied. Both objects then refer to
// the same session.
QRVVideoCaptureNativeImpl::QRVVideoCaptureNativeImpl(const QRVVideoCaptureNativeImpl& other)
    : m_owner(other.m_owner.load()), m_native_session(other.m_native_session) {}

QRVVideoCaptureNativeImpl& QRVVideoCaptureNativeImpl::operator=(const QRVVideoCaptureNativeImpl& other) {
    if (this == &other) return *this;
    m_owner = other.m_owner.load();
    m_native_session = other.m_native_session;
    return *this;
}

QRVVideoCaptureNativeImpl::~QRVVideoCaptureNativeImpl() {
    m_owner = nullptr;
    // In a destructor the derived part is already gone, so these calls reach this class's own
    // versions. A derived class must close its session in its own destructor.
    if (QRVVideoCaptureNativeImpl::isCaptureSessionCreated()) QRVVideoCaptureNativeImpl::destroyCaptureSession();
}

bool QRVVideoCaptureNativeImpl::selectDevice(const QRVDeviceId& /*camera*/) {
    return false;
}

bool QRVVideoCaptureNativeImpl::selectDevice(QRVVideoCameraPosition /*position*/) {
    return false;
}

std::vector<LMVideoSize> QRVVideoCaptureNativeImpl::getDeviceOutputSizeList() const {
    return {};
}

std::vector<int> QRVVideoCaptureNativeImpl::getSupportedFrameRate() const {
    // With an empty list, QRVVideoCapture::setCaptureFrameRate reports an error and fails before
    // it asks for any rate.
    return {};
}

QRVVideoCameraPosition QRVVideoCaptureNativeImpl::getCameraPosition() const {
    return QRVVideoCameraPosition::Unspecified;
}

LMVideoSize QRVVideoCaptureNativeImpl::autoSelectSizeForDevice(LMVideoSize wanted) {
    return wanted;
}

void* QRVVideoCaptureNativeImpl::getNativeDevice() {
    return nullptr;
}

void QRVVideoCaptureNativeImpl::setBindingView(void* /*view*/) {}

bool QRVVideoCaptureNativeImpl::createCaptureSession(const std::function<void()>& onCreated) {
    if (onCreated) onCreated();
    // Reports success although m_native_session stays as it was, so isCaptureSessionCreated does
    // not change its answer.
    return true;
}

bool QRVVideoCaptureNativeImpl::isCaptureSessionCreated() const {
    return m_native_session != nullptr;
}

void* QRVVideoCaptureNativeImpl::getNativeCaptureSession() const {
    return m_native_session;
}

void QRVVideoCaptureNativeImpl::startCaptureSession() {}

void QRVVideoCaptureNativeImpl::stopCaptureSession() {}

bool QRVVideoCaptureNativeImpl::isRunning() const {
    return false;
}

void QRVVideoCaptureNativeImpl::destroyCaptureSession() {
    m_native_session = nullptr;
}

bool QRVVideoCaptureNativeImpl::setCaptureVideoSize(LMVideoSize /*size*/) {
    // A refusal leaves the size that QRVVideoCapture has noted untouched.
    return false;
}

bool QRVVideoCaptureNativeImpl::setCameraPosition(QRVVideoCameraPosition /*position*/) {
    return false;
}

bool QRVVideoCaptureNativeImpl::setCaptureFrameRate(int /*fps*/) {
    return false;
}

std::vector<QRVDeviceId> QRVVideoCaptureNativeImpl::getCameraList() {
    return {};
}

QRVDeviceId QRVVideoCaptureNativeImpl::getSelectedCamera() {
    return {};
}

LMPixelFormat QRVVideoCaptureNativeImpl::getLastOutputPixelFormat() const {
    return LMPixelFormatNone;
}
