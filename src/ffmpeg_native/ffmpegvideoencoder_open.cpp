// Choosing an encoder, opening it and closing it.

#include <vuder/log.h>

#include "debugconfig.h"
#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/encoderselection.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "ffmpeg_native/ffmpegvideoencoder.h"
#include "utils/logformat.h"
#include "video/pixelformat.h"

namespace {

constexpr int kDefaultGopSeconds = 5;
constexpr int kCodecThreads = 2;
constexpr int kMinRateDivisor = 8;
constexpr int kSlowAnnouncementMs = 10;

}  // namespace

// Allows the encoder to be opened ahead of the first picture. encodeTask() then finds it open and
// keeps it if the picture's format and size suit it.
void FFmpegVideoEncoderImpl::prepareEncodeContext(LMPixelFormat format, const LMVideoSize& size) {
    postTask([this, format, size] { prepareEncodeContextInThread(toAVPixelFormat(format), size); });
}

void FFmpegVideoEncoderImpl::prepareEncodeContextInThread(AVPixelFormat format, LMVideoSize size) {
    {
        NLock lock(m_codec_lock);
        // An open codec wins: the format and size passed in are then ignored.
        if (m_codec_ctx) return;
        m_pix_fmt = format;
        storeOutputSize(size);
    }
    // Called outside the block so that the lock is free again when openEncoder() calls the
    // delegate.
    openEncoder();
}

/// Opens an encoder for `m_pix_fmt` and the output size, and tells the delegate.
void FFmpegVideoEncoderImpl::openEncoder() {
    StageClock clock;
    NLock lock(m_codec_lock);
    createEncodeCont(m_output_size);
    // A new codec begins with an I-frame, which satisfies any request made before.
    m_force_iframe = false;
    const int creationMs = clock.lap();
    if (!m_codec_ctx) {
        QRV_ERROR("create encode context failed\n");
        m_pix_fmt = AV_PIX_FMT_NONE;  // The format may have been the reason; the next picture brings its own.
        return;
    }

    // encode() tests `m_stopped` only when it posts a task, so a stop may have come in before this
    // one ran.
    if (!m_stopped) m_cost_metrix->start();
    m_cost_metrix->create.addCostTime(creationMs);
    // Built while the lock still protects the codec context, then announced after the lock is
    // released.
    const auto format = getVideoFormat();
    QRV_TRACE(
        "created video codec %s for pixel format %d in size:%d*%d. uid:%lld. isThumb:%d. bitrate:%lld. takes:%lld. "
        "%p\n",
        m_codec->name, m_codec_ctx->pix_fmt, m_codec_ctx->width, m_codec_ctx->height, m_owner.uid(), isThumb(),
        lld(m_codec_ctx->bit_rate), lld(creationMs), this);
    openDumpFile();
    // encodeTask() opens an encoder whenever this is false, so it is set only once everything else
    // has succeeded.
    m_open = true;
    lock.setUnlock();

    // Runs without the lock, so a slow delegate does not hold up others who need the codec. It
    // also comes before realEncode() in the same task, so the delegate learns the format before
    // the first packet.
    if (const auto delegate = m_owner.delegate()) delegate->onVideoFormatChange(format);
    if (const int afterMs = clock.lap(); afterMs >= kSlowAnnouncementMs) {
        QRV_WARN("after create encode takes more than 10ms: %lld. total:%lld", lld(afterMs), lld(clock.total()));
    }
}

/// Falls back from hardware HEVC to hardware H.264, if the category leaves the choice, and then to software.
void FFmpegVideoEncoderImpl::createEncodeCont(LMVideoSize size) {
    // The checks and the configuration below read this one copy, so all attempts for this codec
    // use the same settings.
    m_opened_with = fixedSettings();
    if (!canCreateEncoder(size)) return;

    const VideoCodecCategory category = m_opened_with.category;
    const HardwareEncoders hardware = hardwareEncoders();
    QRV_TRACE("has265Encoder: %d, has264Encoder: %d, codec: %d\n", hardware.has265Encoder, hardware.has264Encoder,
              static_cast<int>(category));

    auto [hevc, software] = selectCodec(category, hardware);
    if (!software) {
        if (trySpecified(size, hevc)) return;
        if (category == VideoCodecCategory::Auto && hevc) {
            // The change also applies to the software attempt below. With Auto, a failed hardware
            // HEVC leads to hardware H.264 and then software H.264; with the HEVC category it
            // leads straight to software HEVC.
            hevc = false;
            if (trySpecified(size, hevc)) return;
        }
    }
    // The result is not needed here, as openEncoder() recognises failure by the missing codec
    // context.
    createEncodeCont_impl(size, hevc, nullptr);
}

