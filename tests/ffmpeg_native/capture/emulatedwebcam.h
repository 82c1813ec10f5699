#pragma once

#include <linux/videodev2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// A V4L2 capture node without a kernel driver, for the real enumeration and FFmpeg's real "v4l2" input to work on.
/// The node is a file in memory, so `open` and `mmap` are the system's own; this program's `ioctl` answers for it.
/// Destroying the object unplugs the camera.
class EmulatedWebcam {
public:
    struct Mode {
        uint32_t fourcc;  ///< YUYV or MJPEG to stream; anything can be listed.
        uint32_t width;
        uint32_t height;
        v4l2_fract interval{1, 30};
    };

    /// The picture, in video range: the upper half has luma `left` beside `right`, the lower half shows the count of
    /// pictures since streaming began, and all of it has one colour.
    struct Scene {
        uint8_t left = 60;
        uint8_t right = 200;
        uint8_t u = 100;
        uint8_t v = 150;
    };
    static constexpr int kCounterPeriod = 40;
    static constexpr uint8_t counterLuma(int count) { return 20 + count % kCounterPeriod * 5; }
    static constexpr int counterOf(uint8_t luma) { return (luma - 18) / 5; }

    struct Description {
        std::string name = "Webcam";
        std::vector<Mode> modes{{V4L2_PIX_FMT_YUYV, 320, 240}};
        Scene scene;
        uint32_t abilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        /// States the first mode as the top of a range of sizes and rates, in place of a list.
        bool statesRanges = false;
    };

    enum class Fault {
        None,
        // These last until streaming begins again.
        Stall,
        ReadErrors,
        Subsampling420,  ///< MJPEG changes over from 4:2:2.
        HalfSize,        ///< MJPEG pictures shrink.
        OneDamagedPicture,
        // These last until they are replaced.
        Silent,  ///< Opens, but no picture ever comes.
        Busy,    ///< A stream that runs stalls, and no other can begin.
    };

    EmulatedWebcam(std::filesystem::path node, Description description);
    ~EmulatedWebcam();

    /// A wall clock that moves only while some webcam is asked for pictures, at the pace of the capture thread's polls.
    /// By this clock a thread that a busy machine holds up is not a stalled camera.
    static int64_t readerClockMs();
    /// Moves that clock on, as if time passed with nobody reading.
    static void letTimePass(std::chrono::milliseconds time);

    void setFault(Fault fault);
    void setModes(std::vector<Mode> modes);

    bool isStreaming() const;
    /// How often streaming has begun.
    int streams() const;
    /// The mode of the latest stream.
    Mode mode() const;
    /// How many pictures the latest stream has taken, whether or not they have been fetched.
    int picturesTaken() const;

    class Driver;

private:
    const std::unique_ptr<Driver> driver_;
};
