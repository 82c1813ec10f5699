/*
 * Runs FFmpeg-backed encoders on numbered scenes and checks the packets that reach the delegate:
 * their contexts, key frames, measured rate and decodability. Most tests send pictures one at a
 * time so that none is dropped; others close the delegate's gate to stall the encoder's thread and
 * watch the queue. Scripted FFmpeg calls record what the codec is given or make it fail. Time and
 * chance are fixed through the clock and the draw, which together decide when a codec may be
 * reopened.
 */
#include <vuder/clock.h>

#include <random>
#include <thread>

#include "codecfixture.h"
#include "scriptedffmpeg.h"
#include "support/process.h"

using namespace std::chrono_literals;
using enum VideoCodecCategory;
using support::waitUntil;
using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Gives scene numbers and not positions in the list, so the results stay meaningful after packets
// have been taken or pictures dropped.
std::vector<int> iFramesOf(const std::vector<Packet>& packets) {
    std::vector<int> indices;
    for (const Packet& packet : packets) {
        if (packet.ctx->isIFrame()) indices.push_back(packet.index());
    }
    return indices;
}

/// A scene with so much grain that it takes whatever rate it is given.
Image grainyScene(int index) {
    // Built once and shared by all pictures; the default seed keeps the measured rates repeatable.
    static const Bytes grain = [] {
        Bytes bytes(1 << 18);
        std::ranges::generate(bytes, [random = std::minstd_rand()]() mutable { return random() >> 8 & 0x0F; });
        return bytes;
    }();
    auto picture = scene(index);
    auto* luma = const_cast<uint8_t*>(picture->getRawBuffer());
    // The offset stays below 100,000 and a picture reads 320 x 240 = 76,800 bytes from it, so the
    // end is below 176,800 and inside the 262,144 bytes of grain. Moving the offset keeps
    // neighbouring pictures from sharing their grain, which would make it cheap to predict.
    const uint8_t* noise = grain.data() + index * 7919 % 100'000;
    for (int i = 0; i < kSize.width * kSize.height; ++i) luma[i] += noise[i];
    return picture;
}

/// Holds the encoder's thread in the delegate with picture 7, and leaves three more pictures waiting behind it.
/// Gives the last of them, which is released once the thread has got past it.
std::weak_ptr<LMVideoImageBuffer> blockWithThreeWaiting(Sender& sender) {
    // The codec holds back five pictures, so these seven get it past its delay, and the next one
    // brings out a packet that reaches the closed gate. The numbers assume a sender that has sent
    // nothing yet.
    sender.sendScenes(7);
    sender.sink->gate.close();
    sender.post(scene(7), 7);
    EXPECT_TRUE(sender.sink->gate.awaitArrival());
    Image last;
    // Counting with `sender.next` leaves it at 11, so a later `sendScenes` continues behind the
    // waiting pictures.
    for (sender.next = 8; sender.next < 11; ++sender.next) {
        last = scene(sender.next);
        sender.post(last, sender.next);
    }
    // Returned as a weak pointer: the last strong one here ends with the function, and from then
    // on the encoder alone keeps the picture alive.
    return last;
}

/// One of the rates of the codec that each picture is given to.
struct RateOfEachPicture {
    // The hook reads the rate from the codec's context just before the real call, so it records
    // what is in force for that picture. The null frame that starts a flush is left out. The hook
    // captures `this`, so the object must stay where it is and outlive the sender.
    explicit RateOfEachPicture(int64_t AVCodecContext::*rate) {
        ffmpeg.sendFrame = [this, rate](AVCodecContext* context, const AVFrame* frame) {
            if (frame) values.add(context->*rate);
            return __real_avcodec_send_frame(context, frame);
        };
    }

    Received<int64_t> values;
    ScriptedFFmpeg ffmpeg;
};

