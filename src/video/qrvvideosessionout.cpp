// The sending session: its settings, and the path of a picture and of an encoded frame.

#include <ravor/audio/qrvaudioengine.h>
#include <ravor/video/qrvvideosessionout.h>
#include <vuder/log.h>
#include <vuder/nlock.h>
#include <vuder/random.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "callquality/qrvcallquality.h"
#include "video/lmcodecmetrix.h"
#include "video/ratecontrol.h"
#include "video/videosize.h"

namespace {

// The sequence starts at 0 to 999, and since it is raised before sending, the first frame carries
// 1 to 1000.
constexpr uint32_t kFirstFrameSeqRange = 1000;
/// For a thumbnail, and for an encoder that is short of time.
constexpr int kReducedFrameRate = 15;
/// Changes of a twentieth or less are not worth reconfiguring an encoder for.
constexpr int kBitrateToleranceDivisor = 20;
/// How far back the frames of a replaced encoder can lie. Anything older means that the clock was set.
constexpr int64_t kLongestEncoderDelayMs = 5000;

// With 5 or fewer frames in, the answer is false. With 10 in, 4 out is behind and 5 is not.
bool encoderFallsBehind(const LMCodecMetrix& metrix) {
    const int in = metrix.inFrameRate.lastValue;
    return in > 5 && metrix.outFrameRate.lastValue < in / 2;
}

}  // namespace

std::shared_ptr<QRVVideoSessionOut> QRVVideoSessionOut::init(QRVVideoEncoderImplFactory factory) {
    std::shared_ptr<QRVVideoSessionOut> session(new QRVVideoSessionOut(factory));
    session->metrix->measureCallback = [weak = session->weak_from_this()](MetrixSameTickBase*) {
        if (const auto self = weak.lock()) self->reportInterval();
    };
    session->encoder.load()->delegate = session;
    return session;
}

// encoderImplFactory has to be declared before encoder, because members are set in the order of
// declaration and createEncoder reads it.
QRVVideoSessionOut::QRVVideoSessionOut(QRVVideoEncoderImplFactory factory)
    : encoderImplFactory(factory),
      metrix(std::make_shared<LMCodecMetrix>()),
      encoder(createEncoder()),
      frameSeq(static_cast<uint16_t>(randomDraw() % kFirstFrameSeqRange)) {}

QRVVideoSessionOut::~QRVVideoSessionOut() {
    reportHistory();
}

void QRVVideoSessionOut::processNewVideoCaptureData(std::shared_ptr<LMVideoImageBuffer> image,
                                                    std::shared_ptr<QRVVideoFrameContext> ctx) {
    metrix->captureFrameRate.addValue(1);
    // Comes first because isTurnToEncode divides by the rate chosen here.
    const bool hasSuggestion = chooseFrameRate();
    if (!isTurnToEncode()) return;

    if (hasSuggestion) followSuggestedBitrate();
    // Ties the picture to the sound being recorded; the receiving render compares this number with
    // the sound it plays.
    if (const auto audio = audioEngine.load())
        ctx->audioSeqid = static_cast<uint16_t>(audio->getCurrentRecordingSeqid());
    metrix->inFrameRate.addValue(1);
    if (image) adjustOutputSize(*image);
    encoder.load()->encode(std::move(image), std::move(ctx));
}

/// False when the transport's suggestion was of no use.
bool QRVVideoSessionOut::chooseFrameRate() {
    const bool hasSuggestion = suggestedBitrate > 0;
    if (hasSuggestion) {
        const auto rung =
            video::frameRateLadder(suggestedBitrate, callType == static_cast<int>(QRVCallMode::Multiparty));
        // Written back, so until the transport suggests anew, the next picture starts from the
        // rung's bitrate.
        suggestedBitrate = rung.bitrate;
        targetFrameRate = rung.frameRate;
    } else {
        QRV_TRACE("incorrect suggestedBitrate %d <= 0", suggestedBitrate);
    }

    // Both caps come after the ladder, so its choice cannot undo them.
    targetFrameRate = video::capForRepairJump(targetFrameRate, repairRateJump);
    if (isThumb || halfSizeHint || encoderFallsBehind(*metrix))
        targetFrameRate = std::min(targetFrameRate, kReducedFrameRate);
    return hasSuggestion;
}

