// From a decoded surface to a picture, without a copy or in host memory.

#include <vuder/clock.h>
#include <vuder/log.h>

#include <cstring>

#include "ffmpeg_native/hardware_surface_decoder/ffmpeg_hw_surface_decoder.h"
#include "video/darkframe.h"

namespace {

// With two buffers in turn, a picture can still be in use while the next one is written.
constexpr size_t kHostBuffers = 2;
/// More are kept only for a host that holds on to its pictures.
constexpr size_t kMaxHostBuffers = 16;
/// Some drivers begin with black surfaces, but a scene may also be dark: of a run, one in this many is shown.
constexpr int kDarkFramesPerDelivery = 3;
// P010 keeps its 10 bits at the top of a 16-bit word: 0xFFC0 >> 6 gives 1023, the highest 10-bit
// value.
constexpr int kP010Shift = 6;

using Picture = LMHardwareVideoImageBufferCopiedToHost;

// The surface may be larger than the picture, as 1920x1088 is for 1920x1080, but not smaller. The
// first plane must be there because completePlanes derives the others from it.
bool canHold(const MappedSurface& surface, LMVideoSize size) {
    const int planeCount = surface.format.planeCount();
    return planeCount > 0 && planeCount <= std::ssize(surface.planes) && surface.planes[0] && size.width > 0 &&
           size.height > 0 && size.width <= surface.size.width && size.height <= surface.size.height &&
           surface.format.bytesPerLine(size.width, 0) <= surface.pitches[0];
}

/// Fills in the planes and pitches that were left out, and puts Cb before Cr.
void completePlanes(MappedSurface& surface) {
    const LMPixelFormatEx& format = surface.format;
    // The luma pitch is turned into pixels so that the format can work out the other pitches. For
    // planar 4:2:0 at one byte per sample, a pitch of 2048 is 2048 pixels, which gives each chroma
    // plane 1024 bytes.
    const int pixelsPerPitch = surface.pitches[0] / format.bytesPerLine(1, 0);
    for (int plane = 1; plane < format.planeCount(); ++plane) {
        if (surface.pitches[plane] < 1) surface.pitches[plane] = format.bytesPerLine(pixelsPerPitch, plane);
        if (surface.planes[plane]) continue;
        // Counts the rows of the surface, not of the picture. With 1088 rows at a pitch of 2048
        // the second plane starts 2228224 bytes in, even if just 1080 rows are shown.
        const ptrdiff_t rowsBefore = format.height(surface.size.height, plane - 1);
        surface.planes[plane] = surface.planes[plane - 1] + rowsBefore * surface.pitches[plane - 1];
    }
    // Must come after the loop, which derives each plane from its predecessor in memory order.
    if (surface.swapChroma && format.planeCount() >= 3) {
        std::swap(surface.planes[1], surface.planes[2]);
        std::swap(surface.pitches[1], surface.pitches[2]);
    }
}

size_t planeBytes(const LMHardwareVideoImageBuffer& image, int plane) {
    return static_cast<size_t>(image.bytesPerLine(plane)) * image.planeHeight(plane);
}

size_t pictureBytes(const Picture& image) {
    size_t total = 0;
    for (int plane = 0; plane < image.planeCount(); ++plane) total += planeBytes(image, plane);
    return total;
}

void layOut(Picture& image, shared_const_buffer buffer) {
    // Taken before the buffer is moved away. The image must own the buffer before setBits runs,
    // since setBits asserts that the pointer lies inside it.
    uint8_t* next = buffer.mutableData();
    image.setRealImageBuffer(std::move(buffer));
    for (int plane = 0; plane < image.planeCount(); ++plane) {
        image.setBits(plane, next);
        next += planeBytes(image, plane);
    }
}

/// Fills a plane with every `step`th sample of `source`, moved to the low bits.
void unpackP010(const uint8_t* source, size_t step, Picture& image, int plane) {
    const auto* const from = reinterpret_cast<const uint16_t*>(source);
    auto* const to = reinterpret_cast<uint16_t*>(image.bits(plane));
    // Counts whole lines with their padding, so a single loop runs across rows. That works only if
    // the source pitch is step times that of the target: chroma rows of 1024 bytes are read from
    // interleaved rows of 2048.
    const size_t samples = planeBytes(image, plane) / sizeof(uint16_t);
    for (size_t i = 0; i < samples; ++i) to[i] = from[i * step] >> kP010Shift;
}

void copyPlanes(const MappedSurface& surface, Picture& image) {
    if (surface.format == LMPixelFormatEx::PixelFormat::YUV420P10LE) {
        unpackP010(surface.planes[0], 1, image, 0);
        // The second surface plane holds Cb and Cr in alternation: samples 0, 2, 4 go to plane 1,
        // and samples 1, 3, 5 to plane 2.
        unpackP010(surface.planes[1], 2, image, 1);
        unpackP010(surface.planes[1] + sizeof(uint16_t), 2, image, 2);
        return;
    }
    for (int plane = 0; plane < image.planeCount(); ++plane) {
        // One copy per plane is enough because copyToFrame gave the image the pitches of the
        // surface.
        std::memcpy(image.bits(plane), surface.planes[plane], planeBytes(image, plane));
    }
}

}  // namespace

bool ffmpeg_hw_surface_decoder::hasSurface(const AVFrame& frame) {
    return frame.opaque && frame.data[0] && frame.width > 0 && frame.height > 0;
}

