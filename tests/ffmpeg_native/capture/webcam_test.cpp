// The camera object on the real V4L2 path, down to the emulated node.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "webcampicture.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace std::chrono_literals;
using Fault = EmulatedWebcam::Fault;

namespace {

const EmulatedWebcam::Scene kUsual;
// Differs from the usual scene in every component, so a picture from the wrong camera cannot pass
// for the right one.
const EmulatedWebcam::Scene kOther{180, 40, 160, 90};

using WebcamPictureTest = CaptureTest;
using WebcamSelectionTest = CaptureTest;
using WebcamRecoveryTest = CaptureTest;
using WebcamLifecycleTest = CaptureTest;

TEST_F(WebcamPictureTest, EveryPictureArrivesOnceAndMatchesTheScene) {
    // The camera has only 640x480. Pictures keep its 4:3 shape, so 320x180 becomes 240x180, and
    // they are not enlarged, so 1280x720 stays at 640x480. For a width of 250 the exact height
    // would be 187.5, and 192 is expected.
    const struct {
        uint32_t fourcc;
        LMVideoSize wanted;
        LMVideoSize delivered;
    } cases[] = {
        {kYuyv, {640, 480}, {640, 480}},  {kYuyv, {320, 240}, {320, 240}},  {kYuyv, {250, 200}, {250, 192}},
        {kMjpeg, {640, 480}, {640, 480}}, {kMjpeg, {320, 180}, {240, 180}}, {kMjpeg, {1280, 720}, {640, 480}},
    };
    for (const auto& [fourcc, wanted, delivered] : cases) {
        SCOPED_TRACE(testing::Message() << (fourcc == kYuyv ? "YUYV " : "MJPEG ") << testing::PrintToString(wanted));
        const EmulatedWebcam webcam(dev / "video0", {.modes = {{fourcc, 640, 480}}});
        const auto capture = startCapture(wanted);
        const auto pictures = viewer->next(6);
        EXPECT_EQ(pictures.back()->getImageSize(), delivered);
        EXPECT_TRUE(shows(pictures.back(), kUsual));
        EXPECT_TRUE(areConsecutive(pictures));

        // Room for a few pictures of the camera's size, and a short look at the stream before the first.
        const auto* input = static_cast<const AVFormatContext*>(lastImplementation.load()->getNativeCaptureSession());
        // 2764800 bytes, or four and a half YUYV pictures of 614400 bytes each.
        EXPECT_EQ(input->max_picture_buffer, 640U * 480 * 9);
        EXPECT_EQ(input->probesize, 102400);
        EXPECT_EQ(input->max_analyze_duration, 100000);
        EXPECT_TRUE(input->flags & AVFMT_FLAG_NONBLOCK);
    }
}

TEST_F(WebcamPictureTest, WithoutAForcedFormatPicturesKeepTheCamerasOwn) {
    // Replaces the format that the fixture forced, and has to come before the capture object is
    // made, since the object takes the setting at that point.
    FFmpegVideoCaptureSetForceOutputPixelFormat(-1);
    const EmulatedWebcam webcam(dev / "video0", {});
    const auto capture = startCapture();
    FFmpegVideoCaptureSetForceOutputPixelFormat(LMPixelFormatBGRA);  // Only for the objects made after it.

    const Picture picture = viewer->next();
    EXPECT_EQ(picture->getPixelFormat(), LMPixelFormatYUYV422);
    EXPECT_EQ(capture->getLastOutputPixelFormat(), LMPixelFormatYUYV422);
    ASSERT_EQ(picture->getRawBufferSize(), 320U * 240 * 2);
    // The first two pixels as Y, U, Y, V, byte for byte what the emulated camera drew, so nothing
    // was converted on the way.
    EXPECT_THAT(std::vector(picture->getRawBuffer(), picture->getRawBuffer() + 4),
                testing::ElementsAre(kUsual.left, kUsual.u, kUsual.left, kUsual.v));
}

TEST_F(WebcamPictureTest, HeldPicturesStayUnchangedAndBeyondThePoolNewOnesAreDropped) {
    const EmulatedWebcam webcam(dev / "video0", {});
    auto capture = makeCapture();
    // Holding 32 pictures uses up the pool. From then on new pictures have nowhere to go, and the
    // viewer must hear of none until one is released.
    viewer->expect(32);
    ASSERT_TRUE(capture->CaptureSessionStart());
    auto held = viewer->collect();

    // Longer than a stall, which this must not be taken for.
    const int64_t until = currentTimeMs() + 2500;
    ASSERT_TRUE(support::waitUntil([&] { return currentTimeMs() > until; }));
    EXPECT_EQ(viewer->count, 32);
    // Dropping for want of a buffer must not look like a silent camera: a count of 2 would mean a
    // needless reopen.
    EXPECT_EQ(webcam.streams(), 1);

    // Kept only to compare addresses and not read through. The next picture has to land in the
    // buffer just released, which shows that the pool lends its memory again and does not grow.
    const uint8_t* freed = held.front()->getRawBuffer();
    held.erase(held.begin());
    EXPECT_EQ(viewer->next()->getRawBuffer(), freed);

    // Held pictures must outlive the capture object, so their memory may not go with it.
    capture.reset();
    EXPECT_TRUE(areConsecutive(held));
}

TEST_F(WebcamPictureTest, AChangeOfTheDecodedFormatIsFollowedWithoutAReopen) {
    EmulatedWebcam webcam(dev / "video0", {.modes = {{kMjpeg, 320, 240}}});
    const auto capture = startCapture();
    // Waits for a picture in 4:2:2 first, so that the switch to 4:2:0 happens in the middle of a
    // running stream.
    viewer->next();
    webcam.setFault(Fault::Subsampling420);
    ASSERT_TRUE(logs("pixel fmt changed"));
    EXPECT_TRUE(shows(viewer->next(), kUsual));
    EXPECT_EQ(webcam.streams(), 1);
}

TEST_F(WebcamPictureTest, AnOpenFailsWhenNoScalerLeadsToTheForcedFormat) {
    FFmpegVideoCaptureSetForceOutputPixelFormat(11);  // Paletted, which can only be read.
    const EmulatedWebcam webcam(dev / "video0", {});
    EXPECT_FALSE(makeCapture()->CaptureSessionCreate());
    // A failed open must also close the camera, or the node would stay in use.
    EXPECT_FALSE(webcam.isStreaming());
}

TEST_F(WebcamSelectionTest, EachModeIsOpenedInTheFormatThatOffersIt) {
    EmulatedWebcam webcam(dev / "video0", {.modes = {{kYuyv, 640, 480, {1, 10}},
                                                     {kYuyv, 320, 240},
                                                     {kYuyv, 160, 120, {1, 5}},
                                                     {kYuyv, 160, 120, {2, 15}},
                                                     {kMjpeg, 640, 480},
                                                     {kMjpeg, 320, 240}}});
    const auto capture = startCapture({640, 480});
    // YUYV offers this size only at 10 a second, MJPEG at 30, so the rate decides the format.
    EXPECT_EQ(webcam.mode().fourcc, kMjpeg);

    // No mode has 400x300, and the object then reports the size that it really opened, 320x240.
    // Both formats have it at 30 a second, and YUYV is taken.
    capture->setCaptureVideoSize({400, 300});
    EXPECT_EQ(capture->getCaptureVideoSize(), LMVideoSize(320, 240));
    EXPECT_EQ(webcam.mode().fourcc, kYuyv);
    EXPECT_EQ(viewer->next()->getImageSize(), LMVideoSize(320, 240));

    capture->setCaptureVideoSize({320, 240});
    EXPECT_TRUE(capture->setCaptureFrameRate(30));
    // One stream from the start and one from the change to 320x240. Asking again for what is
    // already in force must not interrupt the pictures.
    EXPECT_EQ(webcam.streams(), 2) << "nothing changed";

    // Only the smallest size has 7.5 frames a second.
    EXPECT_TRUE(capture->setCaptureFrameRate(8));
    // Tells 2/15, which is 7.5 a second, from the 1/5 listed before it for the same size.
    EXPECT_EQ(webcam.mode().interval.denominator, 15U);
    EXPECT_EQ(viewer->next()->getImageSize(), LMVideoSize(160, 120));

    webcam.setFault(Fault::Busy);
    EXPECT_FALSE(capture->setCaptureFrameRate(30));
    // A change that cannot be opened is taken back, so the rate reported is still the last one
    // that worked.
    EXPECT_EQ(capture->getCaptureFrameRate(), 8);
}

/// A viewer that cannot keep up, and reports the pictures that it drops to the camera object, on the capture thread.
struct LaggingViewer : Viewer {
    void onNewVideoCaptureData(Picture picture, std::shared_ptr<QRVVideoFrameContext> context) override {
        if (drops > 0) {
            // Runs on the capture thread when a single drop is left, before it is reported, so a
            // test can hold the thread at exactly that point.
            if (drops == 1 && beforeLastDrop) beforeLastDrop();
            --drops;
            // Each in a second of its own.
            EmulatedWebcam::letTimePass(1s);
            // `lock` must not give null here, so the capture object has to be alive as long as
            // drops remain to be reported.
            capture.lock()->onDidDropSample(picture, nullptr);
            // Counted after the report returns, so the full number means that whatever the last
            // report set off on this thread is finished.
            ++reported;
        }
        Viewer::onNewVideoCaptureData(std::move(picture), std::move(context));
    }

