/*
 * Scales and converts pictures between two layouts fixed at creation. create checks both layouts
 * and builds the scaler; then, for each picture, attachBuffer must give the output frame its
 * memory before scale writes there.
 */
#include "ffmpeg_native/pictureconverter.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr int kRowAlignment = 64;
constexpr int kTailPadding = 256;

}  // namespace

int PictureLayout::byteCount(int alignment) const {
    return av_image_get_buffer_size(format, size.width, size.height, alignment);
}

int PictureLayout::fill(AVFrame& frame, const uint8_t* data, int alignment) const {
    frame.format = format;
    frame.width = size.width;
    frame.height = size.height;
    return av_image_fill_arrays(frame.data, frame.linesize, data, format, size.width, size.height, alignment);
}

std::unique_ptr<PictureConverter> PictureConverter::create(const PictureLayout& from, const PictureLayout& to) {
    // The scaler asserts that it knows its formats.
    if (from.byteCount() < 1 || to.byteCount(kRowAlignment) < 1) return nullptr;

    std::unique_ptr<PictureConverter> converter(new PictureConverter);
    converter->m_from = from;
    converter->m_to = to;
    converter->m_sws_ctx.reset(sws_getContext(from.size.width, from.size.height, from.format, to.size.width,
                                              to.size.height, to.format, SWS_BICUBIC, nullptr, nullptr, nullptr));
    return converter->m_sws_ctx ? std::move(converter) : nullptr;
}

int PictureConverter::attachBuffer(AVFrame& output) {
    // A buffer is writable only while nobody else holds a reference. If an earlier frame still
    // does, a new buffer is allocated so that its picture is not overwritten.
    if (!m_conv_buf || !av_buffer_is_writable(m_conv_buf.get())) {
        m_conv_buf.reset(av_buffer_allocz(static_cast<size_t>(m_to.byteCount(kRowAlignment)) + kTailPadding));
    }
    // The frame gets a reference of its own, so its pixels stay valid after the converter lets go
    // of the buffer.
    output.buf[0] = m_conv_buf ? av_buffer_ref(m_conv_buf.get()) : nullptr;
    return output.buf[0] ? m_to.fill(output, m_conv_buf->data, kRowAlignment) : AVERROR(ENOMEM);
}

// Takes the whole picture from row 0. The input's layout is not compared with `from()`, so the
// caller must see that they match.
int PictureConverter::scale(const AVFrame& input, AVFrame& output) {
    return sws_scale(m_sws_ctx.get(), input.data, input.linesize, 0, m_from.size.height, output.data, output.linesize);
}
