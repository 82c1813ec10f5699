/*
 * Describes one picture by its format, size, and a pitch and pointer for each plane. A picture
 * left on the GPU is reached through interop_, to which map, unmap and createInteropHandle
 * forward; one copied to the host has pointers into its own raw buffer. The plane accessors check
 * the index against the format and answer a bad one with a warning and null or 0.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmhardwarevideoimagebuffer.h>
#include <vuder/log.h>

#include <algorithm>
#include <cassert>

namespace {

// The range is the format's, not that of a list: a pitch list set shorter leaves its later planes valid.
bool hasPlane(int planeCount, int plane) {
    if (plane >= 0 && plane < planeCount) return true;
    QRV_WARN("Invalid plane! Valid range is [0, %d)", planeCount);
    return false;
}

}  // namespace

LMHardwareVideoImageBuffer::LMHardwareVideoImageBuffer(LMVideoSize size, const LMPixelFormatEx& format)
    : format_(format), size_(size), bytesPerLine_(format.planeCount()), planes_(format.planeCount()) {
    bufReleased = true;
}

LMHardwareVideoImageBuffer::~LMHardwareVideoImageBuffer() = default;

uint64_t LMHardwareVideoImageBuffer::getTs() const {
    // Seconds become whole milliseconds, so 1.5 gives 1500. Negative times are raised to 0 first,
    // as converting a negative double to an unsigned type is undefined.
    return static_cast<uint64_t>(std::max(timestamp_, 0.0) * 1000);
}

int LMHardwareVideoImageBuffer::channelCount() const {
    return format_.isValid() ? format_.channels() : 0;
}

uint8_t* LMHardwareVideoImageBuffer::bits(int plane) {
    return hasPlane(planeCount(), plane) ? planes_[plane] : nullptr;
}

const uint8_t* LMHardwareVideoImageBuffer::constBits(int plane) const {
    return hasPlane(planeCount(), plane) ? planes_[plane] : nullptr;
}

void LMHardwareVideoImageBuffer::setPlane(int plane, uint8_t* bytes) {
    if (hasPlane(planeCount(), plane)) planes_[plane] = bytes;
}

int LMHardwareVideoImageBuffer::bytesPerLine(int plane) const {
    if (!hasPlane(planeCount(), plane)) return 0;
    // A valid plane beyond a shortened pitch list gives 0 without a warning.
    return plane < std::ssize(bytesPerLine_) ? bytesPerLine_[plane] : 0;
}

void LMHardwareVideoImageBuffer::setBytesPerLine(int bytes, int plane) {
    if (!hasPlane(planeCount(), plane)) return;
    // Growing the list fills the gap with zeros: setting plane 2 on a list of one leaves plane 1
    // at 0.
    if (plane >= std::ssize(bytesPerLine_)) bytesPerLine_.resize(plane + 1);
    bytesPerLine_[plane] = bytes;
}

void LMHardwareVideoImageBuffer::setBytesPerLine(const int* bytes) {
    // Reads planeCount() values, so the array must have at least that many. copyToFrame passes
    // three, and canHold has ruled out formats with more planes.
    bytesPerLine_.assign(bytes, bytes + planeCount());
}

void LMHardwareVideoImageBuffer::setBytesPerLine(std::vector<int> bytes) {
    // Surplus entries are cut off, while a shorter list stays short.
    bytes.resize(std::min(bytes.size(), planes_.size()));
    bytesPerLine_ = std::move(bytes);
}

float LMHardwareVideoImageBuffer::displayAspectRatio() const {
    // A ratio that was set goes before that of the size, which implies square pixels.
    if (displayAspectRatio_ > 0) return displayAspectRatio_;
    if (size_.width <= 0 || size_.height <= 0) return 0;
    return static_cast<float>(size_.width) / static_cast<float>(size_.height);
}

void* LMHardwareVideoImageBuffer::map(SurfaceType type, void* handle, const LMPixelFormatEx& format, int plane) {
    return canMap(plane) ? interop_->map(type, format, handle, plane) : nullptr;
}

void LMHardwareVideoImageBuffer::unmap(void* handle) {
    if (interop_) interop_->unmap(handle);
}

void* LMHardwareVideoImageBuffer::createInteropHandle(void* handle, SurfaceType type, int plane) {
    if (!canMap(plane)) return nullptr;
    return interop_->createHandle(handle, type, format_, plane, planeWidth(plane), planeHeight(plane));
}

LMHardwareVideoImageBufferCopiedToHost::~LMHardwareVideoImageBufferCopiedToHost() = default;

void LMHardwareVideoImageBufferCopiedToHost::setBits(int plane, uint8_t* bytes) {
    // Null is allowed, to clear a plane. The end of the buffer is excluded, so a plane cannot
    // start just past it, but its length is not checked.
    assert(!bytes || (bytes >= getRawBuffer() && bytes < getRawBuffer() + getRawBufferSize()));
    setPlane(plane, bytes);
}