    // Weak, so that the viewer does not keep the object alive and resetting the test's own pointer
    // really ends it.
    std::weak_ptr<QRVVideoCapture> capture;
    /// Set before `drops`.
    std::function<void()> beforeLastDrop;
    // Setting this starts the reports, one with each picture delivered.
    std::atomic<int> drops{0};
    std::atomic<int> reported{0};
};

// Linux lists each thread of the process as one directory here.
size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Polls, because the kernel may remove the entry slightly after the thread has been joined.
bool threadIsGone(pid_t thread) {
    return support::waitUntil([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread)); });
}

/// Makes `call` on a thread of its own and waits generously for it. A call that does not come back waits for good, and
/// would keep whatever ends the test waiting too, so the process ends here.
void returnsInTime(const std::function<void()>& call, const char* name) {
    auto returned = std::async(std::launch::async, call);
    // `get` also passes on an exception thrown by `call`, so it fails the test as if called
    // directly.
    if (returned.wait_for(support::kDeadline) == std::future_status::ready) return returned.get();
    ADD_FAILURE() << name << " has not returned";
    std::fprintf(stderr, "%s has not returned: it and the capture thread wait for each other.\n", name);
    // `abort` does not flush the C library's buffers, and the failure reported above might be lost
    // with them.
    std::fflush(nullptr);
    std::abort();
}

