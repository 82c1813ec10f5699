// A picture's way into the codec.

#include <vuder/log.h>

#include <limits>

#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/encoderselection.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "ffmpeg_native/ffmpegvideoencoder.h"
#include "utils/logformat.h"
#include "video/pixelformat.h"

namespace {

// encode() compares with `>`, so a picture is still taken while three tasks are unfinished and
// dropped from four on.
constexpr int kMaxWaitingTasks = 3;
// countFailure() also compares with `>`: the sixth counted failure closes the codec.
// checkReceived() does not lower the count when a packet arrives, so the failures need not follow
// each other.
constexpr int kMaxFailures = 5;
/// An input that falls short of the output by no more than this is scaled up to it.
constexpr int kMaxShortfallPixels = 8;

/// The picture's time: its own, else its context's, else now. A context without a time gets this one.
int64_t stampPicture(const LMVideoImageBuffer& image, QRVVideoFrameContext* ctx) {
    // The remainder keeps the value below the int64_t maximum, so the cast cannot overflow. A time
    // that is a multiple of that maximum becomes 0 and is then treated as missing.
    auto ptsMs = static_cast<int64_t>(image.getTs() % std::numeric_limits<int64_t>::max());
    if (ptsMs == 0) ptsMs = ctx && ctx->captureTimeMs > 0 ? ctx->captureTimeMs : currentTimeMs();
    if (ctx && ctx->captureTimeMs <= 0) ctx->captureTimeMs = ptsMs;
    return ptsMs;
}

/// A reference to `bytes` that holds a copy of `holder` for as long as FFmpeg uses them.
template <typename Holder>
AVBufferRef* borrow(const shared_const_buffer& bytes, const Holder& holder) {
    // The codec may keep the frame after encodeTask() has returned. The heap copy shares ownership
    // of the picture until FFmpeg drops its last reference and calls `release`.
    auto* copy = new Holder(holder);
    const auto release = [](void* held, uint8_t*) { delete static_cast<Holder*>(held); };
    // The read-only flag makes FFmpeg copy the data before it writes to it, so the caller's
    // picture stays unchanged.
    AVBufferRef* buffer = av_buffer_create(bytes.mutableData(), bytes.size(), release, copy, AV_BUFFER_FLAG_READONLY);
    // `release` is not called when the reference could not be created, so the copy has to be
    // deleted here.
    if (!buffer) delete copy;
    return buffer;
}

}  // namespace

// Checks and wraps the picture on the calling thread, then leaves the codec work to encodeTask().
// A picture refused here leaves nothing behind, since its context becomes pending only in that
// task.
void FFmpegVideoEncoderImpl::encode(std::shared_ptr<LMVideoImageBuffer> image,
                                    std::shared_ptr<QRVVideoFrameContext> ctx) {
    QRV_VERBOSE("encoder received a frame");
    if (m_stopped || !image) return;
    // after_encode() has nowhere to hand a packet without a delegate, so encoding would be wasted
    // work.
    if (!m_owner.delegate()) {
        QRV_TRACE("no video encode delegate set. skip encode. uid:%lld. isThumb:%d\n", m_owner.uid(), isThumb());
        return;
    }
    if (image->isDMA()) {
        QRV_WARN("Cannot handle DMA video image buffer in ffmpeg codec.\n");
        return;
    }
    // Each waiting task holds its picture in memory. Dropping new ones here bounds both that
    // memory and the delay when the codec is slower than the source.
    if (const int waiting = m_tasks.unfinished(); waiting > kMaxWaitingTasks) {
        QRV_WARN("Unfinished video encoding task > 3: %d. skip current encode. uid:%lld. isThumb:%d\n", waiting,
                 m_owner.uid(), isThumb());
        return;
    }

    const PictureLayout layout{toAVPixelFormat(image->getPixelFormat()), image->getImageSize()};
    auto* data = const_cast<uint8_t*>(image->getRawBuffer());
    // A null buffer counts as 0 bytes, so the size test below refuses it.
    const size_t size = data ? image->getRawBufferSize() : 0;
    // A count below 1 means that the format and size describe no picture. Without that test a
    // count of 0 would let through even a null buffer, as 0 bytes are not fewer than 0.
    if (const int needed = layout.byteCount(); needed < 1 || size < static_cast<size_t>(needed)) {
        QRV_ERROR("%zu bytes are no picture of %d*%d in fmt:%d. skip encode. uid:%lld\n", size, layout.size.width,
                  layout.size.height, layout.format, m_owner.uid());
        return;
    }
    // A view relies on the image's own memory, which is why Picture carries the image along with
    // the bytes.
    auto bytes =
        image->isHardwareOwnedBuffer() ? shared_const_buffer(data, size) : shared_const_buffer::view(data, size);
    // The task owns the image, bytes and context until it has run. It holds only a plain `this`,
    // so the encoder has to outlive its tasks.
    postTask([this, picture = Picture{std::move(image), std::move(bytes), layout}, ctx = std::move(ctx)] {
        encodeTask(picture, ctx);
    });
}

