/*
 * Takes one remote user's frames from arrival to picture. processReceiveVideoData filters them and
 * queues them in the render, which gives them back through readyToRenderVideoFrame when their time
 * has come; the decoder then returns the picture to decodeOutput, and that passes it to the
 * delegate. The session is the delegate of both render and decoder, and as the render's reference
 * is an owning one, handleEnterBackground has to cut it before the session can be freed. A running
 * metrix marks a session whose decoder may be fed, and one flag per session keeps the decoder
 * count true.
 */
#include <ravor/video/qrvvideosessionin.h>
#include <vuder/clock.h>
#include <vuder/deviceinfo.h>

#include "callquality/qrvcallquality.h"
#include "utils/chance.h"
#include "utils/logformat.h"
#include "video/lmcodecmetrix.h"
#include "video/qrvvideorender.h"
#include "video/videodecodercount.h"

std::atomic<int> gVideoDecoderCount{0};

namespace {

constexpr int64_t kFirstPacingStepMs = 1;
/// A stream that has been silent for longer gives up its codec when nobody watches it.
constexpr uint64_t kSilentStreamMs = 1000;
/// The time the decoder is given to close before it gets frames again.
constexpr uint64_t kDecoderResetMs = 60;
constexpr int kDecodersLoggedInFull = 10;

}  // namespace

std::shared_ptr<QRVVideoSessionIn> QRVVideoSessionIn::initWithFrom(uint64_t uid,
                                                                   std::shared_ptr<QRVVideoDecoder> decoder,
                                                                   std::shared_ptr<QRVAudioEngine> audioEngine,
                                                                   std::shared_ptr<QRVCallQuality> callQuality) {
    std::shared_ptr<QRVVideoSessionIn> session(new QRVVideoSessionIn(uid, std::move(decoder)));
    // Held weakly because the session owns the metrix, and a strong capture would tie the two
    // together for good.
    session->metrix->measureCallback = [weak = session->weak_from_this()](MetrixSameTickBase*) {
        if (const auto self = weak.lock()) self->reportInterval();
    };
    session->decoder->uid = uid;
    session->decoder->delegate = session;
    session->render = std::make_shared<QRVVideoRender>(session, session->uid, std::move(audioEngine));
    session->render->callQuality = callQuality;
    session->callQuality = std::move(callQuality);
    // Starts the render's chain, once per session. The task owns the session until that first step
    // has run.
    QRVDispatch::sharedInst()->scheduleOnQueue(
        session->render->renderQueue, [session] { session->render->renderSchedule(); }, kFirstPacingStepMs);
    return session;
}

QRVVideoSessionIn::QRVVideoSessionIn(uint64_t uid, std::shared_ptr<QRVVideoDecoder> decoder)
    : uid(static_cast<int64_t>(uid)), decoder(std::move(decoder)), metrix(std::make_shared<LMCodecMetrix>()) {}

QRVVideoSessionIn::~QRVVideoSessionIn() {
    countAsIdle();  // A frame may have come after the shutdown.
    reportHistory();
}

void QRVVideoSessionIn::processReceiveVideoData(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx,
                                                uint16_t seqid, uint64_t from) {
    if (static_cast<int64_t>(from) != uid) {
        QRV_TRACE("incorrect from:%lld", lld(static_cast<int64_t>(from)));
        return;
    }
    // The difference is taken as unsigned, so when the clock is set back it becomes huge and the
    // frame is let in. At 40 ms after a reset the frame is dropped, at 60 it passes.
    if (static_cast<uint64_t>(currentTimeMs() - invalidDecoderTime) < kDecoderResetMs) {
        QRV_TRACE("drop incoming frame when we invalid decoder for user %lld", lld(uid));
        return;
    }

    // A reset stops the metrix, and without this start readyToRenderVideoFrame would throw away
    // the frames queued here.
    metrix->start();
    countAsDecoding();
    metrix->bitRate.addValue(static_cast<int>(data.size()));
    render->pushFrame(std::make_shared<QRVRenderFrame>(QRVRenderFrame{std::move(data), std::move(ctx), seqid}));
    lastReceiveTime = serverTimeMs();
}

void QRVVideoSessionIn::readyToRenderVideoFrame(std::shared_ptr<QRVRenderFrame> frame) {
    if (metrix->isStopped()) {
        QRV_TRACE("decoder metrix is stopped for uid %lld, drop frame.", lld(uid));
        return;
    }
    metrix->inFrameRate.addValue(1);
    decoder->decode(frame->data, frame->context);
}

bool QRVVideoSessionIn::isLastFrameDecoded() const {
    return decoder->isLastFrameDecoded();
}

void QRVVideoSessionIn::reportSkipFrameNumber(int count) {
    metrix->skipFrameRate.addValue(count);
}

void QRVVideoSessionIn::renderNeedsIFrame() {
    if (const auto engine = delegate.load()) engine->askForIFrame(uid);
}

void QRVVideoSessionIn::decodeOutput(std::shared_ptr<LMVideoImageBuffer> image,
                                     std::shared_ptr<QRVVideoFrameContext> ctx) {
    // Counted before the flag is looked at: a frame decoded just for later ones to refer to adds
    // to the output rate but not to the rendered one.
    metrix->outFrameRate.addValue(1);
    if (ctx && ctx->flagNotRenderToScreen()) return;

    const LMVideoSize size = image->getImageSize();
    if (const auto engine = delegate.load())
        engine->receiveVideoFrame(std::move(image), std::move(ctx), static_cast<uint64_t>(uid));
    metrix->renderFrameRate.addValue(1);
    if (callQuality) callQuality->reportVideoInSize(uid, size.width, size.height);
}

void QRVVideoSessionIn::onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) {
    videoFormat = std::move(format);
}

