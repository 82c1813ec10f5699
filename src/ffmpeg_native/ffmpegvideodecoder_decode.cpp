// A frame's way through the codec, and what happens when it fails there.

#include <vuder/log.h>

#include "debugconfig.h"
#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/ffmpegvideodecoder.h"

namespace {

constexpr int kMaxSendFailures = 5;
constexpr int kMaxReceiveFailures = 10;
/// A first frame may fail because of the codec, but after a few fresh ones it is the frame.
constexpr int kMaxRecreations = 3;

}  // namespace

void FFmpegVideoDecoderImpl::Frame::makeWritable() {
    if (!std::exchange(copied, true)) data = shared_const_buffer(data.span());
}

void FFmpegVideoDecoderImpl::decodeTask(Frame frame) {
    dump(frame.data);
    if (!openFor(frame)) return;

    if (m_csd_info.isIOS) {
        frame.makeWritable();
        const size_t done = frame.ctx->isIFrame() ? m_csd_info.csd0.size() : 0;
        NALUnitUtil::lengthPrefixToStartCode(frame.data, static_cast<uint32_t>(done));
        frame.ctx->converted = true;
    }
    realDecode(frame);
}

void FFmpegVideoDecoderImpl::dump(const shared_const_buffer& data) {
    if (!DebugConfig::getInstance()->getBool("DebugDecoderFile")) return;
    if (!m_output_file.is_open()) {
        m_output_file.open(sdkWorkDirectory() + std::to_string(m_owner.uid()) + ".dec", std::ios::binary);
    }
    m_output_file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

/// True when a picture came of the frame.
bool FFmpegVideoDecoderImpl::realDecode(Frame& frame) {
    if (frame.data.empty()) return false;
    StageClock clock;
    const bool firstPicture = m_layout.format == AV_PIX_FMT_NONE || m_layout.size.height == 0;

    if (const int ret = sendPacket(frame.data); ret < 0) return handleSendError(ret, frame, firstPicture);
    const int sendMs = clock.lap();
    if (const int ret = m_calls.receiveFrame(m_codec_ctx.get(), m_decoded_frame.get()); ret < 0) {
        return handleReceiveError(ret, frame, firstPicture);
    }
    const int recvMs = clock.lap();

    // A sender can change size and format in any frame, whether or not it marks that as an I-frame.
    if (const auto layout = PictureLayout::of(*m_decoded_frame); firstPicture || layout != m_layout) {
        if (!adoptLayout(layout)) return false;
        QRV_TRACE(
            "created video decoder %s for pixel format %d (out:%d) in size:%d*%d. uid:%lld. isIOS:%d. First frame "
            "size:%d\n",
            m_codec->name, layout.format, outputFormat(), layout.size.width, layout.size.height, m_owner.uid(),
            m_csd_info.isIOS, static_cast<int>(frame.data.size()));
        announceFormat();
    }
    const int formatMs = clock.lap();
    m_last_output_ms = steadyTimeMs();

    auto picture = makePicture();
    const bool gotPicture = picture != nullptr;
    if (!gotPicture && !hw_decoder) return false;
    const int pictureMs = clock.lap();
    // A host that has stopped the decoder may be taking down what it maps surfaces with.
    if (gotPicture && !(hw_decoder && m_stopped)) {
        if (const auto delegate = m_owner.delegate()) delegate->decodeOutput(std::move(picture), frame.ctx);
    }

    LMCodecCostTimeMetrix& costs = *m_cost_metrix;
    costs.callback.addCostTime(formatMs + clock.lap());
    costs.send.addCostTime(sendMs);
    costs.recv.addCostTime(recvMs);
    (m_converter ? costs.conv : costs.copy).addCostTime(pictureMs);
    costs.total.addCostTime(clock.total());
    return !hw_decoder || judgeHwOutput(frame, firstPicture, gotPicture);
}

int FFmpegVideoDecoderImpl::sendPacket(const shared_const_buffer& data) {
    const FFmpegPtr<AVPacket> packet(av_packet_alloc());
    if (!packet) return AVERROR(ENOMEM);
    // The packet has no buffer of its own, so FFmpeg makes the padded copy that its bit readers need.
    packet->data = data.mutableData();
    packet->size = static_cast<int>(data.size());
    return m_calls.sendPacket(m_codec_ctx.get(), packet.get());
}

bool FFmpegVideoDecoderImpl::handleSendError(int error, Frame& frame, bool firstPicture) {
    QRV_WARN("Error submitting the video packet to the decoder. ret:%d. uid:%lld. %s\n", error, m_owner.uid(),
             ffmpegErrorText(error).c_str());
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return false;

    // These two may well pass, so they count half.
    const bool transient = error == AVERROR(EINVAL) || error == AVERROR(ENOMEM);
    if (!transient || oneIn(2)) ++m_fail_cnt;
    if (!transient && firstPicture) {
        if (error == AVERROR_UNKNOWN) QRV_ERROR("Need handle unknown error when we submit frame to video decoder.");
        return retryOnNewCodec(frame, 5);
    }
    if (m_fail_cnt > kMaxSendFailures) giveUpAndAskForIFrame();
    return false;
}

bool FFmpegVideoDecoderImpl::handleReceiveError(int error, Frame& frame, bool firstPicture) {
    QRV_WARN("Error during video decoding. ret:%d, uid:%lld. %s\n", error, m_owner.uid(),
             ffmpegErrorText(error).c_str());
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF || error == AVERROR_INPUT_CHANGED) return false;

    const bool transient = error == AVERROR(EINVAL);
    if (!transient || oneIn(2)) ++m_fail_cnt;
    if (!transient && firstPicture) return retryOnNewCodec(frame, 3);
    if (m_fail_cnt > kMaxReceiveFailures) {
        QRV_TRACE("too many decode failure, invalid decoder. %lld\n", m_owner.uid());
        closeDecoder(Close::ForGood);
    }
    return false;
}

