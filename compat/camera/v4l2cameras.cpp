/*
 * Finds the V4L2 capture devices and describes each as a camera with a name, an id, a path and its
 * modes. A listing copies the node directory under its lock, walks the entries in a fixed order,
 * opens each video node briefly and asks the driver by ioctl for formats, then sizes for each
 * format, then rates for each size. Ranges that a driver states are turned into short lists on the
 * way. The node directory is the only state that outlasts a call.
 */
#include <compat/cameras.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "camera/camera.h"

namespace compat {
namespace {

namespace fs = std::filesystem;

// Pairs the kernel's pixel format with the name that openV4l2Input later hands to FFmpeg as
// input_format.
struct Format {
    uint32_t fourcc;
    const char* ffmpegName;
};

/// In order of preference.
constexpr Format kFormats[] = {
    {V4L2_PIX_FMT_YUV420, "yuv420p"}, {V4L2_PIX_FMT_NV12, "nv12"},   {V4L2_PIX_FMT_YUYV, "yuyv422"},
    {V4L2_PIX_FMT_UYVY, "uyvy422"},   {V4L2_PIX_FMT_RGB24, "rgb24"}, {V4L2_PIX_FMT_BGR24, "bgr24"},
    {V4L2_PIX_FMT_MJPEG, "mjpeg"},    {V4L2_PIX_FMT_JPEG, "mjpeg"},  {V4L2_PIX_FMT_GREY, "gray"},
};

// What is picked from a driver that states a range where others give a list.
constexpr v4l2_frmsize_discrete kCommonSizes[] = {{1920, 1080}, {1280, 720}, {960, 540}, {640, 480},
                                                  {640, 360},   {352, 288},  {320, 240}, {160, 120}};
constexpr int kCommonRates[] = {60, 30, 25, 20, 15, 10, 5};

/// For a driver that does not tell its rates.
constexpr AVRational kAssumedRate{30, 1};

struct NodeDirectory {
    std::mutex mutex;
    fs::path path = "/dev";
};

NodeDirectory& nodeDirectory() {
    // Allocated once and never freed, so that it can still be used while static objects are
    // destroyed at exit. Its path is to be touched only with the mutex held.
    static auto* directory = new NodeDirectory;
    return *directory;
}

// V4L2 states seconds per frame, so the fraction is turned over: an interval of 1/30 becomes the
// rate 30/1. A numerator of zero gives a rate that wantedMode skips.
AVRational rateOf(v4l2_fract interval) {
    return {static_cast<int>(interval.denominator), static_cast<int>(interval.numerator)};
}

// A step of zero allows every value in the range. The bounds are tested first because the unsigned
// subtraction would wrap for a value below the lowest.
bool isStep(uint32_t value, uint32_t lowest, uint32_t highest, uint32_t step) {
    return value >= lowest && value <= highest && (step == 0 || (value - lowest) % step == 0);
}

std::vector<v4l2_frmsize_discrete> sizesIn(const v4l2_frmsize_stepwise& range) {
    // The largest size is offered even if it is not a common one. With 160x120 to 1280x720 in
    // steps of 16 and 8, 640x360 is added too, but 960x540 is not, since 540 - 120 = 420 is no
    // multiple of 8.
    std::vector<v4l2_frmsize_discrete> sizes{{range.max_width, range.max_height}};
    std::ranges::copy_if(kCommonSizes, std::back_inserter(sizes), [&](v4l2_frmsize_discrete size) {
        return isStep(size.width, range.min_width, range.max_width, range.step_width) &&
               isStep(size.height, range.min_height, range.max_height, range.step_height);
    });
    return sizes;
}

std::vector<AVRational> ratesIn(const v4l2_frmival_stepwise& range) {
    // The shortest interval is the fastest rate. Intervals from 1/30 to 1/10 give 30, 25, 20, 15
    // and 10: the strict comparison below keeps 30 from appearing twice, and the other one lets
    // the slowest rate in.
    const AVRational fastest = rateOf(range.min);
    std::vector<AVRational> rates{fastest};
    for (const int fps : kCommonRates) {
        if (av_cmp_q({fps, 1}, fastest) < 0 && av_cmp_q({fps, 1}, rateOf(range.max)) >= 0) rates.push_back({fps, 1});
    }
    return rates;
}

/// A node that is open for questions. These do not disturb whoever streams from it.
class Node {
public:
    // A failed open is not reported here. It leaves a negative descriptor, for which ask refuses
    // each request, so cardName returns nothing.
    explicit Node(const fs::path& path) : file_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() {
        if (file_ >= 0) close(file_);
    }

    /// Nothing for a node that cannot stream pictures, such as the metadata node beside each USB camera.
    std::optional<std::string> cardName() const {
        constexpr uint32_t kNeeded = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        v4l2_capability card{};
        if (!ask(VIDIOC_QUERYCAP, &card)) return std::nullopt;
        // A driver may describe the whole device in capabilities and this one node in device_caps.
        // Where the latter is filled in it must decide, or a metadata node would pass for a
        // camera.
        const uint32_t abilities = (card.capabilities & V4L2_CAP_DEVICE_CAPS) ? card.device_caps : card.capabilities;
        if ((abilities & kNeeded) != kNeeded) return std::nullopt;
        const auto* name = reinterpret_cast<const char*>(card.card);
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end.
        return std::string(name, strnlen(name, sizeof card.card));
    }