bool QRVVideoSessionOut::isTurnToEncode() {
    // An encoder holds its first pictures back, so it gets every one until something comes out.
    const bool awaitsOutput = metrix->bitRate.lastValue <= 0 && metrix->bitRate.pendingSum() <= 0;
    // At 30 camera frames and a target of 15 the quotient is 2, so every second picture is
    // encoded; a target of 20 gives 1 and takes each one. The target must not be 0. The counter
    // rises with each picture, even while output is awaited.
    if (++frameCounter < cameraFrameRate / targetFrameRate && !awaitsOutput) return false;
    frameCounter = 0;
    return true;
}

void QRVVideoSessionOut::followSuggestedBitrate() {
    const int64_t wanted = suggestedBitsPerSecond();
    const int64_t current = getAverageBitrate();
    // Around 1,000,000 a wish for 1,050,000 is ignored and one for 1,060,000 is set. While the
    // current rate is 0, the tolerance is 0 too.
    if (std::abs(wanted - current) <= current / kBitrateToleranceDivisor) return;
    encoder.load()->setActualFilteredInFrameRateHint(static_cast<uint32_t>(targetFrameRate));
    setAverageBitrate(static_cast<unsigned int>(wanted));
}

void QRVVideoSessionOut::adjustOutputSize(LMVideoImageBuffer& image) {
    std::lock_guard lock(adjusterLock);
    if (!outputSizeAdjuster) return;

    // Taken before the calculation, to tell a change and to put the old size back if the switch
    // cannot start.
    const LMVideoSize last = outputSizeAdjuster->getCurrSize();
    const LMVideoSize in = image.getImageSize();
    if (isThumb && !halfSizeHint) outputSizeAdjuster->setHalfSize(video::area(in) >= video::area(video::k720p));
    LMVideoSize out = outputSizeAdjuster->calculateCurrSize(in.width, in.height, suggestedBitsPerSecond(),
                                                            cameraFrameRate, targetFrameRate);
    if (out == last) return;

    if (!isSwitchingOutputSizeTo(out) && !startSwitchOutputSizeTo(last, out, image.getPixelFormat())) {
        // The adjuster then asks again with the next picture.
        outputSizeAdjuster->setCurrSize(last.width, last.height);
        out = last;
    }
    // Tells the size being switched to, or the old one when the switch did not start.
    if (callQuality) callQuality->reportVideoOutputSize(out.width, out.height, isThumb != 0);
}

void QRVVideoSessionOut::encodeOutput(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx,
                                      int64_t /*pts*/, int64_t /*dts*/) {
    // Numbering and sending share one lock, so that frames from an old and a new encoder leave in
    // the order of their numbers.
    std::lock_guard lock(outputLock);

    // A frame that the replaced encoder had under way would follow its successor's I-frame and spoil the picture.
    const int64_t ageAtHandOver = ctx ? handOverCaptureTimeMs - ctx->captureTimeMs : 0;
    // With the hand-over at 10000, a frame captured at 9900 is dropped, while one from 10000 or
    // later is sent. One from 4000 is 6000 ms old and passes too, and so does a frame without a
    // context.
    if (ageAtHandOver > 0 && ageAtHandOver < kLongestEncoderDelayMs) return;

    metrix->outFrameRate.addValue(1);
    metrix->bitRate.addValue(static_cast<int>(data.size()));
    // Raised after the drop above, so a dropped frame leaves no gap in the numbers.
    ++frameSeq;
    if (const auto receiver = delegate.load())
        receiver->outputVideoData(std::move(data), std::move(ctx), static_cast<short>(frameSeq), isThumb);
}

void QRVVideoSessionOut::onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) {
    lastVideoFormat = std::move(format);
}

void QRVVideoSessionOut::handleEnterBackground() {
    // A temporary delegate takes the replaced encoder with it, which must not be waited for under the lock.
    std::shared_ptr<QRVVideoEncoderDelegate> detached;
    NLock lock(switchLock);
    const Encoder current = encoder.load();
    current->handleEnterBackground();
    metrix->stop();
    metrix->reset();
    detached = current->delegate.exchange(nullptr);
    lock.setUnlock();

    detached.reset();
    QRV_TRACE("VideoSessionOut use cnt is: %d", static_cast<int>(shared_from_this().use_count()) - 2);
}

