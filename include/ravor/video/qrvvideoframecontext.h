#pragma once

#include <ravor/export.h>
#include <vuder/buffer.h>

#include <cstdint>
#include <memory>

/// The side record that travels with each video frame. Held through a shared pointer; not synchronised, since the
/// stages that write it run one after the other.
class RAVOR_API QRVVideoFrameContext {
public:
    /// Values for `setFlag`.
    enum Flag : uint16_t {
        IFrame = 0x01,
        FrontCamera = 0x02,
        Mirrored = 0x04,
        DeviceOrientation0 = 0x00,
        DeviceOrientation1 = 0x08,
        DeviceOrientation2 = 0x10,
        DeviceOrientation3 = 0x18,
        CameraOrientation1 = 0x20,
        CameraOrientation2 = 0x40,
        CameraOrientation3 = 0x60,
        NotRenderToScreen = 0x80,  ///< Decoded only because later frames refer to it.
    };
    static constexpr uint16_t kDeviceOrientationMask = 0x18;
    static constexpr uint16_t kCameraOrientationMask = 0x60;

    /// Parses the wire form; empty unless there are exactly 6 bytes.
    static std::shared_ptr<QRVVideoFrameContext> initWithData(const shared_const_buffer& data);
    /// The wire form: `flags`, `audioSeqid` and `timestamp`, each in 16 bits, big-endian.
    shared_const_buffer toData() const;

    /// A value of an orientation group replaces that group and clears bits 8 to 15; any other is only ORed in.
    void setFlag(uint16_t value);

    int isIFrame() const { return (flags & IFrame) != 0; }
    int isFrontCamera() const { return (flags & FrontCamera) != 0; }
    int isMirrored() const { return (flags & Mirrored) != 0; }
    int flagNotRenderToScreen() const { return (flags & NotRenderToScreen) != 0; }
    /// The two groups are given in place, not shifted.
    uint16_t deviceOrientation() const { return flags & kDeviceOrientationMask; }
    uint16_t cameraOrientation() const { return flags & kCameraOrientationMask; }

    uint16_t flags = 0;
    uint16_t audioSeqid = 0;  ///< The audio frame that was being recorded at the capture, for lip sync.
    uint16_t timestamp = 0;   ///< The capture time in milliseconds, modulo 65536.

    // These stay on this machine.
    int32_t localCapture = 0;   ///< 1 for a picture of the local camera.
    int64_t captureTimeMs = 0;  ///< Milliseconds since 1970.
    bool converted = false;     ///< The decoder has rewritten the frame's length prefixes to start codes.
};