    std::vector<CameraMode> modes() const {
        const std::vector<uint32_t> offered = formats();
        std::vector<CameraMode> modes;
        // The loop runs over kFormats rather than over the driver's list, so modes come out in
        // order of preference. wantedMode replaces its choice only by a strictly nearer mode, so
        // among equal sizes and rates the preferred format wins.
        for (const Format& format : kFormats) {
            if (std::ranges::find(offered, format.fourcc) == offered.end()) continue;
            for (const auto size : sizes(format.fourcc)) {
                for (const AVRational rate : rates(format.fourcc, size)) {
                    modes.push_back(
                        {static_cast<int>(size.width), static_cast<int>(size.height), rate, format.ffmpegName});
                }
            }
        }
        return modes;
    }

private:
    // A call that a signal interrupts is repeated. Any other error counts as a refusal, which is
    // also how the enumerations below find their end: the driver rejects the first index past its
    // list.
    bool ask(unsigned long request, void* answer) const {
        if (file_ < 0) return false;
        int result = 0;
        do {
            result = ioctl(file_, request, answer);
        } while (result < 0 && errno == EINTR);
        return result >= 0;
    }

    std::vector<uint32_t> formats() const {
        std::vector<uint32_t> fourccs;
        for (v4l2_fmtdesc entry{.type = V4L2_BUF_TYPE_VIDEO_CAPTURE}; ask(VIDIOC_ENUM_FMT, &entry); ++entry.index) {
            fourccs.push_back(entry.pixelformat);
        }
        return fourccs;
    }

    std::vector<v4l2_frmsize_discrete> sizes(uint32_t fourcc) const {
        std::vector<v4l2_frmsize_discrete> sizes;
        for (v4l2_frmsizeenum entry{.pixel_format = fourcc}; ask(VIDIOC_ENUM_FRAMESIZES, &entry); ++entry.index) {
            // A range comes as a single entry instead of a list, so there is nothing further to
            // enumerate. The same holds for the frame intervals in rates.
            if (entry.type != V4L2_FRMSIZE_TYPE_DISCRETE) return sizesIn(entry.stepwise);
            sizes.push_back(entry.discrete);
        }
        // A driver that lists no sizes still has the one it is set to.
        v4l2_format current{.type = V4L2_BUF_TYPE_VIDEO_CAPTURE};
        if (sizes.empty() && ask(VIDIOC_G_FMT, &current)) {
            sizes.push_back({current.fmt.pix.width, current.fmt.pix.height});
        }
        return sizes;
    }

    std::vector<AVRational> rates(uint32_t fourcc, v4l2_frmsize_discrete size) const {
        std::vector<AVRational> rates;
        for (v4l2_frmivalenum entry{.pixel_format = fourcc, .width = size.width, .height = size.height};
             ask(VIDIOC_ENUM_FRAMEINTERVALS, &entry); ++entry.index) {
            if (entry.type != V4L2_FRMIVAL_TYPE_DISCRETE) return ratesIn(entry.stepwise);
            rates.push_back(rateOf(entry.discrete));
        }
        if (rates.empty()) rates.push_back(kAssumedRate);
        return rates;
    }

    const int file_;
};

/// Shorter names first, which puts video2 before video10. Empty when the folder cannot be read.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // An error while opening or advancing ends the loop without an exception, and what was
    // gathered so far is kept.
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        entries.push_back(entry->path());
    }
    std::ranges::sort(entries, {}, [](const fs::path& path) { return std::pair(path.native().size(), path.native()); });
    return entries;
}

/// `fs::equivalent` refuses to compare devices.
bool isSameFile(const fs::path& a, const fs::path& b) {
    // stat follows links, so a udev link compares equal to the node it points to. A dangling link
    // fails and matches nothing.
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

/// A node's number depends on the order of plugging; udev's links name the device itself, or at least its socket.
fs::path stablePathOf(const fs::path& node) {
    // The folders are looked up beside the node, so they follow a changed node directory. Without
    // a matching link the node's own path serves as the id.
    for (const char* folder : {"v4l/by-id", "v4l/by-path"}) {
        for (const fs::path& link : entriesOf(node.parent_path() / folder)) {
            if (isSameFile(link, node)) return link;
        }
    }
    return node;
}

// Returns a copy, so the lock is not held during the slow questions to the drivers.
fs::path currentNodeDirectory() {
    std::lock_guard lock(nodeDirectory().mutex);
    return nodeDirectory().path;
}

}  // namespace

void setCameraNodeDirectory(std::string directory) {
    std::lock_guard lock(nodeDirectory().mutex);
    nodeDirectory().path = std::move(directory);
}

std::vector<Camera> listV4l2Cameras() {
    std::vector<Camera> cameras;
    for (const fs::path& path : entriesOf(currentNodeDirectory())) {
        if (!path.filename().native().starts_with("video")) continue;
        const Node node(path);
        // A node that cannot be opened or does not capture is left out, and the listing goes on
        // with the next one.
        if (const auto name = node.cardName()) {
            cameras.push_back({.name = *name, .id = stablePathOf(path), .modes = node.modes(), .path = path});
        }
    }
    return cameras;
}

}  // namespace compat
