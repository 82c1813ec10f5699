/*
 * Runs two video engines in one process and joins them by scripted sessions. A filmed picture goes
 * through Alice's encoder to her session's callback, which records the frame and, if the filter
 * lets it pass, hands it to Bob's engine. Bob's viewer reads the number stamped in each picture
 * and compares the rest with what the source would draw for it, so no originals need to be kept.
 * The list of sent frames is guarded by a mutex, while the shown pictures belong to the main
 * thread, which must be pumped for them to arrive.
 */
#pragma once

#include <compat/framestamp.h>
#include <gtest/gtest.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "support/framenumber.h"
#include "support/logcapture.h"
#include "support/wait.h"
#include "video/scriptedcamera.h"

using namespace std::chrono_literals;

/// The source: 720p, in bands of brightness that move with the picture's number, which is stamped below them.
namespace source {

constexpr LMVideoSize kSize{1280, 720};

// A triangle wave between 40 and 200. For picture 1 and row 10, 5 + 7 is 12, which lies 148 from
// 160, so the brightness is 188. The next picture differs by 7 in nearly every row, which is what
// lets errorOf tell neighbours apart.
inline uint8_t lumaAt(uint32_t number, int row) {
    return static_cast<uint8_t>(40 + std::abs(static_cast<int>((row / 2 + number * 7) % 320) - 160));
}

inline std::shared_ptr<TestPicture> picture(uint32_t number) {
    namespace stamp = compat::framestamp;
    auto picture = std::make_shared<TestPicture>(kSize);
    const auto row = [&](int y) { return &picture->bytes[y * kSize.width]; };
    // Only the brightness plane, which comes first in the buffer, is drawn. The colour planes
    // behind it keep their neutral 128.
    for (int y = 0; y < kSize.height; ++y) std::memset(row(y), lumaAt(number, y), kSize.width);
    for (int cell = 0; cell < stamp::kCells; ++cell) {
        const stamp::Area area = stamp::cellArea(cell);
        // The first cell carries the highest bit of the encoded number and the last cell the
        // lowest.
        const bool light = (stamp::encode(number) >> (stamp::kCells - 1 - cell) & 1) != 0;
        // Areas are fractions of the picture. The start is cut to a whole pixel and the width gets
        // one more, so that rounding leaves no gap between cells.
        for (int y = int(area.top * kSize.height); y < (area.top + area.height) * kSize.height; ++y) {
            std::memset(row(y) + int(area.left * kSize.width), light ? stamp::kLightLuma : stamp::kDarkLuma,
                        size_t(area.width * kSize.width) + 1);
        }
    }
    return picture;
}

/// The mean difference in brightness between a picture of any size and the source's of that number, above the stamp.
inline int errorOf(const LMVideoImageBuffer& image, uint32_t number) {
    const auto [width, height] = image.getImageSize();
    int sum = 0, count = 0;
    // Samples every fourth row of the upper 80 percent and every 64th column. Each row is scaled
    // back to the source, so row 100 of a 360p picture is compared with source row 200. The buffer
    // must have no padding between rows.
    for (int y = 0; y < height * 8 / 10; y += 4) {
        for (int x = 0; x < width; x += 64, ++count)
            sum += std::abs(image.getRawBuffer()[y * width + x] - lumaAt(number, y * kSize.height / height));
    }
    return sum / count;
}

}  // namespace source

/// Reads each remote picture as it is shown.
struct Viewer : QRVVideoEngineDelegate {
    struct Shown {
        std::optional<uint32_t> number;
        int height;
        bool matchesSource;
        int64_t uid;
    };

    void onRemoteVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>,
                                 int64_t uid) override {
        // All callbacks must come on the thread that built the viewer, because the tests read its
        // records there without a lock.
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        const auto [width, height] = image->getImageSize();
        const auto number = support::readFrameNumber(image->getRawBuffer(), width, height);
        // An unreadable stamp leaves the number empty and counts as no match. The limit of 4
        // leaves room for coding loss but stays below the difference of about 7 between
        // neighbouring pictures.
        shown.push_back({number, height, number && source::errorOf(*image, *number) <= 4, uid});
    }
    void onLocalVideoFrameReady(std::shared_ptr<LMVideoImageBuffer>, std::shared_ptr<QRVVideoFrameContext>) override {
        ++previews;
    }
    void onLowBandwidth(bool) override {}

    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Shown> shown;
    int previews = 0;
};

/// Alice's engine sends real H.264 to Bob's, over a link that the test can tamper with.
class VideoStreamTest : public testing::Test {
protected:
    static constexpr int64_t kAlice = 1, kBob = 2, kCarol = 3;

    struct Frame {
        shared_const_buffer data, context;
        short seq;
        bool isIFrame, isThumb;
    };

    struct Party {
        explicit Party(int64_t uid) : transport(std::make_shared<support::ScriptedSession>(uid)) {
            engine->setEncoderImplFac(FFmpegVideoEncoderImplFactory);
            engine->setDecoderImplFac(FFmpegVideoDecoderImplFactory);
            engine->setVideoCodecCategory(VideoCodecCategory::H264);
            engine->delegate = viewer;
        }

