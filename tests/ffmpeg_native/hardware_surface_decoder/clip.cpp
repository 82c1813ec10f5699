/*
 * Encodes painted frames in software, decodes each packet at once, and keeps both packets and
 * pictures, so that a clip carries the reference for comparing other decodes byte for byte.
 * `Planar::from` packs a frame's samples without padding, walking the rows as the painting does.
 * The loop in the constructor takes one packet and one picture for each frame, so it depends on an
 * encoder that holds nothing back.
 */
#include "clip.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <stdexcept>

namespace {

struct Deleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// FFmpeg's errors are negative, AVERROR(EAGAIN) among them, so output that is merely not ready yet
// throws too.
void check(int result) {
    if (result < 0) throw std::runtime_error("FFmpeg failed with " + std::to_string(result));
}

/// Calls `visit` with each row of each component, and the row's width.
template <typename Visit>
void forEachRow(const AVPixFmtDescriptor& format, LMVideoSize size, Visit visit) {
    // Components are counted, not planes, so the interleaved chroma of NV12 is visited as two. At
    // 4:2:0, a 200x104 picture has chroma of 100x52.
    for (int component = 0; component < 3; ++component) {
        const int rows = size.height >> (component ? format.log2_chroma_h : 0);
        for (int y = 0; y < rows; ++y) visit(component, y, size.width >> (component ? format.log2_chroma_w : 0));
    }
}

/// Bright stripes that move, and differ from plane to plane.
void paint(AVFrame& frame, int index, bool dark) {
    const AVPixFmtDescriptor& format = *av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    forEachRow(format, {frame.width, frame.height}, [&](int component, int y, int width) {
        std::vector<uint16_t> row(width);
        for (int x = 0; x < width; ++x) {
            // Values stay within 90 to 219. For x = 10, y = 3, index 1 and component 1, the sum is
            // 20 + 6 + 7 + 40 = 73, which gives 163.
            const int value = 90 + (x * (component + 1) + y * 2 + index * 7 + component * 40) % 130;
            // Dark frames lose their luma stripes but keep those in chroma. The shift adapts to
            // the depth: 16 becomes 64 at 10 bits.
            row[x] = (dark && component == 0 ? 16 : value) << (format.comp[0].depth - 8);
        }
        // `av_write_image_line` ORs samples into what is there, so the row must be zero first.
        std::fill_n(frame.data[component] + y * frame.linesize[component], frame.linesize[component], 0);
        av_write_image_line(row.data(), frame.data, frame.linesize, &format, 0, y, component, width);
    });
}

Owned<AVCodecContext> openEncoder(const Clip::Recipe& recipe) {
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe.codec == AV_CODEC_ID_H264 ? "libx264" : "libx265");
    Owned<AVCodecContext> encoder(avcodec_alloc_context3(codec));
    encoder->width = recipe.size.width;
    encoder->height = recipe.size.height;
    encoder->pix_fmt = recipe.format;
    encoder->sample_aspect_ratio = recipe.sampleAspect;
    encoder->time_base = {1, 30};
    encoder->thread_count = 1;
    av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
    // Without this tuning the encoder could hold frames back, and the first
    // `avcodec_receive_packet` would fail.
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    // libx264 has no such option; the result is not checked, so the call has no effect there.
    av_opt_set(encoder->priv_data, "x265-params", "pools=none:log-level=none", 0);
    // The offset is added to the level of each message: an error at 16 counts as 56, beyond even
    // debug output at 48.
    encoder->log_level_offset = AV_LOG_VERBOSE;
    check(avcodec_open2(encoder.get(), codec, nullptr));
    return encoder;
}

}  // namespace

Planar Planar::from(AVPixelFormat format, LMVideoSize size, const uint8_t* const planes[], const int pitches[]) {
    const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(format);
    Planar picture{size};
    forEachRow(descriptor, size, [&](int component, int y, int width) {
        std::vector<uint16_t> row(width);
        av_read_image_line(row.data(), const_cast<const uint8_t**>(planes), pitches, &descriptor, 0, y, component,
                           width, 0);
        // Samples deeper than 8 bits take two bytes, low byte first, so 0x123 is stored as 23 01.
        // P010 keeps its samples in the high bits, but they are read as plain values and so equal
        // those of the planar format.
        for (const uint16_t sample : row) {
            picture.bytes.push_back(sample & 0xFF);
            if (descriptor.comp[0].depth > 8) picture.bytes.push_back(sample >> 8);
        }
    });
    return picture;
}

Clip::Clip(const Recipe& recipe) {
    const auto encoder = openEncoder(recipe);
    const Owned<AVCodecContext> decoder(avcodec_alloc_context3(avcodec_find_decoder(recipe.codec)));
    check(avcodec_open2(decoder.get(), nullptr, nullptr));

    for (int index = 0; index < recipe.frames; ++index) {
        const Owned<AVFrame> frame(av_frame_alloc());
        frame->width = recipe.size.width;
        frame->height = recipe.size.height;
        frame->format = recipe.format;
        frame->pts = index;
        check(av_frame_get_buffer(frame.get(), 0));
        paint(*frame, index, index >= recipe.firstDark);

        const Owned<AVPacket> packet(av_packet_alloc());
        check(avcodec_send_frame(encoder.get(), frame.get()));
        check(avcodec_receive_packet(encoder.get(), packet.get()));
        check(avcodec_send_packet(decoder.get(), packet.get()));
        // The painted frame is reused: receiving drops its buffer and puts the decoded picture in
        // its place.
        check(avcodec_receive_frame(decoder.get(), frame.get()));
        packets.emplace_back(packet->data, packet->data + packet->size);
        pictures.push_back(Planar::from(recipe.format, recipe.size, frame->data, frame->linesize));
    }
}

::testing::AssertionResult Clip::matches(const std::vector<Planar>& shown) const {
    // Counts are compared first, which also keeps the index below within both lists.
    if (shown.size() != pictures.size()) {
        return ::testing::AssertionFailure() << shown.size() << " of " << pictures.size() << " pictures";
    }
    for (size_t index = 0; index < shown.size(); ++index) {
        if (shown[index].size != pictures[index].size || shown[index].bytes != pictures[index].bytes) {
            return ::testing::AssertionFailure() << "picture " << index << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}