void QRVVideoSessionIn::decodeFailedNeedIFrame() {
    if (!render->deleteToIFrame()) renderNeedsIFrame();
}

void QRVVideoSessionIn::invalidDecoder() {
    // Read once, so that the test and the log see the same value while frames may be arriving. 0
    // means that nothing has come since the last reset, or at all.
    const int64_t lastReceive = lastReceiveTime;
    if (lastReceive == 0) {
        if (!metrix->isStopped()) metrix->stop();
    } else if (static_cast<uint64_t>(serverTimeMs() - lastReceive) > kSilentStreamMs) {
        resetDecoder();
    } else {
        QRV_TRACE("debug : received invalid decoder but ignored. lastReceive:%lld, user:%lld", lld(lastReceive),
                  lld(uid));
    }
}

void QRVVideoSessionIn::resetDecoder() {
    metrix->stop();
    metrix->reset();
    decoder->invalidate();
    decoder->stop();
    // A further invalidDecoder call then does not reset again until a frame has arrived.
    lastReceiveTime = 0;
    render->lastFrameTimestamp = 0;
    countAsIdle();
    QRV_TRACE("decrease decoder cnt for user:%lld by invalid decoder %d. cpu:%f", lld(uid), gVideoDecoderCount.load(),
              QRVDeviceInfo::sharedInst()->cached_total_cpu_usage());
    // Set before the decoder resumes, so that frames are turned away for the next 60 ms.
    invalidDecoderTime = currentTimeMs();
    decoder->resume();
}

int QRVVideoSessionIn::getDecodeLoad() const {
    if (metrix->isStopped() || !decoder->delegate.load()) return -1;
    return video::decodeLoad(render->frameIntervalDurationDiffTime, decoder->lastAvgFrameTimeCost());
}

void QRVVideoSessionIn::handleEnterBackground() {
    // Clearing the delegates may drop the last references to the session, and this one keeps it
    // alive to the end of the method.
    const auto self = shared_from_this();
    decoder->stop();
    if (countAsIdle()) {
        render->lastFrameTimestamp = 0;
        QRV_TRACE("decrease decoder cnt for user:%lld. %d", lld(uid), gVideoDecoderCount.load());
    }
    metrix->stop();
    metrix->reset();
    decoder->delegate = nullptr;
    render->delegate = nullptr;
    QRV_TRACE("VideoSessionIn of %lld use cnt is: %d", lld(uid), static_cast<int>(self.use_count()) - 2);
}

void QRVVideoSessionIn::handleEnterForeground() {
    // Counts on the change from no delegate to one. A foreground call without a background before
    // it finds the delegate set and counts nothing.
    if (!decoder->delegate.exchange(shared_from_this())) countAsDecoding();
    metrix->start();
    decoder->resume();
    // Last, so that the render releases nothing to the session until metrix and decoder are
    // running.
    render->delegate = shared_from_this();
}

void QRVVideoSessionIn::countAsDecoding() {
    // The exchange lets one caller alone change the count, so repeated or simultaneous calls
    // cannot count a session twice.
    if (counted.exchange(true)) return;
    const int count = ++gVideoDecoderCount;
    QRV_TRACE("adding decoder cnt for user:%lld. %d", lld(uid), count);
}

bool QRVVideoSessionIn::countAsIdle() {
    if (!counted.exchange(false)) return false;
    --gVideoDecoderCount;
    return true;
}

void QRVVideoSessionIn::reportInterval() const {
    const int skipped = metrix->skipFrameRate.lastValue;
    const int decoded = metrix->outFrameRate.lastValue;

    // However many sessions there are, about ten of them log in each second.
    const int decoders = gVideoDecoderCount;
    const bool sampled = decoders > kDecodersLoggedInFull;
    const auto rarity = static_cast<uint32_t>(decoders / kDecodersLoggedInFull);
    // With 35 decoders the rarity is 35 / 10 = 3, so a session logs about one interval in three.
    // Up to ten decoders, each interval is logged.
    if (!sampled || oneIn(rarity)) {
        QRV_TRACE("%svideo from %lld decode in: %d, out: %d, skip:%d, render:%d, bitrate:%d. size:%s. %s\n",
                  sampled ? ('(' + std::to_string(rarity) + "/1) ").c_str() : "", lld(uid),
                  metrix->inFrameRate.lastValue.load(), decoded, skipped, metrix->renderFrameRate.lastValue.load(),
                  metrix->bitRate.lastValue.load(), video::formatText(videoFormat.load()).c_str(),
                  decoder->detailTimeCost().c_str());
    }
    if (callQuality) callQuality->reportVideoSkipFrameRate(skipped, decoded, uid);
}

void QRVVideoSessionIn::reportHistory() const {
    using video::historyText;
    QRV_TRACE(
        "video from %lld decode history (min,max,avg,median): in : %s; out : %s; render: %s; skip: %s; bitrate: %s;",
        lld(uid), historyText(metrix->inFrameRate).c_str(), historyText(metrix->outFrameRate).c_str(),
        historyText(metrix->renderFrameRate).c_str(), historyText(metrix->skipFrameRate).c_str(),
        historyText(metrix->bitRate).c_str());

    // With no interval measured there is nothing to form figures from, so neither the rates nor
    // the decoding cost are reported.
    if (!callQuality || metrix->outFrameRate.historyCount() == 0 || metrix->bitRate.historyCount() == 0) return;
    callQuality->setVideoInStats(uid, QRVPublicIndicator::of(metrix->outFrameRate.history),
                                 QRVPublicIndicator::of(metrix->bitRate.history, video::kBitsPerReportedKilobit));
    callQuality->setVideoDecodeCostTime(decoder->getCodecCostTimeMetrix(), uid);
}