TEST_F(WebcamSelectionTest, AFrameRateCutForDropsReopensTheCameraOnItsOwnCaptureThread) {
    // Only the smaller size has 20 a second, so the picture's size tells whether the cut rate was
    // opened.
    const EmulatedWebcam webcam(dev / "video0", {.modes = {{kYuyv, 320, 240}, {kYuyv, 160, 120, {1, 20}}}});
    auto capture = makeCapture();
    const auto laggard = std::make_shared<LaggingViewer>();
    laggard->capture = capture;
    capture->delegate = laggard;
    ASSERT_TRUE(capture->CaptureSessionStart());
    EXPECT_EQ(laggard->next()->getImageSize(), LMVideoSize(320, 240));
    // Taken while the session runs, as the measure for both later checks: the same after the
    // reopen, two fewer after the end.
    const size_t capturing = threadCount();

    // Drops in five seconds in a row cut 30 frames a second by a third, which only the smaller size offers.
    laggard->drops = 5;
    ASSERT_TRUE(logs("reset_capture_session_success"));
    EXPECT_EQ(capture->getCaptureFrameRate(), 20);
    EXPECT_EQ(webcam.mode().interval.denominator, 20U);
    EXPECT_EQ(laggard->next()->getImageSize(), LMVideoSize(160, 120));
    EXPECT_EQ(webcam.streams(), 2);
    // The reopen takes place on the thread that reported the drop; a replacement thread, or one
    // left behind, would change the number.
    EXPECT_EQ(threadCount(), capturing);

    // A session has a capture thread and a monitor.
    capture.reset();
    EXPECT_FALSE(webcam.isStreaming());
    EXPECT_TRUE(support::waitUntil([&] { return threadCount() == capturing - 2; }));
}