// Takes one picture through the whole path: adaptToPicture() may close the codec, openEncoder()
// replaces a closed one, realEncode() sends the picture and fetches a packet, and after_encode()
// delivers it. A codec closed for a new format or size is therefore reopened for the very picture
// that caused it.
void FFmpegVideoEncoderImpl::encodeTask(const Picture& picture, const std::shared_ptr<QRVVideoFrameContext>& ctx) {
    adaptToPicture(picture.layout);
    if (!m_open) openEncoder();

    NLock lock(m_codec_lock);
    // Opening may have failed, and the lock was free between the steps above.
    if (!m_codec_ctx) return;
    // While an I-frame is awaited, a new request is cleared rather than added. after_encode() goes
    // on counting anyway, because the wait count is above 0.
    if (m_wait_iframe_cnt > 0 && m_force_iframe.exchange(false)) {
        QRV_TRACE("encoder of %lld thumb:%d is in waiting iframe state. %d. skip current force iframe.", m_owner.uid(),
                  isThumb(), m_wait_iframe_cnt);
    }
    // markAsIFrame() clears the member, but after_encode() still needs to know that this picture
    // was forced, hence the local copy.
    const bool isForceIFrame = m_force_iframe;
    const int64_t ptsMs = stampPicture(*picture.image, ctx.get());
    // Pushed before sending and kept when no packet comes out, because the codec may return this
    // picture's packet during a later task. The time is the key that after_encode() looks it up
    // by.
    if (ctx) m_pending_ctxs.push(ptsMs, ctx);

    const bool received = realEncode(picture, ptsMs, isForceIFrame);
    // Needed on failure paths too. The frame object still exists if realEncode() closed the codec,
    // since invalidEncoder() leaves it in place.
    av_frame_unref(m_encode_frame.get());
    if (!received) av_packet_unref(m_encode_pkt.get());
    // after_encode() takes the lock itself and releases it before calling the delegate. Holding it
    // here as well would keep it locked during that call.
    lock.setUnlock();
    if (received) after_encode(isForceIFrame, ctx);
}

/// Settles the format and size to encode at, and closes a codec that was opened for others.
void FFmpegVideoEncoderImpl::adaptToPicture(const PictureLayout& picture) {
    NLock lock(m_codec_lock);
    if (m_frame_idx == 0) QRV_TRACE("First frame enter encode task");
    retryRefusedRates();

    const AVPixelFormat needed = getFormatMostSuitable(picture.format, m_pix_fmt, m_codec_ctx.get());
    if (m_codec_ctx) {
        const PictureLayout open = PictureLayout::of(*m_codec_ctx);
        // The open context may have a format other than `m_pix_fmt`; a needed format equal to
        // either keeps the codec. A changed output size closes it even if the pictures stay the
        // same.
        if ((needed != m_pix_fmt && needed != open.format) || open.size != m_output_size.load()) {
            QRV_TRACE(
                "input video stream differ. need re-create encoder. need fmt:%d, curr:%d, img:%d. need video "
                "size:%d*%d, last output:%d*%d\n",
                needed, m_pix_fmt, picture.format, picture.size.width, picture.size.height, open.size.width,
                open.size.height);
            invalidEncoder();
        }
    } else if (m_output_size.load().width == 0) {
        storeOutputSize(picture.size);
    }

    // Closing the codec above cleared `m_input_size`, so the output size is fitted again in that
    // case too.
    if (picture.size != m_input_size) adaptToInputSize(picture.size);
    if (m_codec_ctx && !create_sws_context(picture.format)) {
        invalidEncoder();
        // invalidEncoder() has just cleared the input size. Left empty, it would be replaced by
        // the output size in createEncodeCont_impl(), which would hide the need for scaling.
        m_input_size = picture.size;
    }
    // The format changes only while no codec is open, so `m_pix_fmt` keeps telling what the open
    // one was created for.
    if (!m_codec_ctx) m_pix_fmt = needed;
}