double kbpsOf(const std::vector<Packet>& packets) {
    size_t bytes = 0;
    for (const Packet& packet : packets) bytes += packet.data.size();
    // Bits divided by milliseconds are kilobits a second: 90 packets of 111,375 bytes in all last
    // 2,970 ms and give 300. The time comes from the number of packets, so the real speed of the
    // test plays no part.
    return 8.0 * static_cast<double>(bytes) / static_cast<double>(packets.size() * kFrameMs);
}

/// Opens the codec at `opened` bits a second, raises the rate to 200 kbit/s once the codec may be opened again, and
/// measures what it spends after it has settled.
double kbpsAfterARaiseTo200k(Sender& sender, int opened) {
    sender.encoder->setAverageBitRate(opened);
    sender.sendScenes(8);
    QRVClock::advance(2s);
    sender.encoder->setAverageBitRate(200'000);
    for (int i = 8; i < 100; ++i) {
        // The first 32 pictures after the raise are thrown away as settling, and what comes out
        // afterwards is measured.
        if (i == 40) sender.sink->packets.take();
        sender.send(grainyScene(i), i);
    }
    return kbpsOf(sender.sink->packets.take());
}

class BothCodecsTest : public ::testing::TestWithParam<VideoCodecCategory> {};

INSTANTIATE_TEST_SUITE_P(, BothCodecsTest, ::testing::Values(H264, HEVC),
                         [](const auto& info) { return info.param == H264 ? "H264" : "HEVC"; });

TEST_P(BothCodecsTest, RoundTripKeepsEachPictureWithItsContext) {
    Sender sender(GetParam());
    sender.sendScenes(20);
    // Checked before the flush, as `finish` brings out whatever the codec still holds.
    EXPECT_LE(sender.encoder->pendingFrameCnt(), 5) << "pictures held back";
    const auto packets = sender.finish();

    ASSERT_EQ(packets.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(packets[i].index(), i);
        EXPECT_EQ(packets[i].pts, packets[i].ctx->captureTimeMs);
    }
    EXPECT_THAT(iFramesOf(packets), ElementsAre(0));

    Receiver receiver;
    EXPECT_TRUE(decodesToScenes(receiver, packets));
    for (const auto& formats : {sender.sink->formats.all(), receiver.sink->formats.all()}) {
        ASSERT_EQ(formats.size(), 1);
        EXPECT_EQ(formats[0].codec, static_cast<int>(GetParam()));
        EXPECT_EQ(formats[0].size, kSize);
    }
}

TEST_P(BothCodecsTest, FfprobeReadsTheDump) {
    const DebugSwitch debug("encoder_output_debug");
    Sender sender(GetParam());
    sender.sendScenes(12);
    // Ends the encoder so that the dump is complete before ffprobe opens it by its name in the
    // current directory.
    sender.encoder.reset();

    const auto probe = support::run({"ffprobe", "-v", "error", "-count_frames", "-of", "csv=p=0", "-show_entries",
                                     "stream=codec_name,profile,width,height,nb_read_frames",
                                     GetParam() == H264 ? "7_320_240_main.264" : "7_320_240_main.265"});
    // The expected count is that of the delivered packets and not 12, since the codec may still
    // have held pictures when it was destroyed.
    EXPECT_THAT(probe.output, HasSubstr(std::string(GetParam() == H264 ? "h264,High" : "hevc,Main") + ",320,240," +
                                        std::to_string(sender.sink->packets.size())));
}

TEST_P(BothCodecsTest, MeasuredRateFollowsTheSetRate) {
    constexpr int kSettling = 30;
    constexpr int kMeasured = 90;
    Sender sender(GetParam());
    sender.encoder->setMaxBitRate(4'000'000);

    // Goes up and then down again, so both directions are covered, and the last round would show a
    // rate stuck at 1500.
    for (const int kbps : {300, 1500, 300}) {
        // Set once, and too soon after the last I-frame for an encoder that must be opened again.
        sender.encoder->setAverageBitRate(kbps * 1000);
        for (int i = 0; i < kSettling + kMeasured; ++i, ++sender.next) {
            if (i == 2) QRVClock::advance(2s);
            // The first five pictures after each change draw 1 and the rest 0, the value that
            // tests below call `reopens`. The object lives for one turn, so each picture gets its
            // own setting.
            const FixedDraw draw(i < 5 ? 1 : 0);
            // Drops the packets of the 30 settling pictures, so the old rate does not weigh on the
            // measurement.
            if (i == kSettling) sender.sink->packets.take();
            sender.send(grainyScene(sender.next), sender.next);
        }
        const double measured = kbpsOf(sender.sink->packets.take());
        EXPECT_NEAR(measured, kbps, kbps * 0.2);
        RecordProperty("kbps_at_" + std::to_string(sender.next), static_cast<int>(measured));
    }
    // H.264 takes a new rate in the open codec, while HEVC is opened once for each of the three
    // rates.
    EXPECT_EQ(sender.sink->formats.size(), GetParam() == H264 ? 1 : 3) << "times opened";
}

TEST(EncoderTest, CodecOpenedWithoutARateFollowsTheFirstOneSet) {
    const FixedDraw reopens(0);
    Sender sender;
    // A rate of 0 stands for none at the opening; the first real rate must still be met within 40
    // kbit/s.
    EXPECT_NEAR(kbpsAfterARaiseTo200k(sender, 0), 200, 40);
}

TEST(EncoderTest, RateBelowAKilobitOpensTheCodecAtTheLeastThatItTakes) {
    // Declared before the sender, and therefore destroyed after it, so the hook stays valid for as
    // long as the encoder can call it.
    RateOfEachPicture rates(&AVCodecContext::bit_rate);
    const FixedDraw reopens(0);
    Sender sender;
    // Opened there, moved there while open, and opened anew there.
    sender.encoder->setAverageBitRate(500);
    sender.sendScenes(3);
    sender.encoder->setAverageBitRate(200'000);
    sender.sendScenes(2);
    sender.encoder->setAverageBitRate(999);
    sender.sendScenes(2);
    sender.encoder->setOutputSize({160, 120});
    sender.sendScenes(3);
    // The second opening is due to the new size. The three rates before it were all taken by the
    // first codec.
    EXPECT_EQ(sender.sink->formats.size(), 2) << "times opened";
    // The ten values follow the calls: three pictures at 500 raised to 1000, two at 200,000, two
    // at 999 raised to 1000, and three in the resized codec, again at 1000.
    EXPECT_THAT(rates.values.all(), ElementsAre(1000, 1000, 1000, 200'000, 200'000, 1000, 1000, 1000, 1000, 1000));
}

TEST(EncoderTest, CodecOpenedBelowWhatItTakesFollowsARaisedRateAsOneOpenedAtIt) {
    const FixedDraw reopens(0);
    // What libx264 spends on a raised rate depends on what it was opened with.
    const auto spentOnceOpenedAt = [](int opened) {
        Sender sender;
        const double kbps = kbpsAfterARaiseTo200k(sender, opened);
        // One opening proves that the raise was made in the running codec; after a reopening the
        // comparison would say nothing about the rate at which it was first opened.
        EXPECT_EQ(sender.sink->formats.size(), 1) << "times opened at " << opened;
        return kbps;
    };
    // A rate that comes to no kilobit, and one whose buffer comes to none.
    const double reference = spentOnceOpenedAt(2000);
    for (const int opened : {500, 1100}) EXPECT_NEAR(spentOnceOpenedAt(opened), reference, reference * 0.1) << opened;
}

TEST(EncoderTest, ARefusedCeilingStaysInTheCodecWhileARefusedAverageReopensIt) {
    RateOfEachPicture ceilings(&AVCodecContext::rc_max_rate);
    const FixedDraw reopens(0);
    // libx265 takes its rates only when it opens.
    Sender sender(HEVC);
    sender.sendScenes(4);
    QRVClock::advance(2s);
    EXPECT_TRUE(sender.encoder->setMaxBitRate(3'000'000));
    sender.sendScenes(4);
    EXPECT_EQ(sender.sink->formats.size(), 1) << "times opened";
    // The context's ceiling changes although the codec stays open, so the new value is stored even
    // where the running codec does not act on it.
    EXPECT_NE(ceilings.values.all().back(), ceilings.values.all().front());

    // No further clock advance is needed here: the 2 seconds above still count, as changing the
    // ceiling opened no codec.
    sender.encoder->setAverageBitRate(500'000);
    sender.sendScenes(2);
    EXPECT_EQ(sender.sink->formats.size(), 2) << "times opened";
}

TEST(EncoderTest, ARateSkippedAsTheCodecHangsWaitsForTheNextCodec) {
    RateOfEachPicture rates(&AVCodecContext::bit_rate);
    const support::LogCapture log;
    Sender sender;
    const auto waiting = blockWithThreeWaiting(sender);
    // Tasks that change nothing in an open codec.
    for (int i = 0; i < 3; ++i) sender.encoder->prepareEncodeContext(LMPixelFormatYUV420P, kSize);
    // Moving the clock makes the blocked thread look hung, so the next rate is not queued as a
    // task. The log line shows that it took this path.
    QRVClock::advance(3s);
    sender.encoder->setAverageBitRate(600'000);
    EXPECT_EQ(log.count("skip this config function."), 1);

    sender.sink->gate.open();
    // Once the last waiting picture is released, the thread has worked off the pictures queued
    // before the rate was set.
    ASSERT_TRUE(waitUntil([&] { return waiting.expired(); }));
    sender.sendScenes(3);
    // Makes the encoder replace its codec. The three pictures before it still ran at the old rate,
    // so just the two after it can show 600,000.
    sender.encoder->handleEnterForeground();
    sender.sendScenes(2);
    EXPECT_THAT(rates.values.all(), Each(AnyOf(1'000'000, 600'000)));
    EXPECT_EQ(std::ranges::count(rates.values.all(), 600'000), 2) << "pictures given to the new codec";
}

TEST_P(BothCodecsTest, ForcedIFrameLetsAFreshDecoderStart) {
    static std::atomic<int64_t> now{1'000'000};
    // The lambda captures nothing, so the time it returns is a static value that the test moves by
    // hand.
    QRVClock::setWallSource([] { return now.load(); });
    const support::LogCapture log;
    Sender sender(GetParam());
    sender.sendScenes(8);
    // At 999 after the first I-frame the request is ignored; one more makes 1000 and it is
    // honoured. The I-frames are therefore 0 and 10, with none at 8.
    now += 999;
    sender.encoder->forceIFrame();
    sender.sendScenes(2);
    now += 1;
    sender.encoder->forceIFrame();
    sender.sendScenes(12);
    auto packets = sender.finish();
    // Restored before the first assertion that could leave the test early, so the fixed time does
    // not leak into others.
    QRVClock::setWallSource(nullptr);

    ASSERT_THAT(iFramesOf(packets), ElementsAre(0, 10));
    EXPECT_FALSE(log.contains("output pframe when we set forceIframe"));
    Receiver late;
    // Packets 1 to 9 depend on an I-frame that this decoder never saw, so they must give no
    // pictures. It then starts cleanly at packet 10.
    EXPECT_TRUE(late.decode({packets.begin() + 1, packets.begin() + 10}).empty());
    EXPECT_TRUE(decodesToScenes(late, {packets.begin() + 10, packets.end()}));
}

TEST(EncoderTest, InputMayChangeSizeAndFormatMidStream) {
    // The output keeps the shape of the input within the requested size: 1280 x 720 at a width of
    // 320 would be 180 lines high and is expected as 184.
    const struct {
        LMVideoSize input;
        LMPixelFormat format;
        LMVideoSize output;
    } kPhases[] = {
        {{640, 480}, LMPixelFormatYUYV422, {320, 240}},   {{640, 480}, LMPixelFormatBGRA, {320, 240}},
        {{320, 240}, LMPixelFormatYUV422P, {320, 240}},   {{320, 240}, LMPixelFormatYUV444P, {320, 240}},
        {{320, 240}, LMPixelFormatNV12, {320, 240}},      {{320, 240}, LMPixelFormatYUV420P, {320, 240}},
        {{316, 237}, LMPixelFormatYUV420P, {320, 240}},   {{1280, 720}, LMPixelFormatYUV420P, {320, 184}},
        {{161, 91}, LMPixelFormatYUV420P10LE, {160, 90}},
    };
    Sender sender;
    Receiver receiver;
    ASSERT_TRUE(sender.encoder->setOutputSize(kSize));
    for (const auto& phase : kPhases) {
        SCOPED_TRACE(sender.next);
        sender.sendScenes(8, phase.input, phase.format);
        // Taken without a flush, because a flush stops the encoder and the later phases need it
        // running.
        const auto packets = sender.sink->packets.take();
        ASSERT_TRUE(decodesToScenes(receiver, packets));
        // After eight pictures `next` is 8 and the last packet is number 2, so five pictures are
        // still inside the codec.
        EXPECT_EQ(packets.back().index(), sender.next - 6);
        EXPECT_EQ(receiver.sink->formats.all().back().size, phase.output);
    }
}

TEST(EncoderTest, ChangedSettingsReopenTheCodecAndTheLatestWins) {
    Sender sender;
    EXPECT_FALSE(sender.encoder->isReady());
    sender.encoder->prepareEncodeContext(LMPixelFormatYUV420P, {640, 480});
    EXPECT_TRUE(sender.encoder->setOutputSize({160, 120}));
    // Preparing opens the codec at 640 x 480, and the output size then opens it again, which makes
    // two formats before any picture is sent.
    ASSERT_TRUE(waitUntil([&] { return sender.sink->formats.size() == 2; }));
    EXPECT_TRUE(sender.encoder->isReady());
    EXPECT_EQ(sender.sink->formats.all().back().size, LMVideoSize(160, 120));
    // Refuses zero, a negative side, a width of 162 and 4096 x 2160, whereas 3840 x 2160 is
    // accepted just below.
    for (const LMVideoSize bad : {LMVideoSize(0, 120), {160, -1}, {162, 120}, {4096, 2160}}) {
        EXPECT_FALSE(sender.encoder->setOutputSize(bad));
    }
    // Set twice in a row, so the large size must give way to the later one.
    EXPECT_TRUE(sender.encoder->setOutputSize({3840, 2160}));
    EXPECT_TRUE(sender.encoder->setOutputSize({160, 120}));

    sender.encoder->setGopSize(4);
    sender.sendScenes(15);
    // Of 15 pictures, numbers 0 to 9 have come out and five are held back, so the I-frame due at
    // 12 is not in the list yet.
    EXPECT_THAT(iFramesOf(sender.sink->packets.take()), ElementsAre(0, 4, 8));

    sender.encoder->setVideoCodecCategory(HEVC);
    sender.sendScenes(1);
    EXPECT_EQ(sender.sink->formats.all().back().codec, QRVVideoFormat::kHevc);

    const support::LogCapture log;
    sender.encoder->setVideoCodecCategory(VP8);
    sender.sendScenes(1);
    EXPECT_TRUE(log.contains("current unsupport video codec 3"));
    EXPECT_FALSE(sender.encoder->isReady());
}

TEST(EncoderTest, AResizeToTheSizeItHasTakesNoPlaceFromAPicture) {
    const support::LogCapture log;
    Sender sender;
    ASSERT_TRUE(sender.encoder->setOutputSize(kSize));
    blockWithThreeWaiting(sender);
    // Three pictures are waiting and a fourth still fits. If this call queued a task, picture 11
    // would be the one refused.
    EXPECT_TRUE(sender.encoder->setOutputSize(kSize));
    Image last = scene(11);
    const std::weak_ptr<LMVideoImageBuffer> waiting = last;
    sender.post(std::move(last), 11);
    EXPECT_FALSE(log.contains("Unfinished video encoding task"));

    // Back to the size that it has, while a resize waits: the later one wins.
    EXPECT_TRUE(sender.encoder->setOutputSize({160, 120}));
    EXPECT_TRUE(sender.encoder->setOutputSize(kSize));
    sender.sink->gate.open();
    ASSERT_TRUE(waitUntil([&] { return waiting.expired(); }));
    // Picture 11 was posted by hand, so the numbering is moved past it.
    sender.next = 12;
    sender.sendScenes(2);
    EXPECT_EQ(sender.sink->formats.all().back().size, kSize);
    EXPECT_EQ(sender.finish().back().index(), 13);
}

TEST(EncoderTest, MatchingPictureIsLentAndLivesWhileTheCodecHoldsIt) {
    // Stands in for a codec that keeps its input: the hook takes a reference to the frame, and
    // `av_frame_ref` returns 0 on success just as the real call would.
    FFmpegPtr<AVFrame> held(av_frame_alloc());
    ScriptedFFmpeg ffmpeg;
    ffmpeg.sendFrame = [&](AVCodecContext*, const AVFrame* frame) { return av_frame_ref(held.get(), frame); };
    auto picture = scene(0);
    const uint8_t* pixels = picture->getRawBuffer();
    const std::weak_ptr<LMVideoImageBuffer> watched = picture;
    {
        Sender sender;
        // Moves the picture away, so the test owns no strong reference and `watched` shows whether
        // others do.
        sender.post(std::move(picture), 0);
        ASSERT_TRUE(waitUntil([&] { return sender.encoder->pendingFrameCnt() == 1; }));
    }
    // The same address means that the pixels were lent and not copied. The frame must then keep
    // the picture alive even though the encoder is gone.
    EXPECT_EQ(held->data[0], pixels);
    EXPECT_FALSE(watched.expired());
    held.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(EncoderTest, UnusablePicturesAreDroppedAndOthersKeepTheirContexts) {
    Sender sender;
    for (int i = 0; i < 12; ++i) {
        auto picture = scene(i);
        // A camera's own clock has nothing to do with the capture time in the context.
        picture->setTs(2'000'000'000'000 + i * kFrameMs);
        // The four bad pictures are a buffer one byte short, an empty one, a missing format and a
        // size of zero. Of 12 pictures 8 remain, and their contexts must not slip onto a
        // neighbour.
        if (i == 2) picture->setBuffer(shared_const_buffer(picture->getRawBufferSize() - 1));
        if (i == 4) picture->setBuffer({});
        if (i == 6) picture->setPixelFormat(LMPixelFormatNone);
        if (i == 8) picture->setSize(0, 0);
        sender.send(std::move(picture), i);
    }
    const auto packets = sender.finish();
    EXPECT_EQ(packets.size(), 8);
    Receiver receiver;
    EXPECT_TRUE(decodesToScenes(receiver, packets));
}

TEST(EncoderTest, FlushStopsAtItsLimitAndGivesAKeyFrameAContext) {
    Sender sender;
    for (int i = 0; i < 3; ++i) sender.encoder->encode(scene(i), nullptr);
    // Three pictures are fewer than the codec holds back, so both packets come from the flush,
    // which ends at its limit of 2 and leaves the third.
    sender.encoder->flush(0, 2);
    const auto packets = sender.sink->packets.take();
    ASSERT_EQ(packets.size(), 2);
    // The pictures were given no context, so the encoder has to supply one to carry the I-frame
    // mark.
    EXPECT_TRUE(packets[0].ctx->isIFrame());

    sender.sendScenes(8);
    EXPECT_EQ(sender.sink->packets.size(), 0) << "stopped by the flush";
    sender.encoder->handleEnterForeground();
    sender.sendScenes(2);
    // Scenes 0 to 7 were ignored, but their numbers are used up, so the reopened codec begins with
    // 8.
    EXPECT_THAT(iFramesOf(sender.finish()), ElementsAre(8));
}

TEST(EncoderTest, PersistentFailureReplacesTheCodecAndEndsAFlush) {
    ScriptedFFmpeg ffmpeg;
    std::atomic<int> error{AVERROR(EINVAL)};
    ffmpeg.sendFrame = [](AVCodecContext*, const AVFrame*) { return 0; };
    ffmpeg.receivePacket = [&](AVCodecContext*, AVPacket*) { return error.load(); };
    // With a draw of 1, ten failures with the first error do not close the codec. The second error
    // counts regardless: five leave the codec ready and the sixth closes it.
    const FixedDraw uncounted(1);
    Sender sender;
    sender.sendScenes(10);
    error = AVERROR_EXTERNAL;
    sender.sendScenes(5);
    EXPECT_TRUE(sender.encoder->isReady());
    sender.sendScenes(1);
    EXPECT_FALSE(sender.encoder->isReady());

    sender.sendScenes(1);
    // The next picture opens a new codec, which makes two formats. The flush then meets the same
    // error and must end without packets instead of trying for ever.
    EXPECT_EQ(sender.sink->formats.size(), 2);
    EXPECT_TRUE(sender.finish().empty());
    EXPECT_FALSE(sender.encoder->isReady());
}

TEST(EncoderTest, CodecThatIgnoresAnIFrameRequestIsReplaced) {
    ScriptedFFmpeg ffmpeg;
    ffmpeg.sendFrame = [](AVCodecContext* context, const AVFrame* frame) {
        // Erases the picture type that asks for an I-frame, so the request never reaches the real
        // encoder.
        if (frame) const_cast<AVFrame*>(frame)->pict_type = AV_PICTURE_TYPE_NONE;
        return __real_avcodec_send_frame(context, frame);
    };
    const FixedDraw resets(0);
    Sender sender;
    sender.sendScenes(10);
    QRVClock::advance(1s);
    sender.encoder->forceIFrame();
    sender.sendScenes(10);
    // The request was made for picture 10, yet the second I-frame is 18, the first picture of the
    // codec that replaced the deaf one.
    EXPECT_THAT(iFramesOf(sender.finish()), ElementsAre(0, 18));
}

TEST(EncoderTest, BlockedDelegateMakesItDropAndAHangIsBrokenFromOutside) {
    const support::LogCapture log;
    Sender sender;
    sender.sendScenes(7);
    sender.sink->gate.close();
    sender.post(scene(7), 7);
    ASSERT_TRUE(sender.sink->gate.awaitArrival());

    for (int i = 8; i < 18; ++i) sender.post(scene(i), i);
    // Pictures 8 to 11 fill the four places in the queue, and the other six of the ten are dropped
    // with a message each.
    EXPECT_EQ(log.count("Unfinished video encoding task > 3: 4."), 6);

    sender.encoder->setAverageBitRate(400'000);
    sender.encoder->setAverageBitRate(500'000);
    QRVClock::advance(3s);
    sender.encoder->setAverageBitRate(600'000);
    EXPECT_EQ(log.count("skip this config function."), 1);
    // Comes from the test's thread while the encoder's thread is still stuck, so the codec has to
    // be given up without that thread's help.
    sender.encoder->handleEnterForeground();
    ASSERT_TRUE(waitUntil([&] { return !sender.encoder->isReady(); }));

    sender.sink->gate.open();
    const auto packets = sender.finish();
    // Pictures 8 to 11 survived in the queue and go to a new codec, which starts with an I-frame
    // at 8. The log shows that it was opened at 600,000, the rate whose task was skipped.
    EXPECT_THAT(iFramesOf(packets), ElementsAre(0, 8));
    EXPECT_EQ(packets.back().index(), 11);
    EXPECT_TRUE(log.contains("bitrate:600000."));
}

TEST(EncoderTest, WrapperMayDieWhileItsDelegateRuns) {
    const support::LogCapture log;
    Sender stuck;
    stuck.sendScenes(5);
    stuck.sink->gate.close();
    stuck.post(scene(5), 5);
    stuck.post(scene(6), 6);
    ASSERT_TRUE(stuck.sink->gate.awaitArrival());
    // Destroys the encoder while one picture is in the delegate and another waits. It must give up
    // waiting, and the thread ends by itself once the gate opens.
    stuck.encoder.reset();
    EXPECT_TRUE(log.contains("HANG... Too long to wait Video Encoder last task"));
    stuck.sink->gate.open();
    ASSERT_TRUE(waitUntil([&] { return log.count("video encoder thread stopped") == 1; }));
    // The first five pictures were all held back and the sixth brought out one packet; the picture
    // still waiting is not encoded after the destruction.
    EXPECT_EQ(stuck.sink->packets.size(), 1);

    Sender own;
    own.sendScenes(5);
    // The callback destroys the encoder through the pointer that `post` uses, so it is held back
    // until `post` has returned.
    own.sink->gate.close();
    own.sink->onOutput = [&] { own.encoder.reset(); };
    own.post(scene(5), 5);
    own.sink->gate.open();
    ASSERT_TRUE(waitUntil([&] { return log.count("video encoder thread stopped") == 2; }));
    EXPECT_EQ(log.count("too long to wait"), 1);
}

TEST(EncoderTest, CostsAreReportedEachSecondAndAgainAfterAReopen) {
    Sender sender;
    EXPECT_EQ(sender.encoder->getCodecCostTimeMetrix().max, -1);
    const auto reports = [&](LMPixelFormat format, const char* text) {
        // Keeps sending single pictures, as a report needs both elapsed time and fresh
        // measurements. The pattern must match the whole text.
        return waitUntil([&] {
            sender.sendScenes(1, kSize, format);
            std::this_thread::sleep_for(20ms);
            return ::testing::Matches(::testing::MatchesRegex(text))(sender.encoder->detailTimeCost());
        });
    };
    EXPECT_TRUE(reports(LMPixelFormatYUV420P,
                        R"(costtime \(max,median\) : copy: .*; send : .*; recv: .*; total: .* bitrate: 1000000\. )"));

    sender.encoder->handleEnterBackground();
    EXPECT_EQ(sender.encoder->detailTimeCost(), "");
    sender.encoder->handleEnterForeground();
    // YUYV input has to be converted first, so the report opens with `conv` where the matching
    // format had `copy`.
    EXPECT_TRUE(reports(LMPixelFormatYUYV422, R"(costtime \(max,median\) : conv: .*)"));
    sender.encoder->flush(0, -1);
    EXPECT_GE(sender.encoder->getCodecCostTimeMetrix().min, 0);
}

TEST(CodecWrapperTest, AnswersNeutrallyWithoutImplementation) {
    const auto encoder = QRVVideoEncoder::init([](QRVVideoEncoder*) -> void* { return nullptr; });
    encoder->encode(scene(0), nullptr);
    encoder->handleEnterForeground();
    encoder->setAverageBitRate(500'000);
    encoder->setExpectedFrameRate(15);
    // The wrapper remembers the average rate itself, while other answers are fixed values: the
    // hint stays 30 although 15 was set.
    EXPECT_EQ(encoder->getAverageBitRate(), 500'000);
    EXPECT_EQ(encoder->getActualFilteredInFrameRateHint(), 30);
    EXPECT_EQ(encoder->getVideoCodecCategory(), None);
    EXPECT_EQ(encoder->pendingFrameCnt(), -1);
    EXPECT_FALSE(encoder->setOutputSize(kSize));

    const auto decoder = QRVVideoDecoder::init();
    decoder->decode({}, nullptr);
    EXPECT_TRUE(decoder->isLastFrameDecoded());
    EXPECT_EQ(decoder->lastAvgFrameTimeCost(), -1);
}

}  // namespace
