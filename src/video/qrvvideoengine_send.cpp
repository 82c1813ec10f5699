// The way of a camera picture to the preview and the sending sessions, and of an encoded frame to the transport.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionout.h>
#include <vuder/clock.h>
#include <vuder/log.h>
#include <vuder/random.h>

#include <algorithm>

#include "utils/mainqueue.h"
#include "video/loadwatch.h"
#include "video/picturebacklog.h"
#include "video/ratecontrol.h"

namespace {

/// A link that is overdrawn by more than this factor gets no pictures at all.
constexpr float kHopelessExcess = 3.0f;

uint16_t flagFor(QRVVideoOrientation orientation) {
    switch (orientation) {
        case QRVVideoOrientation::PortraitUpsideDown: return QRVVideoFrameContext::DeviceOrientation1;
        case QRVVideoOrientation::LandscapeRight: return QRVVideoFrameContext::DeviceOrientation3;
        case QRVVideoOrientation::LandscapeLeft: return QRVVideoFrameContext::DeviceOrientation2;
        // Portrait and values not listed above share this flag.
        default: return QRVVideoFrameContext::DeviceOrientation0;
    }
}

void stampLocalPicture(QRVVideoFrameContext& ctx, QRVVideoOrientation orientation) {
    ctx.localCapture = 1;
    ctx.setFlag(flagFor(orientation));
    // Zero stands for a picture that came without a capture time; a time already given is kept.
    if (ctx.captureTimeMs == 0) ctx.captureTimeMs = currentTimeMs();
    // Only the low 16 bits are kept: 70000 ms becomes 4464, and the value starts over every 65536
    // ms. Compare two of them by their wrapped difference, not by size.
    ctx.timestamp = static_cast<uint16_t>(ctx.captureTimeMs);
}

// Call it after stampLocalPicture, whose orientation flag and timestamp it carries over, and
// before the main encoder gets the original.
std::shared_ptr<QRVVideoFrameContext> copyOfWireFields(const QRVVideoFrameContext& ctx) {
    auto copy = std::make_shared<QRVVideoFrameContext>();
    copy->flags = ctx.flags;
    copy->audioSeqid = ctx.audioSeqid;
    copy->timestamp = ctx.timestamp;
    return copy;
}

// Read once per picture, so that the check for a hopeless link and the sending plan work with the
// same numbers.
video::LinkFeedback feedbackOf(const QRVTransportSession& transport) {
    return {.mainBitrate = transport.suggestedBitrate(),
            .thumbBitrate = transport.suggestedThumbBitrate(),
            .exceeded = transport.maxPermitBitrateExceeded(),
            .permittedBitrate = transport.maxPermitBitrate(),
            .repairRate = transport.repairRate()};
}

bool getsThisPicture(video::Share share) {
    // Half is decided by chance for each picture, so over time about every other one passes,
    // though several in a row may pass or fail.
    return share == video::Share::All || (share == video::Share::Half && randomDraw() % 2 != 0);
}

}  // namespace

void QRVVideoEngine::onNewVideoCaptureData(std::shared_ptr<LMVideoImageBuffer> image,
                                           std::shared_ptr<QRVVideoFrameContext> ctx) {
    // Runs first, so that a picture dropped for the processor's sake reaches neither the preview
    // nor an encoder. It still counts in capturedFrameCount.
    if (thinsOutPicture()) return;
    // A DMA image is accepted without a raw buffer; others must have one.
    if (!image || (!image->isDMA() && !image->getRawBuffer())) {
        QRV_ERROR("capture buffer is nullptr. Ignore");
        return;
    }
    // Has to precede the preview, which copies the context: host and encoder then see the same
    // orientation and time.
    stampLocalPicture(*ctx, deviceOrientation);
    postPreview(image, *ctx);

    // The preview above needs neither a running engine nor a network; only sending does.
    if (!running) return;
    if (const auto transport = transportSession.load(); transport && transport->networkReachable())
        sendPicture(*transport, image, ctx);
}

/// True when the processor is too busy for this picture. The sessions are told the rate that is left.
bool QRVVideoEngine::thinsOutPicture() {
    const auto thinning = video::thinForCpu(video::CpuLevel::shared().level(),
                                            static_cast<unsigned int>(videoFramerate), ++capturedFrameCount);
    // The sessions keep their old rate for a dropped picture and learn the new one with the next
    // that is kept.
    if (thinning.drop) return true;
    forEachSessionOut([&](QRVVideoSessionOut& session) {
        if (session.getCameraFrameRate() != static_cast<int>(thinning.frameRate))
            session.setFramerate(thinning.frameRate);
    });
    return false;
}