// Stages a possible deadlock for each call: the call holds the object's lock and joins the capture
// thread, while that thread is about to cut the frame rate on the same object. The call has to
// return, and the cut must either happen or be given up.
TEST_F(WebcamSelectionTest, EndingOrChangingTheCameraReturnsWhileItsCaptureThreadCutsTheFrameRate) {
    constexpr const char* kJoining = "joining work thread.";
    const struct {
        const char* name;
        std::function<void(QRVVideoCapture&)> call;
        /// Logged while the call holds the camera object's lock: as it joins the capture thread, if it does.
        const char* holding;
        /// What shows afterwards; none when the camera is closed. An empty size may be either.
        const EmulatedWebcam::Scene* scene;
        LMVideoSize size;
    } cases[] = {
        {"CaptureSessionDestroy",
         [](QRVVideoCapture& capture) { capture.CaptureSessionDestroy(); },
         kJoining,
         nullptr,
         {}},
        {"setCameraId",
         [](QRVVideoCapture& capture) { EXPECT_TRUE(capture.setCameraId(capture.getCameraList().at(1))); },
         kJoining,
         &kOther,
         {320, 240}},
        {"setCaptureVideoSize",
         [](QRVVideoCapture& capture) {
             // Takes a size that the first camera has only at 20 a second, which is still a real
             // change from 320x240 and so needs a new session.
             capture.setCaptureVideoSize({160, 120});
         },
         kJoining,
         &kUsual,
         {160, 120}},
        {"setCaptureFrameRate",
         [](QRVVideoCapture& capture) { EXPECT_TRUE(capture.setCaptureFrameRate(10)); },
         kJoining,
         &kUsual,
         {80, 60}},
        // Every camera of this machine has the same position, so this one finds nothing and joins nothing.
        {"setCameraPosition",
         [](QRVVideoCapture& capture) { EXPECT_FALSE(capture.setCameraPosition(QRVVideoCameraPosition::Front)); },
         "device_index: -1",
         &kUsual,
         {}},
    };
    for (const auto& [name, call, holding, scene, size] : cases) {
        SCOPED_TRACE(name);
        const EmulatedWebcam first(
            dev / "video0",
            {.name = "Built in", .modes = {{kYuyv, 320, 240}, {kYuyv, 160, 120, {1, 20}}, {kYuyv, 80, 60, {1, 10}}}});
        const EmulatedWebcam second(dev / "video2", {.name = "On the shelf", .scene = kOther});
        // Each case starts from the first camera, whichever the one before opened last.
        std::filesystem::remove(dev / "dev_conf");
        // Made anew for each case, so that no rate or size carries over from the one before.
        auto capture = makeCapture();
        const auto laggard = std::make_shared<LaggingViewer>();
        laggard->capture = capture;
        capture->delegate = laggard;
        ASSERT_TRUE(capture->CaptureSessionStart());
        EXPECT_TRUE(shows(laggard->next(), kUsual));
        const size_t capturing = threadCount();

        // The capture thread, about to report the drop that cuts the rate, lets the call in first.
        std::atomic<bool> lastDropDue{false};
        std::atomic<pid_t> cutter{0};
        const char* const cue = holding;
        // The log runs through all the cases, so only a line beyond those already there shows that
        // this case's call holds the lock.
        const size_t held = log.count(cue);
        const size_t givenUp = log.count("given up");
        // Captures this round's variables by reference, so the capture thread must be gone before
        // the round ends, which the reset further down ensures. It first says that the last drop
        // is due, then waits until the log shows the call at work.
        laggard->beforeLastDrop = [&] {
            cutter = gettid();
            lastDropDue = true;
            if (!support::waitUntil([&] { return log.count(cue) > held; })) ADD_FAILURE() << "no " << cue;
        };
        laggard->drops = 5;
        // The call starts only once the capture thread stands in the last drop. Started earlier,
        // it could finish before the two ever meet.
        ASSERT_TRUE(support::waitUntil([&] { return lastDropDue.load(); }));
        const char* const callName = name;
        // The pictures keep coming from the capture thread while the call runs on a thread of its
        // own, as in a host that changes settings while the camera is on.
        returnsInTime([&] { call(*capture); }, callName);

        // By now the last report has returned, so the log and the rate below no longer change on
        // its account.
        ASSERT_TRUE(support::waitUntil([&] { return laggard->reported == 5; }));
        const bool gaveUp = log.count("given up") > givenUp;
        // For two booleans, not equal means exactly one: either the cut was given up or the rate
        // is 20, but not both and not neither.
        EXPECT_NE(gaveUp, capture->getCaptureFrameRate() == 20) << "the cut either takes effect or is given up";
        // A call that joined the capture thread has ended its session, so the cut has nothing left
        // to act on and the old thread must be gone.
        if (std::string_view(holding) == kJoining) {
            EXPECT_TRUE(gaveUp);
            EXPECT_TRUE(threadIsGone(cutter));
        }
        if (scene) {
            const Picture picture = laggard->next();
            EXPECT_TRUE(shows(picture, *scene));
            // When the camera position is asked for, the size depends on whether the cut won:
            // 320x240 without it, 160x120 with it.
            if (size != LMVideoSize()) {
                EXPECT_EQ(picture->getImageSize(), size);
            }
        } else {
            EXPECT_FALSE(first.isStreaming());
        }

        // The destructor joins the capture thread too, so it gets the same deadline.
        returnsInTime([&] { capture.reset(); }, "The capture object's destructor");
        // Checked for every case only here: where the call joined nothing, the thread was allowed
        // to run on until the destructor.
        EXPECT_TRUE(threadIsGone(cutter));
        EXPECT_TRUE(support::waitUntil([&] { return threadCount() == capturing - 2; })) << "nothing is left running";
        EXPECT_FALSE(first.isStreaming() || second.isStreaming());
    }
}

