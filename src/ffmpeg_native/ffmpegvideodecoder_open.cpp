// Opening the codec that an I-frame asks for, and closing it.

#include <vuder/log.h>

#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/decodelane.h"
#include "ffmpeg_native/ffmpegvideodecoder.h"

namespace {

/// What the highest level of H.264 and of HEVC allows. FFmpeg takes a stream's word for its size, so without a limit a
/// frame of a hundred bytes could claim gigabytes.
constexpr int64_t kMaxPictureArea = 8192 * 4352;

int sizeOf(const shared_const_buffer& buffer) {
    return static_cast<int>(buffer.size());
}

/// Feeds `bytes` to the parser until it has a whole frame.
bool parsesToFrame(AVCodecParserContext& parser, AVCodecContext& probe, std::span<const uint8_t> bytes) {
    // Parsers read past the end of their input.
    std::vector<uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::ranges::copy(bytes, padded.begin());

    for (std::span<const uint8_t> rest(padded.data(), bytes.size()); !rest.empty();) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(&parser, &probe, &frame, &frameSize, rest.data(),
                                          static_cast<int>(rest.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (frameSize > 0) return true;
        if (used <= 0) break;
        rest = rest.subspan(std::min<size_t>(used, rest.size()));
    }
    return false;
}

}  // namespace

/// Makes sure that the right codec is open for the frame. False when it cannot be decoded.
bool FFmpegVideoDecoderImpl::openFor(Frame& frame) {
    if (frame.ctx->isIFrame()) {
        readParameterSets(frame);
        return m_codec_ctx || openCodec(frame);
    }
    if (!m_codec_ctx) {
        QRV_LOG_ONE_IN(5, QRVLog::Warning, "first frame to decode should be iframe. but:%d. uid:%lld\n",
                       frame.ctx->flags, m_owner.uid());
        // The I-frame that this one builds on is lost: it may have come before the engine was ready for it, or while
        // the decoder was being reset. Unasked, the sender would only send the next one when its period is up, which
        // can leave the picture dark for half a minute. The receiving session first looks for an I-frame in its own
        // queue; the requests that it sends on are paced by the transport. A frame without bytes builds on nothing.
        if (!frame.data.empty()) askForIFrame();
    }
    return m_codec_ctx != nullptr;
}

/// Takes an I-frame's parameter sets, and closes a codec that was opened for others.
void FFmpegVideoDecoderImpl::readParameterSets(Frame& frame) {
    if (!NALUnitUtil::isStartCodeKeyFrame(frame.data)) frame.makeWritable();
    NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(frame.data);
    if (m_codec_ctx && info.csd0 != m_csd_info.csd0) {
        QRV_TRACE("video format changed. rebuild decoder. last size:%d, curr size:%d\n", sizeOf(m_csd_info.csd0),
                  sizeOf(info.csd0));
        closeDecoder(Close::ToRebuild);
    }
    QRV_TRACE("current decode %lld csd0 total size:%d, pps size:%d, sps size:%d, vps size:%d, csd0 size:%d",
              m_owner.uid(), sizeOf(frame.data), sizeOf(info.pps), sizeOf(info.sps), sizeOf(info.vps),
              sizeOf(info.csd0));
    if (info.sps.empty() || info.pps.empty()) QRV_ERROR("wrong csd0. see detailed size before.");
    m_csd_info = std::move(info);
}

bool FFmpegVideoDecoderImpl::openCodec(const Frame& frame) {
    findCodec(m_csd_info.is264);
    if (!parseFormatFromFrame(frame.data.span())) {
        QRV_TRACE(
            "cannot get video frame from nalu frame. is264:%d, uid:%lld. It can be SAFELY handled. We will do it "
            "later.\n",
            m_csd_info.is264, m_owner.uid());
    }

    decideOnHardware();
    if (!createAndAnnounceCodec()) return false;

    // Most decoders know their format only with the first picture.
    if (m_layout.format == AV_PIX_FMT_NONE) return true;
    if (!adoptLayout(m_layout)) return false;
    QRV_TRACE("created video decoder %s for pixel format %d (out: %d) in size:%d*%d. uid:%lld\n", m_codec->name,
              m_layout.format, outputFormat(), m_layout.size.width, m_layout.size.height, m_owner.uid());
    announceFormat();
    return true;
}

void FFmpegVideoDecoderImpl::findCodec(bool is264) {
    m_video_codecID = is264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    m_codec = avcodec_find_decoder(m_video_codecID);
    if (!m_codec) QRV_ERROR("Codec not found m_video_codecID : %d\n", m_video_codecID);
}

/// Tries to learn the pictures' layout without decoding.
bool FFmpegVideoDecoderImpl::parseFormatFromFrame(std::span<const uint8_t> bytes) {
    const auto refuse = [](const char* reason) {
        QRV_ERROR("parser_videoinfo %s\n", reason);
        return false;
    };
    if (!m_codec) return refuse("Codec not prepared");
    const FFmpegPtr<AVCodecParserContext> parser(av_parser_init(m_codec->id));
    if (!parser) return refuse("parser not found");
    const FFmpegPtr<AVCodecContext> probe(avcodec_alloc_context3(m_codec));
    if (!probe) return refuse("Could not allocate video codec context");
    if (avcodec_open2(probe.get(), m_codec, nullptr) < 0) return refuse("Could not open codec");

    if (!parsesToFrame(*parser, *probe, bytes)) return false;
    m_layout = {static_cast<AVPixelFormat>(parser->format), {parser->width, parser->height}};
    return m_layout.byteCount() > 0;
}

bool FFmpegVideoDecoderImpl::createAndAnnounceCodec() {
    createDecodeCont();
    if (!m_codec_ctx) {
        QRV_ERROR("create decode context failed for uid:%lld\n", m_owner.uid());
        return false;
    }
    isHardwareDecoder(m_codec);  // For its log line.
    QRV_TRACE("created decoder %s for uid:%lld. csd0 size:%d\n", m_codec->name, m_owner.uid(), sizeOf(m_csd_info.csd0));
    return true;
}

/// Leaves `m_codec_ctx` open, or null and the decoder out of the pool's count.
void FFmpegVideoDecoderImpl::createDecodeCont() {
    auto costGuard = makeCostTimeGuard([this](int64_t ms) {
        if (m_codec_ctx) m_cost_metrix->create.addCostTime(static_cast<int>(ms));
    });

    m_codec = avcodec_find_decoder(m_video_codecID);
    if (!m_codec) {
        QRV_WARN("Codec not found video_codecID : %d\n", m_video_codecID);
        return releaseDecodeCont();
    }
    m_codec_ctx.reset(avcodec_alloc_context3(m_codec));
    if (!m_codec_ctx) {
        QRV_ERROR("Could not allocate video codec context\n");
        return releaseDecodeCont();
    }
    m_open = true;
    m_lane->setDecoding(true);
    m_codec_ctx->max_pixels = kMaxPictureArea;
    m_codec_ctx->get_format = select_accept_decoder_fmt;
    m_codec_ctx->opaque = this;
    openHwDecoder();

    if (const int ret = avcodec_open2(m_codec_ctx.get(), m_codec, nullptr); ret < 0) {
        if (!hasHwTypeToTry()) {
            QRV_ERROR("Could not open codec. %d. str:%s\n", ret, ffmpegErrorText(ret).c_str());
            return releaseDecodeCont();
        }
        QRV_TRACE("could not open decoder in hw_surface. try use other decoder. ret:%d, str:%s. idx:%d\n", ret,
                  ffmpegErrorText(ret).c_str(), m_hw_try_idx);
        ++m_hw_try_idx;
        closeDecoder(Close::ToRebuild);
        costGuard.cancel();
        return createDecodeCont();
    }
    m_layout = PictureLayout::of(*m_codec_ctx);
    m_decoded_frame.reset(av_frame_alloc());
    if (!m_decoded_frame) {
        QRV_ERROR("Could not allocate video m_decoded_frame\n");
        return releaseDecodeCont();
    }
    if (!m_stopped) m_cost_metrix->start();
}

void FFmpegVideoDecoderImpl::closeDecoder(Close reason) {
    if (m_codec_ctx) {
        closeAndParkHwDecoder();
        NLock lock(m_codec_lock);
        if (m_decoded_frame) av_frame_unref(m_decoded_frame.get());
        m_codec_ctx.reset();
        m_open = false;
        m_last_frame_decoded = true;
        m_last_task_id = 0;
        m_fail_cnt = 0;
    }
    m_last_avg_frame_cost = -1;
    if (reason == Close::ForGood) m_lane->setDecoding(false);
}

void FFmpegVideoDecoderImpl::releaseDecodeCont() {
    closeDecoder(Close::ForGood);
    m_converter.reset();
    m_decoded_frame.reset();
}