void QRVVideoSessionOut::handleEnterForeground() {
    // Declared before the lock and therefore destroyed after it, so an encoder that the old
    // delegate owned is not waited for with the lock held.
    std::shared_ptr<QRVVideoEncoderDelegate> detached;
    NLock lock(switchLock);
    const Encoder current = encoder.load();
    metrix->start();
    // The delegate is back before the encoder restarts, so its first output has a receiver.
    detached = current->delegate.exchange(shared_from_this());
    current->handleEnterForeground();
}

void QRVVideoSessionOut::prepareEncoder(LMPixelFormat format, const LMVideoSize& size) {
    // The adjuster would not notice an encoder that reopened at the camera's size, and never bring it down again.
    std::lock_guard lock(adjusterLock);
    const LMVideoSize chosen = outputSizeAdjuster ? outputSizeAdjuster->getCurrSize() : LMVideoSize();
    encoder.load()->prepareEncodeContext(format, video::area(chosen) > 0 ? chosen : size);
}

float QRVVideoSessionOut::bitrateOverflowRate() const {
    const int measured = metrix->bitRate.lastValue;
    return measured <= 0 ? -1.0f : static_cast<float>(static_cast<double>(measured) / getAverageBitrate());
}

QRVVideoSessionOut::Encoder QRVVideoSessionOut::createEncoder() const {
    return encoderImplFactory ? QRVVideoEncoder::init(encoderImplFactory) : QRVVideoEncoder::init();
}

int QRVVideoSessionOut::suggestedBitsPerSecond() const {
    constexpr int kMostKilobits = std::numeric_limits<int>::max() / 1000;
    // Kilobits to bits: 800 gives 800000. Negative values become 0, and the upper limit of 2147483
    // keeps the product within an int.
    return std::clamp(suggestedBitrate, 0, kMostKilobits) * 1000;
}

// The user id is kept in the encoder, so an encoder that takes over needs it set as well.
int64_t QRVVideoSessionOut::uid() const {
    return static_cast<int64_t>(encoder.load()->uid.load());
}

void QRVVideoSessionOut::setUid(uint64_t uid) {
    // Loaded once, so both values go to the same encoder even if it is replaced meanwhile.
    const Encoder current = encoder.load();
    current->uid = uid;
    current->isThumb = isThumb != 0;
}

void QRVVideoSessionOut::SetAudioEngine(std::shared_ptr<QRVAudioEngine> engine) {
    audioEngine = std::move(engine);
}

void QRVVideoSessionOut::setOutputSizeAdjuster(std::shared_ptr<QRVVideoEncodeOutputSizeAdjuster> adjuster) {
    // Waits while a picture is being sized, so the adjuster does not change in the middle of that
    // work.
    std::lock_guard lock(adjusterLock);
    outputSizeAdjuster = std::move(adjuster);
}

// In bits per second, unlike suggestedBitrate, which is in kilobits.
void QRVVideoSessionOut::setAverageBitrate(unsigned int bitsPerSecond) {
    encoder.load()->setAverageBitRate(bitsPerSecond);
}

unsigned int QRVVideoSessionOut::getAverageBitrate() const {
    return encoder.load()->getAverageBitRate();
}

bool QRVVideoSessionOut::setMaxBitRate(unsigned int bitsPerSecond) {
    return encoder.load()->setMaxBitRate(bitsPerSecond);
}

void QRVVideoSessionOut::setFramerate(unsigned int framesPerSecond) {
    // The camera's rate, which isTurnToEncode divides by the target; the target itself is chosen
    // picture by picture.
    cameraFrameRate = static_cast<int>(framesPerSecond);
    encoder.load()->setExpectedFrameRate(framesPerSecond);
}

// The category and the content type are kept by the encoder in use and not by the session.
bool QRVVideoSessionOut::setVideoCodecCategory(VideoCodecCategory category) {
    return encoder.load()->setVideoCodecCategory(category);
}

VideoCodecCategory QRVVideoSessionOut::getVideoCodecCategory() const {
    return encoder.load()->getVideoCodecCategory();
}

bool QRVVideoSessionOut::setVideoContentType(VideoContentType type) {
    return encoder.load()->setVideoContentType(type);
}

VideoContentType QRVVideoSessionOut::getVideoContentType() const {
    return encoder.load()->getVideoContentType();
}

void QRVVideoSessionOut::forceIFrame() {
    encoder.load()->forceIFrame();
}
