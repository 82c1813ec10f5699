/*
 * Each test films numbered pictures through Alice's engine and judges the stream by two records:
 * the frames she sent and the pictures Bob was shown. A test scripts the link, meaning its bit
 * rate and the filter on its frames, then connects the parties and films until a condition holds.
 * Counts and numbers noted before a step tell what came after it from what was already there. The
 * last test uses FFmpeg's capture on a virtual camera instead, so it only pumps and waits while
 * pictures arrive by themselves.
 */
#include <compat/cameras.h>
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>

#include <filesystem>
#include <set>

#include "support/files.h"
#include "video/streams/streamfixture.h"
#include "video/videodecodercount.h"

namespace {

TEST_F(VideoStreamTest, PreviewComesFirstAndThenPicturesArriveInOrderAndMatchTheSource) {
    // Neither engine has a session before connect(), so the camera can feed previews while nothing
    // goes onto the link.
    ASSERT_TRUE(alice.engine->StartPreview());
    ASSERT_TRUE(filmUntil([&] { return alice.viewer->previews >= 3; }));
    EXPECT_TRUE(sent().empty());

    connect();
    ASSERT_TRUE(filmUntilShown(40, 720));
    expectAllShownCleanAndInOrder();
    EXPECT_EQ(shown().back().uid, kAlice);
    EXPECT_TRUE(sent().front().isIFrame);
}

TEST_F(VideoStreamTest, SizeAndFrameRateFollowTheBitRateAndTheSequenceStaysUnbroken) {
    // A busy machine can lose pictures but never add any, so the shortest step tells the frame rate.
    const auto shortestRecentStep = [&] {
        // Reads five steps from the last six pictures, so six must have been shown and each needs
        // a number. filmUntilShown(6, height) ensures both, as a picture without a number never
        // matches the source. Numbers 30, 33, 36, 40, 43 and 46 give 3.
        uint32_t shortest = UINT32_MAX;
        for (auto picture = shown().end() - 5; picture != shown().end(); ++picture)
            shortest = std::min(shortest, *picture->number - *picture[-1].number);
        return shortest;
    };
    const auto settlesAt = [&](int kbps, int height, uint32_t step) {
        alice.transport->figures.suggestedBitrate = kbps;
        // The rate may settle later than the height, so up to twenty batches of six pictures are
        // tried. A batch that times out ends the attempts at once.
        for (int attempt = 0; attempt < 20 && filmUntilShown(6, height); ++attempt) {
            if (shortestRecentStep() == step) return true;
        }
        return false;
    };

    connect();
    ASSERT_TRUE(settlesAt(1200, 720, 1));
    // At about 30 filmed pictures a second, a step of 3 means that about 10 a second are sent.
    ASSERT_TRUE(settlesAt(150, 360, 3));
    ASSERT_TRUE(settlesAt(1200, 720, 1));

    // One switch down to 360 and one back up to 720. A third would mean that the size wavered.
    EXPECT_EQ(log.count("Encoder switched"), 2u);
    expectAllShownCleanAndInOrder();
    const auto frames = sent();
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i].seq, frames[i - 1].seq + 1);
}

TEST_F(VideoStreamTest, AThumbnailIsSentFromThreePartiesOnAndOnlyMembersAreShown) {
    alice.engine->callType = QRVCallMode::Multiparty;
    connect();
    ASSERT_TRUE(filmUntilShown(5, 720));
    EXPECT_TRUE(sent(true).empty());
    // Carol is no member yet, so frames in her name must not get a decoder. The one counted is
    // Alice's.
    for (const Frame& frame : sent()) deliver(frame, kCarol);
    EXPECT_EQ(gVideoDecoderCount, 1);

    // From here on only thumbnails reach Bob, so pictures of height 360 can come from no other
    // stream.
    carries = [](const Frame& frame) { return frame.isThumb; };
    alice.engine->setActiveParticipants(participantsOf({kAlice, kBob, kCarol}));
    ASSERT_TRUE(filmUntilShown(5, 360));
    EXPECT_TRUE(std::ranges::all_of(shown(), [](const auto& picture) { return picture.uid == kAlice; }));

    // Bob drops Alice while she goes on sending. Once his engine has logged the removal, more
    // thumbnails must arrive without bringing a decoder back.
    bob.engine->setActiveParticipants(participantsOf({kBob, kCarol}));
    EXPECT_TRUE(support::pumpUntil([&] { return log.contains("video from 1 decode history"); }));
    const size_t sentBefore = sent(true).size();
    ASSERT_TRUE(filmUntil([&] { return sent(true).size() > sentBefore + 3; }));
    EXPECT_EQ(gVideoDecoderCount, 0);
}

TEST_F(VideoStreamTest, CleanPicturesResumeAfterALostReferenceFrame) {
    constexpr size_t kLost = 3;
    // The filter is copied for each frame, so the count is shared between the copies. Frames 0, 1
    // and 2 pass, and frame 3 is lost.
    carries = [count = std::make_shared<size_t>(0)](const Frame&) { return (*count)++ != kLost; };
    connect();
    ASSERT_TRUE(filmUntil([&] { return sent().size() > kLost; }));

    QRVClock::advance(1s);  // An encoder sends no two I-frames within a second.
    bob.engine->askForIFrame(kAlice);
    const size_t askedAt = sent().size();
    ASSERT_TRUE(filmUntil([&] { return sent().size() > askedAt + 15; }));
    const auto frames = sent();
    // The search starts at the lost frame, so the I-frame that opened the stream does not count.
    EXPECT_TRUE(std::any_of(frames.begin() + kLost, frames.end(), [](const Frame& frame) { return frame.isIFrame; }))
        << "the answer must not wait for the next regular I-frame";
    EXPECT_TRUE(filmUntilShown(15, 720));
}

