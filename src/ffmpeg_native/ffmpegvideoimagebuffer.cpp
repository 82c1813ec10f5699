/*
 * Works out the byte size of a picture and supplies memory for pictures from a small ring, using a
 * buffer again once nobody else refers to it.
 */
#include "ffmpeg_native/ffmpegvideoimagebuffer.h"

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>

#include "ffmpeg_native/pictureconverter.h"
#include "video/pixelformat.h"

namespace {

/// Enough for the pictures that may wait for the host, and a few that it holds.
constexpr size_t kMaxKeptBuffers = 16;

}  // namespace

int32_t getBufferSize(int32_t pixelFormat, int32_t width, int32_t height) {
    return PictureLayout{toAVPixelFormat(pixelFormat), {width, height}}.byteCount();
}

shared_const_buffer PictureBuffers::take(size_t size) {
    const auto advance = [this]() -> shared_const_buffer& {
        m_out_buf_idx = (m_out_buf_idx + 1) % m_out_bufs.size();
        return m_out_bufs[m_out_buf_idx];
    };
    // The search starts after the slot used last, so two free buffers alternate. A buffer of
    // another size is replaced on the way.
    for (size_t tried = 0; tried < m_out_bufs.size(); ++tried) {
        shared_const_buffer& buffer = advance();
        if (buffer.size() != size) buffer = shared_const_buffer(size);
        if (buffer.unique()) return buffer;
    }
    if (m_out_bufs.size() < kMaxKeptBuffers) return m_out_bufs.emplace_back(size);
    // With 16 buffers all held, the next slot gets new memory.
    return advance() = shared_const_buffer(size);
}
