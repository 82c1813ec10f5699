/*
 * Forwards each call to a decoder implementation supplied by a factory. Without one, commands do
 * nothing and queries get a fixed answer, so callers need not check whether a decoder exists.
 */
#include <ravor/video/qrvvideodecoder.h>

#include <utility>

std::shared_ptr<QRVVideoDecoder> QRVVideoDecoder::init() {
    return std::shared_ptr<QRVVideoDecoder>(new QRVVideoDecoder());
}

std::shared_ptr<QRVVideoDecoder> QRVVideoDecoder::init(QRVVideoDecoderImplFactory factory) {
    return std::shared_ptr<QRVVideoDecoder>(new QRVVideoDecoder(factory));
}

QRVVideoDecoder::QRVVideoDecoder(QRVVideoDecoderImplFactory factory)
    : impl(factory ? static_cast<QRVVideoDecoderImpl*>(factory(this)) : nullptr) {}

QRVVideoDecoder::~QRVVideoDecoder() {
    if (!impl) return;
    // The implementation is stopped and invalidated before it is destroyed.
    stop();
    impl->destroy();
}

void QRVVideoDecoder::decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx) {
    if (impl) impl->decode(std::move(data), std::move(ctx));
}

void QRVVideoDecoder::stop() {
    if (!impl) return;
    impl->setStopped(true);
    impl->invalidate();
}

void QRVVideoDecoder::resume() {
    // Only lifts the stop. What stop invalidated does not come back.
    if (impl) impl->setStopped(false);
}

void QRVVideoDecoder::invalidate() {
    if (impl) impl->invalidate();
}

bool QRVVideoDecoder::isLastFrameDecoded() const {
    // Without an implementation no frame is outstanding, so a caller waiting for the last one is
    // not held up.
    return !impl || impl->isLastFrameDecoded();
}

int32_t QRVVideoDecoder::lastAvgFrameTimeCost() const {
    // A negative value cannot be mistaken for a measured time.
    return impl ? impl->lastAvgFrameTimeCost() : -1;
}

VideoCodecSupport QRVVideoDecoder::queryCodecSupport(VideoCodecCategory category) const {
    return impl ? impl->queryCodecSupport(category) : VideoCodecSupport::NotSupported;
}

VideoDecoderHardwareAcceleratedLevel QRVVideoDecoder::isHardwareAccelerated() const {
    return impl ? impl->isHardwareAccelerated() : VideoDecoderHardwareAcceleratedLevel::Software;
}

QRVPublicIndicator QRVVideoDecoder::getCodecCostTimeMetrix() const {
    return impl ? impl->getCodecCostTimeMetrix() : QRVPublicIndicator();
}

std::string QRVVideoDecoder::detailTimeCost() const {
    return impl ? impl->detailTimeCost() : std::string();
}
