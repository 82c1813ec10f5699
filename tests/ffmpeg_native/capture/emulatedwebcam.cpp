/*
 * Answers V4L2 requests from memory, so that camera code runs without a kernel driver. The
 * program's own `ioctl` finds the driver registered for the file and hands it the request; the
 * driver lists modes, takes a format, lays out buffers and fills them with drawn pictures. A
 * reader has to set a format, reserve and queue buffers and start the stream before it can fetch
 * anything. The public methods and `ioctl` share one mutex, because tests change a driver while a
 * capture thread reads from it. Each fetch also advances a poll counter, from which the emulated
 * wall clock is worked out.
 */
#include "emulatedwebcam.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "utils/ffmpeghandles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mode = EmulatedWebcam::Mode;
using Scene = EmulatedWebcam::Scene;

/// Guards every driver and the list of them.
std::mutex driversMutex;
// Keyed by device and inode, since each `open` of the node gives another descriptor for the same
// memory file. The pointers do not own: a driver enters itself when constructed and leaves when
// destroyed.
std::map<std::pair<dev_t, ino_t>, EmulatedWebcam::Driver*> drivers;

// Counts the fetches of all webcams, successful or not, plus the steps that `letTimePass` adds.
// Atomic because the clock reads it without `driversMutex`.
std::atomic<int64_t> polls{0};

// If `fstat` fails, the zeroed status stands and the pair is {0, 0}.
std::pair<dev_t, ino_t> identityOf(int file) {
    struct stat status {};
    fstat(file, &status);
    return {status.st_dev, status.st_ino};
}

// Only the lower half changes with the count. Picture 7 has luma 20 + 7 * 5 = 55, and `counterOf`
// reads 53 to 57 back as 7, so conversion may shift the value by two either way.
uint8_t lumaAt(const Scene& scene, int count, bool lowerHalf, bool rightHalf) {
    if (lowerHalf) return EmulatedWebcam::counterLuma(count);
    return rightHalf ? scene.right : scene.left;
}

// Builds one row for each half and repeats it. At 320x240 a row is 160 groups of 4 bytes, 640 in
// all, and each half has 120 rows, which makes 153600 bytes. Width and height must be even.
Bytes drawYuyv(const Scene& scene, int count, uint32_t width, uint32_t height) {
    Bytes picture;
    for (const bool lowerHalf : {false, true}) {
        Bytes row;
        // Steps by two because a pair of YUYV pixels shares one U and one V.
        for (uint32_t x = 0; x < width; x += 2) {
            const uint8_t luma = lumaAt(scene, count, lowerHalf, x >= width / 2);
            row.insert(row.end(), {luma, scene.u, luma, scene.v});
        }
        for (uint32_t y = 0; y < height / 2; ++y) picture.insert(picture.end(), row.begin(), row.end());
    }
    return picture;
}

/// JPEG uses the full range of a byte.
Bytes drawJpeg(const Scene& scene, int count, int width, int height, AVPixelFormat format) {
    const FFmpegPtr<AVFrame> frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    av_frame_get_buffer(frame.get(), 0);
    for (int y = 0; y < height; ++y) {
        for (const int half : {0, 1}) {
            // Stretches luma from 16..235 to 0..255; 109 is half of 219 and rounds to the nearest.
            // Luma 60 becomes (44 * 255 + 109) / 219 = 51.
            const int luma = ((lumaAt(scene, count, y >= height / 2, half == 1) - 16) * 255 + 109) / 219;
            // Rows are `linesize` apart, which may be more than the width because FFmpeg pads
            // them.
            std::memset(frame->data[0] + y * frame->linesize[0] + half * width / 2, luma, width / 2);
        }
    }
    // 4:2:0 halves the colour planes in height as well as in width, while 4:2:2 keeps every row.
    // Writing more rows than the format has would run past the plane.
    const int colourRows = format == AV_PIX_FMT_YUVJ420P ? height / 2 : height;
    // Colour is stretched around its neutral value 128: u = 100 becomes 128 - 28 * 255 / 224 = 97.
    // Padding is filled too, which does no harm.
    std::memset(frame->data[1], 128 + (scene.u - 128) * 255 / 224, frame->linesize[1] * colourRows);
    std::memset(frame->data[2], 128 + (scene.v - 128) * 255 / 224, frame->linesize[2] * colourRows);

    const FFmpegPtr<AVCodecContext> encoder(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MJPEG)));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = format;
    // FFmpeg refuses to open a video encoder that has no time base.
    encoder->time_base = {1, 30};
    const FFmpegPtr<AVPacket> packet(av_packet_alloc());
    // Each JPEG stands alone, so one frame sent gives one packet at once and the encoder needs no
    // flushing.
    if (avcodec_open2(encoder.get(), nullptr, nullptr) < 0 || avcodec_send_frame(encoder.get(), frame.get()) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        throw std::runtime_error("no JPEG encoder");
    }
    // Copies the bytes out, since the packet is freed on return.
    return {packet->data, packet->data + packet->size};
}

}  // namespace