/// Runs a task once, on the capture thread, from within the delivery of a picture.
struct TaskingViewer : Viewer {
    explicit TaskingViewer(std::function<void()> task) : task(std::move(task)) {}

    void onNewVideoCaptureData(Picture picture, std::shared_ptr<QRVVideoFrameContext> context) override {
        // `exchange` returns the old value, so only the first delivery runs the task. The picture
        // itself is passed on afterwards, once the task is done.
        if (!started.exchange(true)) task();
        Viewer::onNewVideoCaptureData(std::move(picture), std::move(context));
    }

    const std::function<void()> task;
    std::atomic<bool> started{false};
};

TEST_F(WebcamSelectionTest, AChangeMadeOnTheCaptureThreadTellsWhetherTheCameraOpenedAgain) {
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the camera opens" : "the camera is busy");
        EmulatedWebcam webcam(dev / "video0", {.modes = {{kYuyv, 320, 240}, {kYuyv, 160, 120}}});
        const auto capture = startCapture();
        viewer->next();

        enum { kPending, kApplied, kRefused };
        // Written on the capture thread and read on the test's, hence atomic. The pending value
        // keeps a task that has not run yet apart from one that was refused.
        std::atomic<int> result{kPending};
        const auto tasker = std::make_shared<TaskingViewer>([&] {
            // Set from inside the task, so the stream still runs when the change begins and it is
            // the reopen that finds the camera busy.
            if (!opens) webcam.setFault(Fault::Busy);
            result = lastImplementation.load()->setCaptureVideoSize({160, 120}) ? kApplied : kRefused;
        });
        // From the next delivery on, the task runs on the capture thread, which has to close and
        // reopen its own camera from within a callback.
        capture->delegate = tasker;
        ASSERT_TRUE(support::waitUntil([&] { return result != kPending; }));
        EXPECT_EQ(result, opens ? kApplied : kRefused);

        // The change is kept, and the camera opens with it once it can.
        webcam.setFault(Fault::None);
        EXPECT_EQ(tasker->next()->getImageSize(), LMVideoSize(160, 120));
    }
}

TEST_F(WebcamSelectionTest, ASecondCameraChangesThePictureAndIsRemembered) {
    // Has only 640x480, so the 320x240 asked for below arrives scaled, while the second camera can
    // open that size itself.
    const EmulatedWebcam first(dev / "video0", {.name = "Built in", .modes = {{kYuyv, 640, 480}}});
    const EmulatedWebcam second(
        dev / "video2", {.name = "On the shelf", .modes = {{kYuyv, 640, 480}, {kYuyv, 320, 240}}, .scene = kOther});
    auto capture = startCapture({320, 240});
    EXPECT_TRUE(shows(viewer->next(), kUsual));

    const QRVDeviceId other = capture->getCameraList().at(1);
    EXPECT_TRUE(capture->setCameraId(other));
    EXPECT_TRUE(shows(viewer->next(), kOther));
    EXPECT_FALSE(first.isStreaming());
    // The first had nothing smaller; this one has the size that was asked for.
    EXPECT_EQ(second.mode().width, 320U);

    // Three requests that must not disturb the stream: the camera already open, a known name with
    // an unknown id, and a position that finds no camera. The stream count of 1 proves it.
    EXPECT_TRUE(capture->setCameraId(other));
    EXPECT_FALSE(capture->setCameraId({.name = "Built in", .id = "unknown"}));
    EXPECT_FALSE(capture->setCameraPosition(QRVVideoCameraPosition::Front));
    EXPECT_TRUE(shows(viewer->next(), kOther));
    EXPECT_EQ(second.streams(), 1);

    // Ends the first object before the next is made, so the choice has to come from what was
    // stored and not from an object still alive.
    capture.reset();
    EXPECT_EQ(makeCapture()->getCameraId(), other);
}