TEST_F(VideoStreamTest, PicturesBeginSoonWhenTheFirstIFrameCameBeforeTheReceiverStarted) {
    // Starting an engine takes a while on a busy machine, and what comes meanwhile is dropped. All that follows the
    // I-frame builds on it.
    const QRVParticipants members = participantsOf({kAlice, kBob});
    ASSERT_TRUE(alice.join(members));
    ASSERT_TRUE(filmUntil([&] { return !sent().empty(); }));
    ASSERT_TRUE(sent().front().isIFrame);
    ASSERT_TRUE(bob.join(members));

    QRVClock::advance(1s);  // An encoder sends no two I-frames within a second.
    const size_t askableFrom = sent().size();
    ASSERT_TRUE(filmUntilShown(15, 720));
    const auto frames = sent();
    // Starts past the first frame, which is an I-frame itself. If two frames had been sent before
    // Bob could ask, the second I-frame must have an index below 22.
    const auto second = std::find_if(frames.begin() + 1, frames.end(), [](const Frame& f) { return f.isIFrame; });
    // The regular one would come five seconds' worth of frames after the first.
    EXPECT_LT(static_cast<size_t>(second - frames.begin()), askableFrom + 20) << "nobody asked for an I-frame";
    expectAllShownCleanAndInOrder();
}

TEST_F(VideoStreamTest, TheStreamResumesAtItsSizeAfterTheCameraWasOff) {
    alice.transport->figures.suggestedBitrate = 400;
    connect();
    ASSERT_TRUE(filmUntilShown(5, 360));
    ASSERT_TRUE(alice.engine->setCameraOn(0));
    EXPECT_FALSE(ScriptedCamera::open);

    ASSERT_TRUE(alice.engine->setCameraOn(1));
    // Waiting for a number more than five higher ensures that the pictures seen were filmed after
    // the camera came back, not left over from before.
    const uint32_t lastBeforePause = lastNumber;
    ASSERT_TRUE(filmUntil([&] { return shown().back().number > lastBeforePause + 5; }));
    EXPECT_TRUE(std::ranges::all_of(shown(), [](const auto& picture) { return picture.height == 360; }));
    expectAllShownCleanAndInOrder();
}

/// The names of this process's threads, without the dispatch queues' own, which outlive any call.
std::multiset<std::string> mediaThreads() {
    // A multiset, because threads can share a name and a second one of the same name must count as
    // a leak.
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string name = support::readFile(task.path() / "comm");
        // A thread can end between the listing and the reading of its name, so an empty name is
        // passed over.
        if (!name.empty() && !name.starts_with("vuder-")) names.insert(name);
    }
    return names;
}

TEST_F(VideoStreamTest, CancelledAndRepeatedCallsLeaveNoCameraThreadOrSession) {
    compat::setVirtualCameras({{"Alice"}});
    FFmpegVideoCaptureSetForceOutputPixelFormat(LMPixelFormatYUV420P);
    alice.engine->setCaptureImplFac(FFmpegVideoCaptureImplFactory);
    alice.engine->setVideoPreset(QRVCallVideoPreset::Size1280x720);
    const auto seesMore = [&](int height) {
        const size_t before = shown().size();
        return support::pumpUntil(
            [&] { return shown().size() > before + 3 && shown().back().number && shown().back().height == height; });
    };

    // A sanitizer starts a thread of its own along with the first other one.
    std::thread([] {}).join();
    // Taken before the first call. Later checks ask whether the current threads are all among
    // these, so fewer may remain but no additional one.
    const auto threadsBefore = mediaThreads();

    // Opening a camera has a time limit, which a busy machine can miss.
    const auto previews = [&] { return support::waitUntil([&] { return alice.engine->StartPreview(); }); };

    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(previews());
        // Stops a preview that never became a call, so the next preview must be able to open the
        // camera again.
        alice.engine->Stop();

        ASSERT_TRUE(previews());
        alice.transport->figures.suggestedBitrate = 400;
        connect();
        // A weak pointer, since a shared one would itself keep the camera alive and the check
        // below could not pass.
        const std::weak_ptr<QRVVideoCapture> camera = alice.engine->getDevice();
        ASSERT_TRUE(seesMore(360));
        ASSERT_TRUE(alice.engine->setCameraOn(0));
        ASSERT_TRUE(support::waitUntil([&] { return alice.engine->setCameraOn(1); }));
        // The call ends in the middle of an encoder switch.
        alice.transport->figures.suggestedBitrate = 1200;
        // The log spans all rounds, so round 0 needs one such line, round 1 needs two and round 2
        // needs three.
        ASSERT_TRUE(support::pumpUntil([&] { return log.count("starting switch video size") > size_t(call); }));
        alice.engine->Stop();
        bob.engine->Stop();

        EXPECT_TRUE(support::pumpUntil([&] {
            return camera.expired() && std::ranges::includes(threadsBefore, mediaThreads());
        })) << testing::PrintToString(mediaThreads());
        EXPECT_EQ(gVideoDecoderCount, 0);
    }
}

}  // namespace
