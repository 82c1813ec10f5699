// A frame's way from the codec to the delegate, the I-frames among them, and what they cost.

#include <vuder/log.h>

#include "ffmpeg_native/amf_helper.h"
#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "ffmpeg_native/ffmpegvideoencoder.h"
#include "utils/logformat.h"

namespace {

constexpr uint64_t kMinIFrameSpacingMs = 1000;

// The span is valid only until the packet is unreferenced.
std::span<const uint8_t> bytesOf(const AVPacket& packet) {
    return {packet.data, static_cast<size_t>(packet.size)};
}

// Reverses the conversion in sendFrame(): 3600 ticks of 1/90000 second give 40 ms.
int64_t toMs(int64_t time, const AVCodecContext& context) {
    return av_rescale_q_rnd(time, context.time_base, {1, 1000}, AV_ROUND_NEAR_INF);
}

}  // namespace

void FFmpegVideoEncoderImpl::forceIFrame() {
    // After an I-frame at 5000 ms, a request at 5999 is dropped, not postponed, and one at 6000 is
    // taken. If the clock was set back, the negative difference turns into a huge unsigned number
    // and the request passes.
    if (static_cast<uint64_t>(currentTimeMs() - m_last_iframe_ms) >= kMinIFrameSpacingMs) m_force_iframe = true;
}

