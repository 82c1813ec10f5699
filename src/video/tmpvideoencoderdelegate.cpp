#include "video/tmpvideoencoderdelegate.h"

#include <ravor/video/qrvvideosessionout.h>

#include "utils/logformat.h"
#include "utils/mainqueue.h"

namespace {

void retire(QRVVideoEncoder& encoder) {
    encoder.delegate = nullptr;
    encoder.handleEnterBackground();
}

}  // namespace

TmpVideoEncoderDelegate::TmpVideoEncoderDelegate(std::shared_ptr<QRVVideoEncoder> created,
                                                 std::shared_ptr<QRVVideoSessionOut> sessionOut)
    : created(std::move(created)), sessionOut(std::move(sessionOut)) {}

TmpVideoEncoderDelegate::~TmpVideoEncoderDelegate() {
    const auto previous = switchedFrom.load();
    if (previous) retire(*previous);

    // Closing an open codec takes time, which neither the capture thread nor that encoder's own should spend.
    if (sessionOut && created && created != sessionOut->encoder.load() && created->isReady()) {
        postToMainQueue([unused = created, wasSwitchedOn = previous != nullptr] {
            if (wasSwitchedOn)
                QRV_ERROR("created %p encoder pending frame:%d", unused.get(), unused->pendingFrameCnt());
        });
    }
}

void TmpVideoEncoderDelegate::encodeOutput(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx,
                                           int64_t pts, int64_t dts) {
    const auto self = shared_from_this();  // Every way out of here replaces the encoder's reference to us.
    const auto previous = switchedFrom.load();
    if (!previous) {
        QRV_ERROR("A tmp delegate hasn't switched on should not received encoded frame.%lld. created:%p. self:%p.",
                  lld(created->uid), created.get(), sessionOut.get());
        created->delegate = nullptr;
        return;
    }

    retire(*previous);
    if (const auto attached = created->delegate.load(); attached != self) {
        QRV_ERROR(
            "the created video encoder delegate isn't me but we received a encoded frame. %lld. created:%p. self:%p. "
            "created->delegate:%p",
            lld(created->uid), created.get(), sessionOut.get(), attached.get());
        return;
    }
    if (const auto current = sessionOut->encoder.load(); current != created) {
        giveWayTo(*current);
        return;
    }

    if (pendingFormat) sessionOut->onVideoFormatChange(pendingFormat);
    if (sessionOut->takeOver(*created, ctx ? ctx->captureTimeMs : 0))
        sessionOut->encodeOutput(std::move(data), std::move(ctx), pts, dts);
}

void TmpVideoEncoderDelegate::giveWayTo(const QRVVideoEncoder& current) {
    created->delegate = nullptr;
    if (current.delegate.load()) {
        QRV_ERROR(
            "should not happen: current encoder isn't the new created encoder when first frame encoded. created:%p, "
            "current:%p",
            created.get(), &current);
    } else {
        QRV_TRACE(
            "ignore created video encoder encoded frame as current encoder delegate is null. created:%p, current:%p",
            created.get(), &current);
    }
}

void TmpVideoEncoderDelegate::onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) {
    if (format && pendingFormat && sessionOut->encoder.load() == created) {
        QRV_WARN("on tmp video format change: %d*%d. cur_format:%d*%d", format->size.width, format->size.height,
                 pendingFormat->size.width, pendingFormat->size.height);
        sessionOut->onVideoFormatChange(format);
    }
    pendingFormat = std::move(format);
}

void swicth_on_delegate(const std::shared_ptr<QRVVideoEncoderDelegate>& delegate,
                        std::shared_ptr<QRVVideoEncoder> previous) {
    if (const auto temporary = std::dynamic_pointer_cast<TmpVideoEncoderDelegate>(delegate))
        temporary->switchedFrom = std::move(previous);
    else
        QRV_ERROR("Only tmp delegate can be switched on!");
}