/// For a frame that failed on a codec that has not given a picture yet. The new codec is allowed one more failure,
/// except once in `strictOneIn` times.
bool FFmpegVideoDecoderImpl::retryOnNewCodec(Frame& frame, uint32_t strictOneIn) {
    const bool triedEnough = ++frame.recreations > kMaxRecreations;
    if (triedEnough && !hw_decoder) {
        giveUpAndAskForIFrame();
        return false;
    }
    // The hardware may be to blame, but so may the frame. Only software has the last word on that.
    if (hw_decoder && (triedEnough || oneIn(3))) ++m_hw_try_idx;
    closeDecoder(Close::ToRebuild);
    if (!oneIn(strictOneIn)) --m_fail_cnt;
    return re_create_and_decode(frame);
}

bool FFmpegVideoDecoderImpl::re_create_and_decode(Frame& frame) {
    createDecodeCont();
    if (!m_codec_ctx) {
        QRV_ERROR("create decode context failed for uid:%lld\n", m_owner.uid());
        return false;
    }
    isHardwareDecoder(m_codec);  // For its log line.
    QRV_TRACE("created decoder %s for uid:%lld. csd0 size:%d. hw_decoder pt:%p\n", m_codec->name, m_owner.uid(),
              static_cast<int>(m_csd_info.csd0.size()), static_cast<void*>(hw_decoder.get()));
    return realDecode(frame);
}

void FFmpegVideoDecoderImpl::giveUpAndAskForIFrame() {
    QRV_TRACE("too many decode failure, invalid decoder. %lld\n", m_owner.uid());
    closeDecoder(Close::ForGood);
    askForIFrame();
}

void FFmpegVideoDecoderImpl::askForIFrame() {
    if (const auto delegate = m_owner.delegate()) delegate->decodeFailedNeedIFrame();
}