/// Each request is answered with 0 or an error number.
class EmulatedWebcam::Driver {
public:
    // Throws if something already has the node's name, so an earlier webcam there must be
    // destroyed first. `file_` has to stay open as long as the link exists, because the link leads
    // to that very descriptor.
    Driver(std::filesystem::path node, Description description)
        : description(std::move(description)), node_(std::move(node)), file_(memfd_create("webcam", MFD_CLOEXEC)) {
        std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(file_), node_);
        std::lock_guard lock(driversMutex);
        drivers[identityOf(file_)] = this;
    }

    // The entry is erased before `close`, as finding its key takes an open descriptor. Holding the
    // lock means that no request is being answered meanwhile; later ones on descriptors still open
    // get ENODEV.
    ~Driver() {
        std::lock_guard lock(driversMutex);
        drivers.erase(identityOf(file_));
        unlink(node_.c_str());
        close(file_);
    }

    // Runs with `driversMutex` held by `ioctl`. Each cast relies on the argument type that V4L2
    // lays down for the request, and a request not listed here gets ENOTTY, as from a device that
    // does not support it.
    int answer(unsigned long request, void* argument) {
        switch (request) {
            case VIDIOC_QUERYCAP: return describe(*static_cast<v4l2_capability*>(argument));
            case VIDIOC_ENUM_FMT: return listFormat(*static_cast<v4l2_fmtdesc*>(argument));
            case VIDIOC_ENUM_FRAMESIZES: return listSize(*static_cast<v4l2_frmsizeenum*>(argument));
            case VIDIOC_ENUM_FRAMEINTERVALS: return listInterval(*static_cast<v4l2_frmivalenum*>(argument));
            case VIDIOC_G_INPUT: *static_cast<int*>(argument) = 0; return 0;
            case VIDIOC_ENUMINPUT: return 0;
            case VIDIOC_S_FMT: return setFormat(static_cast<v4l2_format*>(argument)->fmt.pix);
            case VIDIOC_G_PARM: return getRate(static_cast<v4l2_streamparm*>(argument)->parm.capture);
            case VIDIOC_S_PARM: return setRate(static_cast<v4l2_streamparm*>(argument)->parm.capture);
            case VIDIOC_REQBUFS: return reserveBuffers(*static_cast<v4l2_requestbuffers*>(argument));
            case VIDIOC_QUERYBUF: return locateBuffer(*static_cast<v4l2_buffer*>(argument));
            case VIDIOC_QBUF: queued_.push_back(static_cast<v4l2_buffer*>(argument)->index); return 0;
            case VIDIOC_DQBUF: return fetchPicture(*static_cast<v4l2_buffer*>(argument));
            case VIDIOC_STREAMON: return beginStream();
            case VIDIOC_STREAMOFF: streaming = false; return 0;
            default: return ENOTTY;
        }
    }

    // Depends on time alone: 0.5 s at an interval of 1/30 gives 15. Stopping does not halt it;
    // only `beginStream` sets a new start.
    int picturesTaken() const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - streamStart_;
        return static_cast<int>(elapsed.count() * mode.interval.denominator / mode.interval.numerator);
    }

    Description description;
    Fault fault = Fault::None;
    // Taken over by `setFormat`, its interval refined by `setRate`. It outlives the stream, so a
    // test can still read it after a stop.
    Mode mode{};
    bool streaming = false;
    int streams = 0;