/// Delivers the packet in `m_encode_pkt`. `ctx`, of the picture just sent, serves when none is pending.
void FFmpegVideoEncoderImpl::after_encode(bool isForceIFrame, std::shared_ptr<QRVVideoFrameContext> ctx) {
    NLock lock(m_codec_lock);
    // The lock was free since encodeTask() released it, so the codec may have been closed
    // meanwhile.
    if (!m_codec_ctx) return;
    AVPacket& packet = *m_encode_pkt;
    const int64_t ptsMs = toMs(packet.pts, *m_codec_ctx);
    const int64_t dtsMs = toMs(packet.dts, *m_codec_ctx);
    // A codec may return the packet of an earlier picture, so the context is matched by time
    // rather than taken from the latest one.
    if (auto matched = m_pending_ctxs.popFrameContext(ptsMs)) ctx = std::move(matched);
    if (!ctx) ctx = std::make_shared<QRVVideoFrameContext>();

    const bool isKey = packet.flags & AV_PKT_FLAG_KEY;
    if (isKey) {
        ctx->setFlag(QRVVideoFrameContext::IFrame);
        noteIFrame(isForceIFrame);
    } else if ((isForceIFrame || m_wait_iframe_cnt > 0) && givesUpWaitingForIFrame()) {
        // This packet is not delivered. The next picture opens a new codec, which starts with the
        // I-frame that was asked for.
        av_packet_unref(&packet);
        invalidEncoder();
        return;
    }

    // Used after the packet is released below, so it has to own its bytes.
    shared_const_buffer data =
        isKey && m_encoder_type == EncoderType::AMF
            ? complete_amf_iframe(bytesOf(packet), m_codec->id == AV_CODEC_ID_H264, streamName(), m_csd_info)
            : shared_const_buffer(bytesOf(packet));
    av_packet_unref(&packet);
    // Writes the same bytes that the delegate gets, including what was added to an AMF I-frame.
    if (m_output_file.is_open()) {
        m_output_file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    lock.setUnlock();

    if (const auto delegate = m_owner.delegate()) delegate->encodeOutput(std::move(data), std::move(ctx), ptsMs, dtsMs);
}

void FFmpegVideoEncoderImpl::noteIFrame(bool isForceIFrame) {
    QRV_TRACE(
        "encoder of %lld %s output Iframe. isForceIframe:%d, wait iframe cnt:%d, frame idx:%lld, size:%d, "
        "lastIframe:%lld, size: (%dx%d), bitrate: %lld, max bitrate: %lld",
        m_owner.uid(), streamName(), isForceIFrame, m_wait_iframe_cnt, lld(m_frame_idx), m_encode_pkt->size,
        lld(m_last_iframe_ms), m_codec_ctx->width, m_codec_ctx->height, lld(m_codec_ctx->bit_rate),
        lld(m_codec_ctx->rc_max_rate));
    // Unforced I-frames count as well, so forceIFrame() spaces requests from the latest I-frame of
    // either kind.
    m_last_iframe_ms = currentTimeMs();
    // Ends the wait, so encodeTask() honours new requests again.
    m_wait_iframe_cnt = 0;
}

/// Counts a P-frame that came out while an I-frame is awaited. True when only a new codec will give one.
bool FFmpegVideoEncoderImpl::givesUpWaitingForIFrame() {
    const int limit = get_max_wait_iframe_cnt(m_codec_ctx.get(), m_encoder_type);
    // With a limit of 3, the first three such packets are delivered as usual and the fourth goes
    // on to the decision below. The caller counts the first because it was forced and the later
    // ones because the count is above 0.
    if (++m_wait_iframe_cnt <= limit) return false;

    QRV_WARN(
        "encoder of %lld %s output pframe when we set forceIframe. frame idx:%lld, size:%d, lastIframe:%lld. flag:%d. "
        "wait cnt:%d,max_wait_cnt:%d",
        m_owner.uid(), streamName(), lld(m_frame_idx), m_encode_pkt->size, lld(m_last_iframe_ms), m_encode_pkt->flags,
        m_wait_iframe_cnt, limit);
    // The parsed sizes are only logged and have no part in the decision.
    const NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(shared_const_buffer(bytesOf(*m_encode_pkt)));
    QRV_TRACE("try assume pframe is iframe, parse csd0 as: pps size:%d, sps size:%d", static_cast<int>(info.pps.size()),
              static_cast<int>(info.sps.size()));
    // Past the limit the codec is not always closed at once. The count stays above the limit, so
    // each further P-frame brings another chance, while a first packet that is no I-frame closes
    // the codec immediately.
    return oneIn(4) || m_frame_idx == 1;
}

QRVPublicIndicator FFmpegVideoEncoderImpl::getCodecCostTimeMetrix() {
    return pictureTransferCosts(*m_cost_metrix);
}

// Returns the text that reportCosts() stored last, or an empty one once the record has been
// stopped.
std::string FFmpegVideoEncoderImpl::detailTimeCost() {
    return m_cost_metrix->isStopped() ? std::string() : m_cost_metrix->detail.load();
}

void FFmpegVideoEncoderImpl::reportCosts() {
    LMCodecCostTimeMetrix& costs = *m_cost_metrix;
    // The text is complete before it is assigned, so detailTimeCost() does not see a half-built
    // one.
    costs.detail = "costtime (max,median) : " + intervalCostsIfActive("copy: ", costs.copy) +
                   intervalCostsIfActive("conv: ", costs.conv) + intervalCosts("send : ", costs.send) +
                   intervalCosts("recv: ", costs.recv) + intervalTotalCosts(costs) +
                   intervalCostsIfActive("create: ", costs.create) +
                   " expected avg bitrate: " + std::to_string(m_avg_bitrate) + ". ";
}

void FFmpegVideoEncoderImpl::logCostHistory() const {
    const LMCodecCostTimeMetrix& costs = *m_cost_metrix;
    // realEncode() adds a total for each picture that reached the receive step; without one there
    // is no history worth logging.
    if (costs.total.historyCount() == 0) return;
    const std::string stages = historyCosts("send", costs.send) + historyCosts("recv", costs.recv) +
                               historyCosts("conv", costs.conv) + historyCosts("copy", costs.copy) +
                               historyCosts("total", costs.total) + historyCosts("create", costs.create);
    QRV_TRACE("encoder of user %lld  %s costtime history (min,max,avg,median):%s %p,%p", m_owner.uid(), streamName(),
              stages.c_str(), this, m_owner.address());
}