// Expects the caller to hold `m_codec_lock`, and ends with an output size that the input can fill.
void FFmpegVideoEncoderImpl::adaptToInputSize(LMVideoSize input) {
    if (m_converter) {
        m_converter.reset();
        QRV_TRACE("encoder input size changed from %d*%d to %d*%d. free converter first.", m_input_size.width,
                  m_input_size.height, input.width, input.height);
    }

    const LMVideoSize current = m_output_size;
    LMVideoSize output = fitOutputSize(input, current);
    if (output != current) {
        QRV_WARN("encode video size from %d*%d to %d*%d. Force re-create encoder", current.width, current.height,
                 output.width, output.height);
    }
    // With an output of 1280*720, an input of 1272*712 is still scaled up, while 1271*720 is 9
    // pixels short and becomes the output size itself.
    if (input.width < output.width - kMaxShortfallPixels || input.height < output.height - kMaxShortfallPixels) {
        QRV_WARN("input video size %d*%d less than output size: %d*%d. Force re-create encoder", input.width,
                 input.height, output.width, output.height);
        output = input;
    }
    if (output != current) {
        invalidEncoder();
        storeOutputSize(output);
    }
    // Has to follow invalidEncoder(), which clears this field.
    m_input_size = input;
}

/// True when a packet came out, which is left in `m_encode_pkt`.
bool FFmpegVideoEncoderImpl::realEncode(const Picture& picture, int64_t ptsMs, bool isForceIFrame) {
    if (oneIn(5)) show_encoder_config_hw(m_codec_ctx.get(), m_encoder_type);

    StageClock clock;
    // Only an equal format and size allow the codec to read the picture's own memory; otherwise it
    // is converted into another buffer.
    const bool matches = picture.layout == PictureLayout::of(*m_codec_ctx);
    if (!(matches ? lendPicture(picture) : convertPicture(picture))) return false;
    const int fillMs = clock.lap();

    // Must come before sendFrame(), which derives the key frame flag from the picture type.
    if (isForceIFrame) markAsIFrame();
    // sendFrame() may have closed the codec, so nothing below may touch the context after a
    // failure.
    if (!sendFrame(ptsMs)) return false;
    const int sendMs = clock.lap();

    const int ret = avcodec_receive_packet(m_codec_ctx.get(), m_encode_pkt.get());
    const int recvMs = clock.lap();
    QRV_TRACE("once encode time: conv:%lld,send:%lld,recv:%lld,total:%lld\n", lld(fillMs), lld(sendMs), lld(recvMs),
              lld(clock.total()));
    (matches ? m_cost_metrix->copy : m_cost_metrix->conv).addCostTime(fillMs);
    m_cost_metrix->send.addCostTime(sendMs);
    m_cost_metrix->recv.addCostTime(recvMs);
    m_cost_metrix->total.addCostTime(clock.total());
    // Comes after the costs are recorded, because it may close the codec and with it stop the cost
    // record.
    return checkReceived(ret);
}

// Points the frame at the picture's memory without copying. This holds only for a picture whose
// layout equals the codec's.
bool FFmpegVideoEncoderImpl::lendPicture(const Picture& picture) {
    AVFrame& frame = *m_encode_frame;
    if (const int ret = picture.layout.fill(frame, picture.bytes.data()); ret < 1) {
        QRV_ERROR("Could not av_image_fill_arrays. ret:%d\n", ret);
        return false;
    }
    // FFmpeg copies a frame that does not count its references.
    frame.buf[0] = borrow(picture.bytes, picture);
    if (!frame.buf[0]) {
        QRV_ERROR("Could not allocate video data buffers m_encode_frame.ret:%d\n", AVERROR(ENOMEM));
        return false;
    }
    QRV_VERBOSE("encoding frame fmt:%d, size:%d*%d, bufsize:%d,fmt2:%d,size2:%d*%d\n", frame.format, frame.width,
                frame.height, static_cast<int>(picture.bytes.size()), m_codec_ctx->pix_fmt, m_codec_ctx->width,
                m_codec_ctx->height);
    return true;
}

bool FFmpegVideoEncoderImpl::convertPicture(const Picture& picture) {
    // create_sws_context() also succeeds when no converter is needed, and it works from
    // `m_input_size` rather than from this picture. Hence the separate tests for a missing
    // converter and for one made for another layout.
    if (!create_sws_context(picture.layout.format) || !m_converter || m_converter->from() != picture.layout) {
        QRV_ERROR("cannot handle src img format:%d. need:%d when convert context is NULL.\n", picture.layout.format,
                  m_pix_fmt);
        return false;
    }
    // This frame only describes the source memory and holds no reference to it, so freeing it
    // leaves the picture's bytes alone.
    const FFmpegPtr<AVFrame> input(av_frame_alloc());
    AVFrame& output = *m_encode_frame;
    if (const int ret = input ? picture.layout.fill(*input, picture.bytes.data()) : AVERROR(ENOMEM); ret < 1) {
        QRV_ERROR("Could not av_image_fill_arrays i . ret:%d\n", ret);
        return false;
    }
    if (const int ret = m_converter->attachBuffer(output); ret < 1) {
        QRV_ERROR("Could not av_image_fill_arrays o. ret:%d\n", ret);
        return false;
    }
    if (const int ret = m_converter->scale(*input, output); ret < 1) {
        QRV_ERROR("error sws_scale:%d. input data: %p, line:%p, output data:%p, line:%p\n", ret, input->data,
                  input->linesize, output.data, output.linesize);
        return false;
    }
    return true;
}

