/*
 * Forwards each call to an encoder implementation supplied by a factory, and answers for it when
 * there is none: settings are refused, queries get a fixed answer and pictures are let go. The
 * average bit rate, expected frame rate and GOP size are also kept here, so they can be read
 * without an implementation.
 */
#include <ravor/video/qrvvideoencoder.h>

#include <utility>

std::shared_ptr<QRVVideoEncoder> QRVVideoEncoder::init() {
    return std::shared_ptr<QRVVideoEncoder>(new QRVVideoEncoder());
}

std::shared_ptr<QRVVideoEncoder> QRVVideoEncoder::init(QRVVideoEncoderImplFactory factory) {
    return std::shared_ptr<QRVVideoEncoder>(new QRVVideoEncoder(factory));
}

QRVVideoEncoder::QRVVideoEncoder(QRVVideoEncoderImplFactory factory)
    : impl(factory ? static_cast<QRVVideoEncoderImpl*>(factory(this)) : nullptr) {}

QRVVideoEncoder::~QRVVideoEncoder() {
    if (!impl) return;
    // Stopped first, so that the implementation has been told to take no more work when it is
    // destroyed.
    impl->setStopped(true);
    impl->destroy();
}

void QRVVideoEncoder::encode(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx) {
    if (impl) impl->encode(std::move(image), std::move(ctx));
}

bool QRVVideoEncoder::setOutputSize(const LMVideoSize& size) {
    return impl && impl->setOutputSize(size);
}

bool QRVVideoEncoder::setMaxBitRate(uint32_t bitsPerSecond) {
    return impl && impl->setMaxBitRate(bitsPerSecond);
}

void QRVVideoEncoder::setAverageBitRate(uint32_t bitsPerSecond) {
    // Stored before the check, so the value is kept even if there is no implementation to take it.
    averageBitRate = bitsPerSecond;
    if (impl) impl->setAverageBitRate(bitsPerSecond);
}

void QRVVideoEncoder::setExpectedFrameRate(uint32_t framesPerSecond) {
    expectedFrameRate = framesPerSecond;
    if (!impl) return;
    impl->setExpectedFrameRate(framesPerSecond);
    // Follows the expected rate only where an implementation received it. Without one the hint
    // keeps its old value.
    actualFilteredInFrameRateHint = framesPerSecond;
}

void QRVVideoEncoder::setGopSize(int32_t frames) {
    // The exchange stores the new value and gives the old one in one step, so the implementation
    // hears only of changes, and of a change just once when two threads set the same value.
    if (gopSize.exchange(frames) != frames && impl) impl->setGopSize(frames);
}

bool QRVVideoEncoder::setVideoCodecCategory(VideoCodecCategory category) {
    return impl && impl->setVideoCodecCategory(category);
}

VideoCodecCategory QRVVideoEncoder::getVideoCodecCategory() const {
    return impl ? impl->getVideoCodecCategory() : VideoCodecCategory::None;
}

bool QRVVideoEncoder::setVideoContentType(VideoContentType type) {
    return impl && impl->setVideoContentType(type);
}

VideoContentType QRVVideoEncoder::getVideoContentType() const {
    return impl ? impl->getVideoContentType() : VideoContentType::Default;
}

void QRVVideoEncoder::prepareEncodeContext(LMPixelFormat format, const LMVideoSize& size) {
    if (impl) impl->prepareEncodeContext(format, size);
}

bool QRVVideoEncoder::isReady() const {
    return impl && impl->isReady();
}

void QRVVideoEncoder::forceIFrame() {
    if (impl) impl->forceIFrame();
}

void QRVVideoEncoder::flush(int32_t intervalMs, int32_t maxFrames) {
    if (impl) impl->flush(intervalMs, maxFrames);
}

int32_t QRVVideoEncoder::pendingFrameCnt() const {
    // Tells a missing encoder from one with no pending frames, which would be 0.
    return impl ? impl->pendingFrameCnt() : -1;
}

VideoCodecSupport QRVVideoEncoder::queryCodecSupport(VideoCodecCategory category) const {
    return impl ? impl->queryCodecSupport(category) : VideoCodecSupport::NotSupported;
}

bool QRVVideoEncoder::isHardwareAccelerated() const {
    return impl && impl->isHardwareAccelerated();
}

QRVPublicIndicator QRVVideoEncoder::getCodecCostTimeMetrix() const {
    return impl ? impl->getCodecCostTimeMetrix() : QRVPublicIndicator();
}

std::string QRVVideoEncoder::detailTimeCost() const {
    return impl ? impl->detailTimeCost() : std::string();
}

void QRVVideoEncoder::handleEnterBackground() {
    if (impl) impl->setStopped(true);
}

void QRVVideoEncoder::handleEnterForeground() {
    if (!impl) return;
    // The configuration is declared invalid while the encoder is still stopped. In the other order
    // a picture could be encoded with the old one.
    impl->invalidEncodeConfig();
    impl->setStopped(false);
}
