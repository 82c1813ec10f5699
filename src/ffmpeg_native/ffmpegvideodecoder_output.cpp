// From the codec's frame to a picture in the format that the host wants.

#include <vuder/log.h>

#include "ffmpeg_native/codecsupport.h"
#include "ffmpeg_native/ffmpegvideodecoder.h"
#include "video/pixelformat.h"

extern "C" {
#include <libavutil/imgutils.h>
}

/// Prepares for pictures of this layout; when that fails the codec is closed.
bool FFmpegVideoDecoderImpl::adoptLayout(const PictureLayout& layout) {
    // Stored before the converter is made, because createConvertorIfNeed takes its source format
    // and size from m_layout.
    m_layout = layout;
    if (createConvertorIfNeed()) return true;
    QRV_ERROR("create output pixel format convertor failed for uid:%lld", m_owner.uid());
    closeDecoder(Close::ForGood);
    return false;
}

// True also when no converter is needed. A null m_converter then tells makePicture to copy the
// software frame as it is.
bool FFmpegVideoDecoderImpl::createConvertorIfNeed() {
    // Dropped first, so that no early return leaves a converter built for the previous layout.
    m_converter.reset();
    // With a hardware decoder, makePicture gets its picture from outputFrame and never reaches the
    // converter.
    if (hw_decoder) return true;
    const PictureLayout output{outputFormatFor(m_layout.format), m_layout.size};
    if (output == m_layout) return true;

    m_converter = PictureConverter::create(m_layout, output);
    if (!m_converter) return false;
    QRV_TRACE("create decoder cont for %lld from fmt:%d to fmt:%d. decoder fmt:%d, equals:%d", m_owner.uid(),
              m_layout.format, output.format, m_codec_ctx->pix_fmt, m_layout.format == output.format);
    return true;
}

std::shared_ptr<QRVVideoFormat> FFmpegVideoDecoderImpl::getVideoFormat() {
    // Dereferences m_codec, so a codec must have been found before this is called.
    return makeVideoFormat(*m_codec, m_layout.size, this);
}

void FFmpegVideoDecoderImpl::announceFormat() {
    if (const auto delegate = m_owner.delegate()) delegate->onVideoFormatChange(getVideoFormat());
}

/// The picture for `m_decoded_frame`; empty when none can be made.
std::shared_ptr<LMVideoImageBuffer> FFmpegVideoDecoderImpl::makePicture() {
    if (hw_decoder) {
        return hw_decoder->outputFrame(m_decoded_frame.get(), m_layout.format, m_layout.size.width,
                                       m_layout.size.height);
    }
    return m_converter ? convertToPicture(*m_decoded_frame) : copyToPicture(*m_decoded_frame);
}

std::shared_ptr<LMVideoImageBuffer> FFmpegVideoDecoderImpl::convertToPicture(const AVFrame& decoded) {
    const FFmpegPtr<AVFrame> converted(av_frame_alloc());
    // A failed allocation is turned into a negative code, so one check covers it and a failed
    // attachBuffer.
    if (const int ret = converted ? m_converter->attachBuffer(*converted) : AVERROR(ENOMEM); ret < 1) {
        QRV_ERROR("Could not av_image_fill_arrays s. ret:%d\n", ret);
        return nullptr;
    }
    if (const int ret = m_converter->scale(decoded, *converted); ret < 1) {
        QRV_ERROR("error sws_scale:%d\n", ret);
        return nullptr;
    }
    // The converted frame lives only for this call, so its pixels are copied out for the picture.
    return copyToPicture(*converted);
}

std::shared_ptr<LMVideoImageBuffer> FFmpegVideoDecoderImpl::copyToPicture(const AVFrame& frame) {
    // Taken from the frame, not from m_layout, because a converted frame has the output format.
    const PictureLayout layout = PictureLayout::of(frame);
    const int size = layout.byteCount();
    shared_const_buffer buffer;
    // Starting from size sends an empty or invalid layout straight to the failure branch, with no
    // buffer taken.
    int ret = size;
    if (size > 0) {
        buffer = m_picture_buffers.take(static_cast<size_t>(size));
        // Alignment 1 packs the rows without the padding that linesize may include: an 8-bit 4:2:0
        // frame of 1920x1080 fills 3110400 bytes. A negative result means failure.
        ret = av_image_copy_to_buffer(buffer.mutableData(), size, frame.data, frame.linesize, layout.format,
                                      frame.width, frame.height, 1);
    }
    if (ret < 1) {
        QRV_WARN("Error during copy decoded buf. ret:%d, uid:%lld\n", ret, m_owner.uid());
        return nullptr;
    }
    auto picture = std::make_shared<FFMpegVideoImageBuffer>(std::move(buffer));
    picture->setPixelFormat(toLMPixelFormat(layout.format));
    picture->setSize(frame.width, frame.height);
    return picture;
}