// With equal names only the id can tell the cameras apart. Going by name would open the first one,
// which shows the usual scene and has only 15 a second.
TEST_F(WebcamSelectionTest, TheSecondOfTwoNamesakesIsOpenedInItsOwnModeAlsoAfterAReset) {
    const EmulatedWebcam first(dev / "video0", {.name = "USB: Camera=1", .modes = {{kYuyv, 320, 240, {1, 15}}}});
    EmulatedWebcam second(
        dev / "video2",
        {.name = "USB: Camera=1", .modes = {{kYuyv, 320, 240, {1, 15}}, {kYuyv, 320, 240}}, .scene = kOther});
    const auto capture = startCapture();
    ASSERT_TRUE(capture->setCameraId(capture->getCameraList().at(1)));
    EXPECT_TRUE(shows(viewer->next(), kOther));
    // The second camera lists 15 a second first and then 30 for the same size; the better rate has
    // to be found behind the slower one.
    EXPECT_EQ(second.mode().interval.denominator, 30U);

    // Forces a reset, which looks for the camera again and must not fall back to its namesake.
    second.setFault(Fault::ReadErrors);
    ASSERT_TRUE(logs("reset_capture_session_success"));
    EXPECT_TRUE(shows(viewer->next(), kOther));
}

TEST_F(WebcamSelectionTest, WithoutACameraOrAModeNoSessionIsMade) {
    EXPECT_FALSE(makeCapture()->CaptureSessionStart());
    // The two codes tell the reasons apart: -4 when there is no camera at all, -5 further down
    // when there is one without a mode.
    EXPECT_TRUE(log.contains("ffmpeg_create_capture_session fail : -4."));

    // In an optional, so that the camera can be unplugged in mid-test. Both objects are made while
    // it is there and lose it before they open anything.
    std::optional<EmulatedWebcam> webcam(std::in_place, dev / "video0", EmulatedWebcam::Description{});
    const auto orphan = makeCapture();
    const auto replaced = makeCapture();
    webcam.reset();
    EXPECT_FALSE(orphan->CaptureSessionCreate());
    // With no camera left the object must not go on naming the one that is gone.
    EXPECT_EQ(orphan->getCameraId(), QRVDeviceId());

    const EmulatedWebcam modeless(dev / "video1", {.modes = {}});
    EXPECT_FALSE(replaced->CaptureSessionCreate());
    EXPECT_TRUE(log.contains("ffmpeg_create_capture_session fail : -5."));
}

// A damaged picture is only skipped, while a stall, repeated read errors and a changed size each
// lead to exactly one reopen. All run on one capture object, so each recovery is also the starting
// point of the next fault.
TEST_F(WebcamRecoveryTest, EachFaultOfTheStreamEndsInPicturesAgain) {
    const struct {
        Fault fault;
        const char* noticedAs;
        int reopens;
    } cases[] = {
        {Fault::OneDamagedPicture, "av_read_frame error", 0},
        {Fault::Stall, "monitor_thread::reset_block::", 1},
        {Fault::ReadErrors, "monitor_thread::reset_fail_count::", 1},
        {Fault::HalfSize, "output size changed: 320*240 to 160*120", 1},
    };
    EmulatedWebcam webcam(dev / "video0", {.modes = {{kMjpeg, 320, 240}}});
    const auto capture = startCapture();
    viewer->next();
    for (const auto& [fault, noticedAs, reopens] : cases) {
        SCOPED_TRACE(noticedAs);
        // Earlier cases stay in the log, so the wait below needs one line more than there was
        // before the fault.
        const size_t noticed = log.count(noticedAs);
        const int streams = webcam.streams() + reopens;
        webcam.setFault(fault);
        ASSERT_TRUE(logs(noticedAs, noticed + 1));
        // Waits for at least the expected number, and the exact check after the pictures then
        // catches a reopen too many.
        ASSERT_TRUE(support::waitUntil([&] { return webcam.streams() >= streams; }));
        EXPECT_TRUE(shows(viewer->next(3).back(), kUsual));
        EXPECT_EQ(webcam.streams(), streams);
    }
}

// Unplugs the camera in use while another is there, then the last one. In the first case the
// stream moves over; in the second the object keeps looking until a camera appears, without a call
// from the host.
TEST_F(WebcamRecoveryTest, AnUnpluggedCameraIsReplacedByTheFirstOrWaitedFor) {
    auto first = std::make_unique<EmulatedWebcam>(dev / "video0", EmulatedWebcam::Description{.name = "First"});
    auto second = std::make_unique<EmulatedWebcam>(
        dev / "video2", EmulatedWebcam::Description{.name = "Second", .modes = {{kMjpeg, 160, 120}}, .scene = kOther});
    const auto capture = startCapture();
    viewer->next();

    first.reset();
    ASSERT_TRUE(logs("reset_capture_session_success"));
    EXPECT_TRUE(shows(viewer->next(), kOther));
    EXPECT_EQ(capture->getCameraId().name, "Second");

    second.reset();
    // Waits for the second such line, which shows that the search goes on after finding nothing
    // once.
    ASSERT_TRUE(logs("no_device.", 2));
    // Comes under a new node and a new name, so it can only be found by listing the cameras again.
    const EmulatedWebcam third(dev / "video4", {.name = "Third"});
    EXPECT_TRUE(shows(viewer->next(), kUsual));
    EXPECT_EQ(makeCapture()->getCameraId().name, "Third");
}