        // The members are put into the session before the engine gets it, so the engine never
        // meets a session without them.
        bool join(QRVParticipants members) {
            transport->participants = std::move(members);
            engine->setTransportSession(transport);
            return engine->Start();
        }

        std::shared_ptr<QRVVideoEngine> engine = QRVVideoEngine::init();
        const std::shared_ptr<Viewer> viewer = std::make_shared<Viewer>();
        const std::shared_ptr<support::ScriptedSession> transport;
    };

    VideoStreamTest() {
        isolateFromMachine();
        av_log_set_level(AV_LOG_ERROR);
        alice.engine->setCaptureImplFac(ScriptedCamera::factory);
        // Every frame is recorded, even one that the filter then drops, so sent() tells what Alice
        // sent and not what Bob got. The lock covers the list alone, so a filter may itself call
        // sent().
        alice.transport->onVideo = [this](auto data, auto context, short seq, bool isIFrame, bool isThumb) {
            const Frame frame{data, context, seq, isIFrame, isThumb};
            {
                std::lock_guard lock(mutex_);
                sent_.push_back(frame);
            }
            if (carries.load()(frame)) deliver(frame);
        };
        // Bob's request reaches Alice's engine directly, as the filter applies only to video
        // frames.
        bob.transport->onAskForIFrame = [this](int64_t) {
            alice.engine->askForIFrameFrom(alice.transport, kBob, false, nullptr);
        };
    }

    /// An engine is gone only when its sessions are, and they only when their codecs are.
    void TearDown() override {
        for (Party* party : {&alice, &bob}) party->engine->Stop();
        for (Party* party : {&alice, &bob}) party->transport->close();
        // A count of one means that only the party still holds its engine. Only then are the
        // camera script and the machine's own sources restored, as a live engine could still use
        // them.
        EXPECT_TRUE(support::pumpUntil([&] { return alice.engine.use_count() == 1 && bob.engine.use_count() == 1; }));
        ScriptedCamera::reset();
        rejoinMachine();
    }

    void connect(std::initializer_list<int64_t> members = {kAlice, kBob}) {
        // Bob joins first, so that he is ready for the I-frame that opens Alice's stream. A failed
        // assertion leaves only this method, and the test itself goes on.
        ASSERT_TRUE(bob.join(participantsOf(members)));
        ASSERT_TRUE(alice.join(participantsOf(members)));
    }

    void deliver(const Frame& frame, int64_t from = kAlice) {
        bob.engine->didReceiveVideoData(bob.transport, frame.data, frame.context, frame.seq, from);
    }

    /// Alice's camera runs at about 30 pictures a second until the condition holds.
    [[nodiscard]] bool filmUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 4 * support::kDeadline;
        // The condition is checked first, so nothing is filmed if it already holds. Numbers rise
        // through the whole test, even for pictures offered while the camera is off.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ScriptedCamera::deliver(*alice.engine, source::picture(++lastNumber));
            support::pumpFor(30ms);
        }
        return true;
    }

    /// Until Bob has been shown that many more pictures in a row that match the source at that height.
    [[nodiscard]] bool filmUntilShown(size_t count, int height) {
        // If 10 pictures were shown before and 5 are wanted, at least 15 are needed. Should the
        // 13th be bad, the wait lasts until the 18th.
        const size_t before = shown().size();
        return filmUntil([&] {
            return shown().size() >= before + count &&
                   std::all_of(shown().end() - static_cast<ptrdiff_t>(count), shown().end(),
                               [&](const auto& picture) { return picture.matchesSource && picture.height == height; });
        });
    }

    const std::vector<Viewer::Shown>& shown() const { return bob.viewer->shown; }

    void expectAllShownCleanAndInOrder() const {
        for (size_t i = 0; i < shown().size(); ++i) {
            ASSERT_TRUE(shown()[i].matchesSource) << "picture " << i;
            // Numbers must rise strictly: gaps are allowed, repeats are not.
            ASSERT_TRUE(i == 0 || shown()[i].number > shown()[i - 1].number) << "picture " << i;
        }
    }

    // Returns a copy, so its iterators stay valid while Alice goes on sending. Iterators from two
    // calls must not be mixed.
    std::vector<Frame> sent(bool thumb = false) {
        std::lock_guard lock(mutex_);
        std::vector<Frame> frames;
        std::ranges::copy_if(sent_, back_inserter(frames), [&](const Frame& frame) { return frame.isThumb == thumb; });
        return frames;
    }

    using Filter = std::function<bool(const Frame&)>;
    static bool mainStream(const Frame& frame) { return !frame.isThumb; }

    // Declared before the parties, so that it is there from their construction until after their
    // destruction.
    support::LogCapture log;
    Party alice{kAlice}, bob{kBob};
    /// Which frames reach Bob.
    QRVGuarded<Filter> carries{mainStream};
    uint32_t lastNumber = 0;

private:
    std::mutex mutex_;
    std::vector<Frame> sent_;
};