private:
    int describe(v4l2_capability& card) const {
        // V4L2_CAP_DEVICE_CAPS tells the reader to take the node's own abilities from
        // `device_caps`, which is how a test can present a node that is no capture device.
        card = {.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS,
                .device_caps = description.abilities};
        // `copy` writes no terminator. The assignment above zeroed the field, and leaving out its
        // last byte keeps a zero there, so long names are cut.
        description.name.copy(reinterpret_cast<char*>(card.card), sizeof card.card - 1);
        return 0;
    }

    /// The `index`-th of the modes that match and differ in `key`.
    template <typename Matches, typename Key>
    const Mode* listed(uint32_t index, Matches matches, Key key) const {
        std::set<decltype(key(mode))> seen;
        for (const Mode& entry : description.modes) {
            // The set grows only on a key not seen before, so its size passes `index` exactly at
            // the wanted entry. For YUYV, YUYV, MJPEG and index 1, the second YUYV is skipped and
            // MJPEG is returned. The pointer is good until the modes are replaced.
            if (matches(entry) && seen.insert(key(entry)).second && seen.size() > index) return &entry;
        }
        return nullptr;
    }

    int listFormat(v4l2_fmtdesc& entry) const {
        const Mode* found = listed(
            entry.index, [](const Mode&) { return true; }, [](const Mode& m) { return m.fourcc; });
        if (found) entry.pixelformat = found->fourcc;
        // V4L2 callers count the index up until EINVAL, so this is how every list ends.
        return found ? 0 : EINVAL;
    }

    int listSize(v4l2_frmsizeenum& entry) const {
        const Mode* found = listed(
            entry.index, [&](const Mode& m) { return m.fourcc == entry.pixel_format; },
            [](const Mode& m) { return std::pair(m.width, m.height); });
        if (!found) return EINVAL;
        entry.type = description.statesRanges ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_DISCRETE;
        if (description.statesRanges) {
            // Widths from 320 and heights from 240, in steps of 16, up to the found mode.
            // `setFormat` still takes only sizes that stand in the list of modes.
            entry.stepwise = {320, found->width, 16, 240, found->height, 16};
        } else {
            entry.discrete = {found->width, found->height};
        }
        return 0;
    }

    int listInterval(v4l2_frmivalenum& entry) const {
        if (description.statesRanges) {
            entry.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
            // The shortest interval is the highest rate, so this states everything from the first
            // mode's rate down to one picture a second, as a single entry. It needs at least one
            // mode.
            entry.stepwise = {.min = description.modes.front().interval, .max = {1, 1}};
            return entry.index == 0 ? 0 : EINVAL;
        }
        const Mode* found = listed(
            entry.index, [&](const Mode& m) { return offers(m, entry.pixel_format, entry.width, entry.height); },
            [](const Mode& m) { return std::pair(m.interval.numerator, m.interval.denominator); });
        if (!found) return EINVAL;
        entry.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        entry.discrete = found->interval;
        return 0;
    }

    static bool offers(const Mode& m, uint32_t fourcc, uint32_t width, uint32_t height) {
        return m.fourcc == fourcc && m.width == width && m.height == height;
    }

    // Takes the first mode with this format and size, and with it that mode's interval, until
    // `setRate` picks another. Nothing is rounded to a near size: what is not listed is refused.
    int setFormat(const v4l2_pix_format& format) {
        if (streaming || fault == Fault::Busy) return EBUSY;
        const auto found = std::ranges::find_if(description.modes, [&](const Mode& m) {
            return offers(m, format.pixelformat, format.width, format.height);
        });
        if (found == description.modes.end()) return EINVAL;
        mode = *found;
        return 0;
    }

    int getRate(v4l2_captureparm& rate) const {
        rate.capability = V4L2_CAP_TIMEPERFRAME;
        rate.timeperframe = mode.interval;
        return 0;
    }

    /// A rate that the format does not have at this size is quietly not taken.
    int setRate(v4l2_captureparm& rate) {
        for (const Mode& m : description.modes) {
            // Compares the two fractions crosswise, without division, so 2/60 matches 1/30 because
            // 1 * 60 == 30 * 2.
            if (offers(m, mode.fourcc, mode.width, mode.height) &&
                m.interval.numerator * rate.timeperframe.denominator ==
                    m.interval.denominator * rate.timeperframe.numerator) {
                mode = m;
            }
        }
        return getRate(rate);
    }

    // Two bytes a pixel, rounded up to a multiple of 64 KiB, since `mmap` takes only page-aligned
    // offsets. 320x240 needs 153600 bytes and gets 196608.
    uint32_t bufferSize() const { return (mode.width * mode.height * 2 + 0xFFFF) & ~0xFFFFU; }

    int reserveBuffers(v4l2_requestbuffers& buffers) {
        buffers.count = std::min<uint32_t>(buffers.count, VIDEO_MAX_FRAME);
        queued_.clear();
        // The file is the buffer memory, so it must be long enough before the reader maps it. A
        // count of 0 empties it.
        return ftruncate(file_, off_t{buffers.count} * bufferSize()) == 0 ? 0 : ENOMEM;
    }

    int locateBuffer(v4l2_buffer& buffer) const {
        buffer.length = bufferSize();
        // The reader maps the node at this offset, and `fetchPicture` writes to the same one.
        buffer.m.offset = buffer.index * bufferSize();
        return 0;
    }

    int beginStream() {
        // Silent alone survives a new stream; clearing the others is what lets a reopen cure them.
        if (fault != Fault::Silent) fault = Fault::None;
        streaming = true;
        ++streams;
        streamStart_ = std::chrono::steady_clock::now();
        fetched_ = 0;
        return 0;
    }

    /// No picture is skipped however late the reader is, so that a busy machine does not show in the counts.
    int fetchPicture(v4l2_buffer& buffer) {
        // Counted before any outcome, so the emulated clock runs on through stalls and errors and
        // a reader can notice them by it.
        ++polls;
        if (fault == Fault::ReadErrors) return EIO;
        if (fault == Fault::Stall || fault == Fault::Silent || fault == Fault::Busy) return EAGAIN;
        // EAGAIN means no picture yet. After 110 ms at 30 a second three have been taken, so three
        // fetches succeed and the fourth waits.
        if (queued_.empty() || fetched_ == picturesTaken()) return EAGAIN;

        const Bytes picture = draw();
        buffer.index = queued_.front();
        queued_.pop_front();
        buffer.bytesused = picture.size();
        buffer.flags = fault == Fault::OneDamagedPicture ? V4L2_BUF_FLAG_ERROR : 0;
        if (fault == Fault::OneDamagedPicture) fault = Fault::None;
        // The picture was drawn before this increment, so the first one shows count 0 but is
        // stamped one interval after the start, 33333 microseconds at 30 a second.
        const int64_t microseconds =
            int64_t{++fetched_} * 1'000'000 * mode.interval.numerator / mode.interval.denominator;
        buffer.timestamp = {microseconds / 1'000'000, microseconds % 1'000'000};
        // Writing to the file changes the pages that the reader has mapped, so the picture needs
        // no further copy.
        return pwrite(file_, picture.data(), picture.size(), off_t{buffer.index} * bufferSize()) < 0 ? EIO : 0;
    }

    Bytes draw() const {
        if (mode.fourcc == V4L2_PIX_FMT_YUYV) return drawYuyv(description.scene, fetched_, mode.width, mode.height);
        // The announced mode stays as it is; only the JPEG inside shrinks, from 320x240 to
        // 160x120.
        const int shrink = fault == Fault::HalfSize ? 2 : 1;
        return drawJpeg(description.scene, fetched_, static_cast<int>(mode.width) / shrink,
                        static_cast<int>(mode.height) / shrink,
                        fault == Fault::Subsampling420 ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUVJ422P);
    }

    const std::filesystem::path node_;
    const int file_;
    std::deque<uint32_t> queued_;
    std::chrono::steady_clock::time_point streamStart_;
    int fetched_ = 0;
};