TEST_F(WebcamRecoveryTest, ACameraRepluggedBeforeItsFirstStartIsFoundAgainEvenWithOtherModes) {
    std::optional<EmulatedWebcam> webcam(std::in_place, dev / "video0", EmulatedWebcam::Description{});
    const auto capture = makeCapture();
    ASSERT_TRUE(capture->CaptureSessionCreate());
    // `emplace` destroys the old webcam before it builds the new one, which frees the name of the
    // node. The session made from the old camera is left with a file that no driver answers for.
    webcam.emplace(dev / "video0", EmulatedWebcam::Description{.modes = {{kMjpeg, 160, 120}}, .scene = kOther});
    ASSERT_TRUE(capture->CaptureSessionStart());
    EXPECT_TRUE(shows(viewer->next(), kOther));
}

TEST_F(WebcamRecoveryTest, AFailedReopenIsTriedAgainAtAPaceAndStopStillHolds) {
    auto first = std::make_unique<EmulatedWebcam>(dev / "video0", EmulatedWebcam::Description{});
    // Without modes at first, then with one but busy: the reopen fails first for want of a mode
    // and later in opening the input.
    EmulatedWebcam second(dev / "video2", {.modes = {}, .scene = kOther});
    second.setFault(Fault::Busy);
    const auto capture = startCapture();
    viewer->next();

    // Waits for the line once, then for three more, which may not all come within 200 ms. Retrying
    // without a pause would fill the log and keep a processor busy.
    const auto expectPacedAttempts = [&](const char* line) {
        ASSERT_TRUE(logs(line));
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(logs(line, log.count(line) + 3));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
    };
    // From here on the capture thread can only fail, since the camera that is left has no modes.
    first.reset();
    expectPacedAttempts("reset_capture_session.");
    second.setModes({{kYuyv, 320, 240}});
    expectPacedAttempts("dshow open input fail");

    // Stops while the reopen is still failing. A later attempt must not set the object running
    // again.
    capture->CaptureSessionStop();
    EXPECT_FALSE(capture->CaptureSessionIsRunning());
    second.setFault(Fault::None);
    ASSERT_TRUE(capture->CaptureSessionStart());
    EXPECT_TRUE(shows(viewer->next(), kOther));
    // Only the very first start made a session; the retries and the second start carried on with
    // it.
    EXPECT_EQ(log.count("start_create_capture_session"), 1U);
}

TEST_F(WebcamRecoveryTest, ASilentOpenGivesUpAfterThreeSecondsAndCanBeTriedAgain) {
    EmulatedWebcam webcam(dev / "video0", {});
    // The camera opens and starts its stream as usual but answers each fetch with EAGAIN, so only
    // a time limit can end the wait for a picture.
    webcam.setFault(Fault::Silent);
    const auto capture = makeCapture();

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(capture->CaptureSessionStart());
    const auto waited = std::chrono::steady_clock::now() - begin;
    // Measured in real time. The upper bound is wide because a busy machine may add to the three
    // seconds.
    EXPECT_GE(waited, 3s);
    EXPECT_LT(waited, 15s);
    EXPECT_FALSE(webcam.isStreaming());

    // The same object must be usable after the failure, without being made anew.
    webcam.setFault(Fault::None);
    ASSERT_TRUE(capture->CaptureSessionStart());
    EXPECT_TRUE(shows(viewer->next(), kUsual));
}

// Starts and stops twenty times without waiting for pictures, so that requests overtake the
// capture thread. What counts is the last request: silence after the stop, pictures after the
// start.
TEST_F(WebcamLifecycleTest, RapidStartsAndStopsEndInTheLastRequestedState) {
    const EmulatedWebcam webcam(dev / "video0", {});
    const auto capture = makeCapture();
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(capture->CaptureSessionStart());
            capture->CaptureSessionStop();
        }
        // One pass may have been under way.
        const int atStop = viewer->count;
        std::this_thread::sleep_for(150ms);
        // Allows one picture more, as a delivery already under way when the stop came may still
        // finish.
        EXPECT_LE(viewer->count, atStop + 1);

        ASSERT_TRUE(capture->CaptureSessionStart());
        viewer->next(2);
        capture->CaptureSessionStop();
        ASSERT_TRUE(capture->CaptureSessionStart());
        viewer->next(3);
    }
}