void FFmpegVideoEncoderImpl::markAsIFrame() {
    // Requests made since encodeTask() read the flag are covered by this same picture.
    m_force_iframe = false;
    if (m_frame_idx == 0) return;  // The codec's first frame is one anyway.

    const bool forced = force_encode_iframe_hw(m_codec_ctx.get(), m_encode_frame.get(), m_encoder_type);
    QRV_TRACE(
        "force_encode_iframe_hw %s result: %d, size: %dx%d, gop size: %d, frame rate: %d，bitrate: %lld, max bitrate: "
        "%lld",
        streamName(), forced, m_encode_frame->width, m_encode_frame->height, m_codec_ctx->gop_size, m_frame_rate.load(),
        lld(m_codec_ctx->bit_rate), lld(m_codec_ctx->rc_max_rate));
}

bool FFmpegVideoEncoderImpl::sendFrame(int64_t ptsMs) {
    // Turns milliseconds into codec ticks: with a time base of 1/90000, 40 ms become 3600.
    // after_encode() reverses this to find the context.
    m_encode_frame->pts = av_rescale_q_rnd(ptsMs, {1, 1000}, m_codec_ctx->time_base, AV_ROUND_NEAR_INF);
    m_encode_frame->pkt_dts = m_encode_frame->pts;
    // av_frame_unref() in encodeTask() resets the picture type, so a forced I-frame does not carry
    // over to the next picture.
    m_encode_frame->key_frame = m_encode_frame->pict_type == AV_PICTURE_TYPE_I;

    const int ret = avcodec_send_frame(m_codec_ctx.get(), m_encode_frame.get());
    // A codec that reports its end takes no more frames, so waiting or counting failures would not
    // help.
    if (ret == AVERROR_EOF) {
        QRV_ERROR("EOF return as sending the m_encode_frame to the encoder. uid:%lld. WILL reset encoder.",
                  m_owner.uid());
        invalidEncoder();
    } else if (ret < 0 && ret != AVERROR(EAGAIN)) {
        QRV_ERROR("Error sending the m_encode_frame to the encoder. ret:%d, uid:%lld. %s\n", ret, m_owner.uid(),
                  ffmpegErrorText(ret).c_str());
        countFailure(ret);
    }
    return ret >= 0;
}

bool FFmpegVideoEncoderImpl::checkReceived(int ret) {
    // Not a failure: the codec has kept the picture, and its context stays pending until the
    // packet comes.
    if (ret == AVERROR(EAGAIN)) {
        QRV_TRACE("waiting more input before output\n");
    } else if (ret == AVERROR_EOF) {
        QRV_ERROR("EOF return as receiving the m_encode_pkt from the encoder. uid:%lld. WILL reset encoder.",
                  m_owner.uid());
        invalidEncoder();
    } else if (!hasPacket(ret)) {
        countFailure(ret);
    } else {
        // Counts packets rather than pictures. It is 0 until the codec has produced one and
        // already 1 when after_encode() handles the first.
        ++m_frame_idx;
        return true;
    }
    return false;
}

// An empty packet is an error even if FFmpeg reported success; checkReceived() then counts it in
// full.
bool FFmpegVideoEncoderImpl::hasPacket(int ret) const {
    if (ret >= 0 && m_encode_pkt->size > 0) return true;
    QRV_ERROR("Error encoding video frame. ret:%d. %s. size:%d\n", ret, ffmpegErrorText(ret).c_str(),
              m_encode_pkt->size);
    return false;
}

void FFmpegVideoEncoderImpl::countFailure(int error) {
    // These two may well pass, so they count half.
    const bool transient = error == AVERROR(EINVAL) || error == AVERROR(ENOMEM);
    if (!transient || oneIn(2)) ++m_fail_cnt;
    if (m_fail_cnt > kMaxFailures) {
        QRV_TRACE("too many encoder failure, invalid encoder. %lld\n", m_owner.uid());
        // This also sets the failure count back to 0, so the next codec gets the full allowance.
        invalidEncoder();
    }
}