/// Takes the place of the C library's in the whole program, FFmpeg included. A V4L2 request never reaches the kernel:
/// without a driver here it is one for a camera that has been unplugged.
// A fault of the emulated driver ends the test at once; the C library's callers could not take an exception.
// NOLINTNEXTLINE(bugprone-exception-escape)
extern "C" __attribute__((visibility("default"))) int ioctl(int file, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // Requests of type 'V' are V4L2's. The rest go to the kernel by `syscall`, as calling `ioctl`
    // would lead back here.
    if (_IOC_TYPE(request) != 'V') return static_cast<int>(syscall(SYS_ioctl, file, request, argument));

    // Held until the answer is complete, so the driver cannot be destroyed in the middle of it.
    std::lock_guard lock(driversMutex);
    const auto driver = drivers.find(identityOf(file));
    const int error = driver == drivers.end() ? ENODEV : driver->second->answer(request, argument);
    if (error != 0) errno = error;
    return error == 0 ? 0 : -1;
}

EmulatedWebcam::EmulatedWebcam(std::filesystem::path node, Description description)
    : driver_(std::make_unique<Driver>(std::move(node), std::move(description))) {}

// Defined here because `unique_ptr` needs the complete `Driver` to delete it.
EmulatedWebcam::~EmulatedWebcam() = default;

namespace {

constexpr int64_t kPollIntervalMs = 5;

}  // namespace

// 200 polls make one second. Without fetches or `letTimePass` the time stands still.
int64_t EmulatedWebcam::readerClockMs() {
    constexpr int64_t kSomeDayMs = 1'700'000'000'000;
    return kSomeDayMs + polls * kPollIntervalMs;
}

void EmulatedWebcam::letTimePass(std::chrono::milliseconds time) {
    // A remainder below one poll is lost: 12 ms count as two polls, 10 ms.
    polls += time.count() / kPollIntervalMs;
}

void EmulatedWebcam::setFault(Fault fault) {
    std::lock_guard lock(driversMutex);
    driver_->fault = fault;
}

// Affects later listings and formats; a running stream keeps the mode that it has.
void EmulatedWebcam::setModes(std::vector<Mode> modes) {
    std::lock_guard lock(driversMutex);
    driver_->description.modes = std::move(modes);
}

bool EmulatedWebcam::isStreaming() const {
    std::lock_guard lock(driversMutex);
    return driver_->streaming;
}

int EmulatedWebcam::streams() const {
    std::lock_guard lock(driversMutex);
    return driver_->streams;
}

EmulatedWebcam::Mode EmulatedWebcam::mode() const {
    std::lock_guard lock(driversMutex);
    return driver_->mode;
}

int EmulatedWebcam::picturesTaken() const {
    std::lock_guard lock(driversMutex);
    return driver_->picturesTaken();
}