// The category tests rely on the order of the enumerators, with Auto as the lowest accepted value
// and HEVC as the highest.
bool FFmpegVideoEncoderImpl::canCreateEncoder(LMVideoSize size) const {
    if (m_pix_fmt == AV_PIX_FMT_NONE) {
        QRV_ERROR("to create encoder fmt should not be none\n");
    } else if (size.width < 1 || size.height < 1) {
        QRV_ERROR("to create encoder output size should not be less or equal zero\n");
    } else if (m_opened_with.category < VideoCodecCategory::Auto) {
        QRV_ERROR("invalid video codec\n");
    } else if (m_opened_with.category > VideoCodecCategory::HEVC) {
        QRV_ERROR("current unsupport video codec %d\n", static_cast<int>(m_opened_with.category));
    } else {
        return true;
    }
    return false;
}

/// Tries the remembered hardware encoder, then the one a fresh search finds, then any but that.
bool FFmpegVideoEncoderImpl::trySpecified(LMVideoSize size, bool hevc) {
    const char* name = find_specified_encoder(!hevc, true, nullptr);
    // Without a first name, hardware is given up at once and no fresh search is made.
    if (!name) return false;
    if (createEncodeCont_impl(size, hevc, name)) return true;

    QRV_TRACE("failed to create encoder using last saved specified string, try find new one.");
    name = find_specified_encoder(!hevc, false, nullptr);
    if (!name) return false;
    if (createEncodeCont_impl(size, hevc, name)) return true;

    name = find_specified_encoder(!hevc, false, name);
    return name && createEncodeCont_impl(size, hevc, name);
}

/// Opens the named encoder or, without a name, FFmpeg's default one for the codec.
bool FFmpegVideoEncoderImpl::createEncodeCont_impl(LMVideoSize size, bool hevc, const char* hardwareName) {
    // Reset first, so that a failed attempt does not leave the type of the encoder tried before
    // it.
    m_encoder_type = EncoderType::Unknown;
    if (!findCodec(hevc, hardwareName)) return false;
    QRV_TRACE("width: %d, height: %d, soft only: %d, is265: %d, specified: %s, codec name: %s\n", size.width,
              size.height, hardwareName == nullptr, hevc, textOrNull(hardwareName), m_codec->name);

    m_codec_ctx.reset(avcodec_alloc_context3(m_codec));
    if (!m_codec_ctx) {
        QRV_ERROR("Could not allocate video codec context\n");
        return false;
    }
    m_encoder_type = getEncoderType(m_codec_ctx.get());
    // An encoder prepared ahead of time has seen no picture yet. Assuming that the input equals
    // the output avoids a scaling step until a real picture says otherwise.
    if (m_input_size.width == 0 || m_input_size.height == 0) m_input_size = size;
    configureContext(size);

    const int ret = avcodec_open2(m_codec_ctx.get(), m_codec, nullptr);
    if (ret < 0)
        QRV_ERROR("Could not open codec %s. ret:%d. str:%s.\n", m_codec->name, ret, ffmpegErrorText(ret).c_str());
    // The converter is chosen after opening, from the context as it then stands. If any of the
    // three steps fails, everything is freed, so the next candidate starts from nothing.
    if (ret >= 0 && create_sws_context(m_pix_fmt) && allocateFrameAndPacket()) return true;
    freeCodecResources();
    return false;
}

// A missing named encoder is not logged as an error, because the caller still has other
// candidates. `m_video_codecID` changes only when an encoder was found.
bool FFmpegVideoEncoderImpl::findCodec(bool hevc, const char* hardwareName) {
    const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    m_codec = hardwareName ? find_encoder_for_name(hardwareName) : avcodec_find_encoder(id);
    if (m_codec) {
        m_video_codecID = m_codec->id;
    } else if (!hardwareName) {
        QRV_ERROR("Codec not found m_video_codecID : %d\n", id);
    }
    return m_codec != nullptr;
}

void FFmpegVideoEncoderImpl::configureContext(LMVideoSize size) {
    AVCodecContext& context = *m_codec_ctx;
    const int frameRate = m_frame_rate;
    describeStream(context, m_pix_fmt, size.width, size.height, frameRate);
    // Without a configured value, an I-frame is due every five seconds: at 30 frames per second
    // the group has 150 pictures.
    context.gop_size = m_opened_with.gopSize > 0 ? m_opened_with.gopSize : frameRate * kDefaultGopSeconds;
    // Without B-frames the packets leave in the order of the pictures, with no delay for
    // reordering.
    context.max_b_frames = 0;
    context.thread_count = kCodecThreads;

    // Cleared before the rates are read, so that a change made meanwhile stays pending.
    m_rates_pending = 0;
    m_rates_refused = false;
    m_applied_rates = wantedRates();
    m_applied_rates.writeTo(context);
    // Has to follow writeTo(), which sets the bit rate: 800000 bits per second give a minimum of
    // 100000.
    context.rc_min_rate = context.bit_rate / kMinRateDivisor;

    // Comes last, so the encoder-specific step sees the general values already set, and before
    // avcodec_open2(), which reads them.
    pre_open_encoder_hw(&context, m_encoder_type, m_opened_with.contentType);
}