TEST_F(WebcamLifecycleTest, AStoppedCameraIsNotTakenForAStalledOne) {
    const EmulatedWebcam webcam(dev / "video0", {});
    const auto capture = startCapture();
    viewer->next(3);
    capture->CaptureSessionStop();
    // Puts ten seconds between the last picture and now, far longer than a stall needs. Only
    // knowing that it was stopped keeps the monitor from a reset.
    EmulatedWebcam::letTimePass(10s);
    // Ten of the monitor's checks.
    std::this_thread::sleep_for(600ms);
    // After the start, a camera that takes long for its first picture may well be opened again.
    EXPECT_FALSE(log.contains("monitor_thread::reset_block::"));

    ASSERT_TRUE(capture->CaptureSessionStart());
    EXPECT_TRUE(shows(viewer->next(), kUsual));
}

// A session that was created but not started already streams. At 5 pictures a second the camera
// has taken four after 0.8 s, numbered 0 to 3, and none of them may be delivered later.
TEST_F(WebcamLifecycleTest, WhatTheCameraSawWhileStoppedIsNeverDelivered) {
    const EmulatedWebcam webcam(dev / "video0", {.modes = {{kYuyv, 320, 240, {1, 5}}}});
    const auto capture = makeCapture();
    ASSERT_TRUE(capture->CaptureSessionCreate());
    ASSERT_TRUE(support::waitUntil([&] { return webcam.picturesTaken() >= 4; }));
    EXPECT_EQ(viewer->count, 0);

    // Set before the start, so that the picture checked is the first one delivered.
    viewer->expect(1);
    ASSERT_TRUE(capture->CaptureSessionStart());
    // The lower half of the picture gives its number. Number 4 has luma 40, which reads back as
    // (40 - 18) / 5 = 4; anything lower was taken before the start.
    EXPECT_GE(counterOf(viewer->collect().front()), 4);
}

TEST_F(WebcamLifecycleTest, NothingArrivesAfterDestroyWhileOtherThreadsUseTheObject) {
    const EmulatedWebcam webcam(dev / "video0", {});
    const auto capture = makeCapture();
    // Declared after the camera and the capture object, so it is asked to stop and joined before
    // either of them goes.
    const std::jthread meddler([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            capture->delegate = viewer;
            EXPECT_EQ(capture->getCameraId().name, "Webcam");
            // 30 is the rate already in force, so this must succeed at any moment, with a session
            // or without.
            EXPECT_TRUE(capture->setCaptureFrameRate(30));
            capture->getLastOutputPixelFormat();
            std::this_thread::sleep_for(2ms);
        }
    });
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(capture->CaptureSessionStart());
        // Every other round destroys the session right after the start, perhaps before a picture
        // has come through.
        if (round % 2 == 0) viewer->next(2);
        capture->CaptureSessionDestroy();
        const int atDestroy = viewer->count;
        EXPECT_FALSE(webcam.isStreaming());
        std::this_thread::sleep_for(100ms);
        // Unlike after a stop, not even one more picture is allowed: when destroy returns, the
        // capture thread must have finished.
        EXPECT_EQ(viewer->count, atDestroy);
    }
}

TEST_F(WebcamLifecycleTest, TheDelegateMayDropTheLastReferenceToTheCamera) {
    struct Owner : QRVVideoCaptureDelegate {
        // Runs on the capture thread, so the capture object is destroyed in the middle of
        // delivering a picture, by the very thread that its end has to wait for.
        void onNewVideoCaptureData(Picture, std::shared_ptr<QRVVideoFrameContext>) override { capture = nullptr; }
        QRVGuarded<std::shared_ptr<QRVVideoCapture>> capture;
    };
    const EmulatedWebcam webcam(dev / "video0", {});
    const auto owner = std::make_shared<Owner>();
    auto capture = startCapture();
    capture->delegate = owner;
    // Leaves the owner with the only reference. A picture that comes before this line finds
    // nothing to drop, and the next one does it.
    owner->capture = std::move(capture);

    ASSERT_TRUE(logs("输出帧数："));
    // Even when it ends from within its own callback, the object has to close the camera.
    EXPECT_FALSE(webcam.isStreaming());
}

}  // namespace