// The picture has no pixel memory: its plane pointers stay null, its pitches are those of unpadded
// lines, and the content is reached through the interop.
std::shared_ptr<LMVideoImageBuffer> ffmpeg_hw_surface_decoder::makeZeroCopyPicture(
    const AVFrame& frame, LMVideoSize size, const LMPixelFormatEx& format,
    std::shared_ptr<VideoSurfaceInterop> interop) const {
    auto image = std::make_shared<LMHardwareVideoImageBuffer>(size, format);
    for (int plane = 0; plane < format.planeCount(); ++plane) {
        image->setBytesPerLine(format.bytesPerLine(size.width, plane), plane);
    }
    image->set_surface_interop(std::move(interop));
    image->set_target_is_rect(false);
    stamp(*image, frame);
    return image;
}

void ffmpeg_hw_surface_decoder::switchToGenericCopy() {
    // The exchange yields the old mode in one atomic step, so the change is logged once, however
    // often this is called.
    if (const CopyMode previous = copy_mode.exchange(genericCopy); previous != genericCopy) {
        QRV_TRACE("decoder %p, %p changed copy mode from %d to genericCopy.", static_cast<void*>(this),
                  static_cast<void*>(avctx), previous);
    }
}

std::shared_ptr<LMVideoImageBuffer> ffmpeg_hw_surface_decoder::copyToFrame(const AVFrame& frame, LMVideoSize size,
                                                                           MappedSurface surface) {
    if (!canHold(surface, size)) {
        QRV_WARN("cannot copy a picture of %dx%d from a surface of %dx%d in format %d", size.width, size.height,
                 surface.size.width, surface.size.height, static_cast<int>(surface.format.pixelFormat()));
        return nullptr;
    }
    completePlanes(surface);

    auto image = std::make_shared<Picture>(size, surface.format);
    // The pitches must be set before pictureBytes, which multiplies them by the plane heights to
    // size the buffer.
    image->setBytesPerLine(surface.pitches.data());
    layOut(*image, takeHostBuffer(pictureBytes(*image)));
    // Judged on the mapped surface, before the copy, so a dropped picture costs no copying. Its
    // buffer is free again once the image is gone.
    if (dropsAsDark(*image, surface.planes[0])) return nullptr;
    copyPlanes(surface, *image);
    stamp(*image, frame);
    return image;
}

void ffmpeg_hw_surface_decoder::ensureHostBuffers(size_t size) {
    // The buffers all have one size, so the first speaks for the rest. After a change of size,
    // pictures keep the old buffers they refer to.
    if (!host_buffers.empty() && host_buffers.front().size() == size) return;
    host_buffers.clear();
    while (host_buffers.size() < kHostBuffers) host_buffers.emplace_back(size);
    host_buffer_index = 0;
}

/// The next buffer in turn, unless a picture still refers to that.
shared_const_buffer ffmpeg_hw_surface_decoder::takeHostBuffer(size_t size) {
    ensureHostBuffers(size);
    auto buffer = host_buffers.begin() + static_cast<ptrdiff_t>(host_buffer_index);
    // A busy buffer is left to its picture and a new one goes in at its place. With A and B and
    // the turn at a busy A, the list becomes C, A, B; C is returned, and A is next in turn. At 16
    // entries the busy one leaves the list first, so the list grows no further.
    if (!buffer->unique()) {
        if (host_buffers.size() >= kMaxHostBuffers) buffer = host_buffers.erase(buffer);
        buffer = host_buffers.emplace(buffer, size);
    }
    host_buffer_index = (host_buffer_index + 1) % host_buffers.size();
    return *buffer;
}

bool ffmpeg_hw_surface_decoder::dropsAsDark(const LMHardwareVideoImageBuffer& image, const uint8_t* luma) {
    // The count passed is a quarter of the luma plane with its padding: 2048 x 1080 / 4 = 552960.
    const bool dark = isDarkFrame(luma, static_cast<int>(planeBytes(image, 0) / 4));
    // In a dark run the counter goes 1, 2, 0: two pictures are dropped and the third is delivered.
    // A picture that is not dark sets it back to 0.
    dark_frame_count = dark ? (dark_frame_count + 1) % kDarkFramesPerDelivery : 0;
    if (dark_frame_count == 0) return false;
    QRV_ERROR("black frame %p, drop it - width: %d, height: %d", static_cast<const void*>(&image),
              image.getImageSize().width, image.getImageSize().height);
    return true;
}

void ffmpeg_hw_surface_decoder::stamp(LMHardwareVideoImageBuffer& image, const AVFrame& frame) const {
    // The time at which the picture is made, in seconds, not the frame's presentation time.
    image.set_timestamp(static_cast<double>(currentTimeMs()) / 1000.0);
    image.setDisplayAspectRatio(static_cast<float>(frameDisplayAspectRatio(frame)));
}

double ffmpeg_hw_surface_decoder::frameDisplayAspectRatio(const AVFrame& frame) const {
    return displayAspectRatio(frame.width, frame.height, frame.sample_aspect_ratio, avctx->sample_aspect_ratio);
}

double displayAspectRatio(int width, int height, AVRational frameSample, AVRational contextSample) {
    const double ratio = height > 0 ? static_cast<double>(width) / height : 0.0;
    for (const AVRational sample : {frameSample, contextSample}) {
        // For 720x576 with a sample shape of 16:15 the ratio 1.25 becomes 1.333, which is 4:3. The
        // context's shape is tried when the frame's does not qualify.
        if (sample.num > 1 && sample.den > 0) return ratio * av_q2d(sample);
    }
    return ratio;
}
