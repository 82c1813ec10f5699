#pragma once

#include <ravor/video/lmvideoformat.h>

#include "utils/ffmpeghandles.h"

/// How the pixels of a picture are arranged.
struct PictureLayout {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    LMVideoSize size;

    static PictureLayout of(const AVFrame& frame) {
        return {static_cast<AVPixelFormat>(frame.format), {frame.width, frame.height}};
    }
    static PictureLayout of(const AVCodecContext& context) {
        return {context.pix_fmt, {context.width, context.height}};
    }

    /// The bytes of such a picture with its rows aligned; negative when there can be none.
    int byteCount(int alignment = 1) const;
    /// Makes `frame` describe such a picture at `data`. Returns its bytes, or FFmpeg's error.
    int fill(AVFrame& frame, const uint8_t* data, int alignment = 1) const;

    bool operator==(const PictureLayout&) const = default;
};

/// Converts pictures from one layout to another. It writes into a buffer of its own, aligned and padded, since the
/// scaler's vector code runs past the end of a row.
class PictureConverter {
public:
    /// Null when FFmpeg cannot convert between the two.
    static std::unique_ptr<PictureConverter> create(const PictureLayout& from, const PictureLayout& to);

    const PictureLayout& from() const { return m_from; }
    const PictureLayout& to() const { return m_to; }

    /// Points the empty frame `output` at a buffer for the next picture, which is the previous one's unless a frame
    /// still refers to that. Returns its bytes, or FFmpeg's error.
    int attachBuffer(AVFrame& output);
    /// Returns the rows written to `output`, or FFmpeg's error.
    int scale(const AVFrame& input, AVFrame& output);

private:
    PictureConverter() = default;

    PictureLayout m_from;
    PictureLayout m_to;
    FFmpegPtr<SwsContext> m_sws_ctx;
    FFmpegPtr<AVBufferRef> m_conv_buf;
};