void QRVVideoEngine::postPreview(const std::shared_ptr<LMVideoImageBuffer>& image, const QRVVideoFrameContext& ctx) {
    // A slow main queue costs only the preview its picture; the caller goes on to send it.
    if (video::addWaitingPicture(previewsInFlight) >= video::kMostWaitingPictures) return;

    // The host gets a context of its own, since the encoder writes to the original.
    postToMainQueue(
        [self = shared_from_this(), host = delegate.load(), image, copy = std::make_shared<QRVVideoFrameContext>(ctx)] {
            const video::WaitingPicture counted(self->previewsInFlight);
            if (host)
                host->onLocalVideoFrameReady(image, copy);
            else
                QRV_LOG_ONE_IN(10, QRVLog::Trace, "receive data - VideoEngine, no delegate.\n");
        });
}

void QRVVideoEngine::sendPicture(const QRVTransportSession& transport, const std::shared_ptr<LMVideoImageBuffer>& image,
                                 const std::shared_ptr<QRVVideoFrameContext>& ctx) {
    const video::LinkFeedback link = feedbackOf(transport);
    // An excess of exactly 3.0 still passes. Only this picture is given up, and the next one is
    // judged anew.
    if (link.exceeded > kHopelessExcess) {
        QRV_LOG_ONE_IN(20, QRVLog::Trace, "(1/20) maxPermitBitrateExceeded %f in the second, video frame not send.",
                       link.exceeded);
        return;
    }
    // Both sessions are loaded once, so the plan is made for the same ones that are fed below,
    // even if the members change meanwhile.
    const SessionOut main = mainSessionOut.load();
    const SessionOut thumb = thumbSessionOut.load();
    if (!main) return;

    // Without a thumbnail session its overflow rate is given as 1.0, and the last value tells the
    // plan that there is none.
    const video::SendPlan plan = video::planSending(
        link, {main->bitrateOverflowRate(), thumb ? thumb->bitrateOverflowRate() : 1.0f, thumb != nullptr});
    // A picture that the main stream skips is lost to the thumbnail too. With both shares at Half,
    // the thumbnail gets about one picture in four.
    if (!getsThisPicture(plan.main)) return;

    // Copied now: once the main encoder has the context, it may mark it as an I-frame at any moment.
    const auto thumbCtx = thumb && sendsThumbnail() && getsThisPicture(plan.thumb) ? copyOfWireFields(*ctx) : nullptr;

    const auto feed = [&, jump = transport.repairRateJump()](QRVVideoSessionOut& session, int bitrate,
                                                             const std::shared_ptr<QRVVideoFrameContext>& context) {
        // These values go in before the picture, so that they are in place when the session
        // processes it.
        session.callType = static_cast<int>(callType.load());
        session.suggestedBitrate = bitrate;
        session.repairRateJump = jump;
        session.processNewVideoCaptureData(image, context);
    };
    // The maximum is in bit/s and hardly ever binds here; it works through the transport's soft limit.
    feed(*main, static_cast<int>(std::min<int64_t>(plan.mainBitrate, getVideoMaxAvergeBitrate())), ctx);
    if (thumbCtx) feed(*thumb, plan.thumbBitrate, thumbCtx);
}

bool QRVVideoEngine::sendsThumbnail() const {
    const QRVParticipants participants = activeParticipants.load();
    // The list includes the local user. With two entries there is a single receiver, and no
    // thumbnail is sent; from three on it is.
    return callType == QRVCallMode::Multiparty && participants && participants->size() > 2;
}

void QRVVideoEngine::outputVideoData(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx,
                                     short frameSeq, int isThumb) {
    if (!running || !ctx) return;
    // A null or empty list does not count as being alone, so frames also go out while the
    // participants are not known yet.
    const QRVParticipants participants = activeParticipants.load();
    if (participants && participants->size() == 1) return;  // Alone in the call.
    // The context is turned into bytes only now, after the encoding, so that the encoder's I-frame
    // mark travels with the frame.
    if (const auto transport = transportSession.load())
        transport->sendVideoData(std::move(data), ctx->toData(), frameSeq, ctx->isIFrame() != 0, isThumb != 0);
}