// Tries both allocations before judging, so each failure gets its own log line. The caller frees
// whatever was allocated.
bool FFmpegVideoEncoderImpl::allocateFrameAndPacket() {
    m_encode_frame.reset(av_frame_alloc());
    m_encode_pkt.reset(av_packet_alloc());
    if (!m_encode_frame) QRV_ERROR("Could not allocate video m_encode_frame\n");
    if (!m_encode_pkt) QRV_ERROR("could not allocate the m_encode_pkt\n");
    return m_encode_frame && m_encode_pkt;
}

/// Leaves the converter that pictures of this format and the input size need, which may be none.
bool FFmpegVideoEncoderImpl::create_sws_context(AVPixelFormat imageFormat) {
    // Takes the size from `m_input_size`, so that field must be current before the call. A codec
    // context must exist too.
    const PictureLayout from{imageFormat, m_input_size};
    const PictureLayout to = PictureLayout::of(*m_codec_ctx);
    // Runs for every picture that needs converting, so a converter that still fits is kept.
    if (m_converter && m_converter->from() == from && m_converter->to() == to) return true;
    m_converter.reset();
    // Success here leaves no converter, which callers that need one have to check for.
    if (from == to) return true;

    m_converter = PictureConverter::create(from, to);
    if (!m_converter) {
        QRV_ERROR("create conversion context failed for %lld. pfmt:%d,context fmt:%d\n", m_owner.uid(), from.format,
                  to.format);
        return false;
    }
    QRV_TRACE("create encode converter from %d*%d fmt:%d to %d*%d, fmt:%d success.", from.size.width, from.size.height,
              from.format, to.size.width, to.size.height, to.format);
    return true;
}

std::shared_ptr<QRVVideoFormat> FFmpegVideoEncoderImpl::getVideoFormat() {
    return makeVideoFormat(*m_codec, PictureLayout::of(*m_codec_ctx).size, this);
}

void FFmpegVideoEncoderImpl::openDumpFile() {
    if (!DebugConfig::getInstance()->getBool("encoder_output_debug")) return;
    char name[256];
    // The extension follows the codec: .264 for H.264 and .265 for anything else. A name too long
    // for the buffer is cut off, not written past its end.
    std::snprintf(name, sizeof name, "%lld_%d_%d_%s.%d", m_owner.uid(), m_codec_ctx->width, m_codec_ctx->height,
                  streamName(), m_codec_ctx->codec_id == AV_CODEC_ID_H264 ? 264 : 265);

    // Tries the process's current directory first and the SDK's directory only if that fails.
    m_output_file.open(name, std::ios::binary);
    if (m_output_file.is_open()) {
        QRV_TRACE("open output file for encoder output:%s", name);
        return;
    }
    const std::string directory = sdkWorkDirectory();
    if (directory.empty()) {
        QRV_TRACE("Failed to open output file for encoder output:%s", name);
        return;
    }
    // No separator is added, so the directory has to end with one for the file to land inside it.
    const std::string path = directory + name;
    m_output_file.open(path, std::ios::binary);
    QRV_TRACE("open output file for encoder output:%s :%s", path.c_str(), m_output_file.is_open() ? "ok" : "failed");
}

/// Drops the codec with the frames that it holds; the next picture opens a new one.
void FFmpegVideoEncoderImpl::invalidEncoder() {
    // sendFrame(), checkReceived() and others call this with the lock already held, so the lock
    // must allow its owner to take it again.
    NLock lock(m_codec_lock);
    if (!m_codec_ctx) return;
    m_open = false;
    // The converter, frame and packet stay: encodeTask() still releases the frame afterwards, and
    // a converter whose two layouts still fit is used again.
    m_codec_ctx.reset();
    // No packet will come any more for the frames that the codec held, so their contexts would
    // match nothing.
    m_pending_ctxs.clear();
    m_frame_idx = 0;
    m_fail_cnt = 0;
    m_wait_iframe_cnt = 0;
    m_last_task_finish_ms = 0;
    // An empty size differs from that of any real picture, so the next one goes through
    // adaptToInputSize() again.
    m_input_size = {};
    m_cost_metrix->stop();
    m_output_file.close();
}

// Cleans up after a failed attempt to open. Unlike invalidEncoder() it takes no lock, so the
// caller must hold it, and it leaves the counters and the input size alone.
void FFmpegVideoEncoderImpl::freeCodecResources() {
    m_pending_ctxs.clear();
    m_codec_ctx.reset();
    m_converter.reset();
    m_encode_frame.reset();
    m_encode_pkt.reset();
}
