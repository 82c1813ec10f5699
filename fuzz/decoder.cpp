// A sender's video frames through the NAL reader and the decoder to pictures. The input is a byte that chooses the
// output format, and then frames: each a byte of flags and a chunk.

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <ravor/video/qrvvideodecoder.h>

#include <future>

#include "ffmpeg_native/ffmpegloghandle.h"
#include "target.h"

namespace fuzz {
namespace {

struct Viewer : QRVVideoDecoderDelegate {
    void decodeOutput(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>) override {
        const LMVideoSize size = image->getImageSize();
        require(int64_t{size.width} * size.height <= 8192 * 4352, "no picture is larger than the codecs' levels allow");
        const int32_t expected = getBufferSize(static_cast<int32_t>(image->getPixelFormat()), size.width, size.height);
        require(expected < 0 || std::cmp_equal(image->getRawBufferSize(), expected),
                "a picture is as large as its size and format say");
    }
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat>) override {}
    void decodeFailedNeedIFrame() override {}
};

/// A frame without bytes changes nothing, and its context is let go when every frame before it is done.
void awaitFrames(QRVVideoDecoder& decoder) {
    const auto done = std::make_shared<std::promise<void>>();
    QRVVideoFrameContext marker;
    decoder.decode({}, {&marker, [done](QRVVideoFrameContext*) { done->set_value(); }});
    done->get_future().wait();
}

}  // namespace

void run(Input input) {
    installFFmpegLogHandle();
    const int32_t format = input.get<uint8_t>();
    setForceOutputPixelFormat(&format, format == 0 ? 0 : 1);

    const auto decoder = QRVVideoDecoder::init(FFmpegVideoDecoderImplFactory);
    decoder->delegate = std::make_shared<Viewer>();
    while (!input.atEnd()) {
        const auto context = std::make_shared<QRVVideoFrameContext>();
        context->flags = input.get<uint8_t>();
        decoder->decode(shared_const_buffer(takeChunk(input)), context);
    }
    awaitFrames(*decoder);
}

}  // namespace fuzz
