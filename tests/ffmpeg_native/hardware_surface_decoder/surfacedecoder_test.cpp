// The surface decoders on a codec context of their own.

#include <compat/hwaccel.h>
#include <compat/pcibus.h>
#include <gmock/gmock.h>

#include <set>

#include "ffmpeg_native/platform/windows/d3d_hw_surface_decoder.h"
#include "support/files.h"
#include "testhost.h"
#include "utils/ffmpeghandles.h"

extern "C" {
#include <libavcodec/d3d11va.h>
#include <libavcodec/dxva2.h>
}

namespace {

using compat::EmulatedAdapter;
using Frame = FFmpegPtr<AVFrame>;
using ::testing::ElementsAre;

constexpr GUID kFilmGrain{0x1B81BE69, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kClearVideo{0x604F8E68, 0x4951, 0x4C54, {0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6}};
constexpr GUID kMpeg2{0xEE27417F, 0x5E28, 0x4E65, {0xBE, 0xEA, 0x1D, 0x26, 0xB5, 0x08, 0xAD, 0xC9}};

/// A codec context with its surface decoder, driven as the video decoder drives them.
struct Stream {
    // The order matters. The profile must be set before open, which uses it to choose a mode, and
    // opaque must be set so that tests can see it given back at close. When open fails, the codec
    // still opens and can decode in software.
    explicit Stream(Kind kind, AVCodecID codec = AV_CODEC_ID_H264, int profile = FF_PROFILE_UNKNOWN)
        : context(avcodec_alloc_context3(avcodec_find_decoder(codec))),
          decoder(kind == Kind::Direct3D11 ? ffmpeg_hw_surface_decoder::create_hw_decoder_d3d11(context)
                                           : ffmpeg_hw_surface_decoder::create_hw_decoder_dxva2(context)) {
        context->opaque = this;
        context->profile = profile;
        opened = decoder->open();
        EXPECT_EQ(avcodec_open2(context, nullptr, nullptr), 0);
    }

    ~Stream() {
        // The decoder is closed while its context still exists, since the unique_ptr is destroyed
        // only after this body. Some tests have already reset it, hence the check.
        if (decoder) decoder->close();
        compat::freeContext(&context);
    }

    // Expects one frame for each packet, without delay. The packet only points at the bytes and
    // has no buffer reference, so freeing it leaves them alone.
    Frame decode(const Bytes& bytes) const {
        const FFmpegPtr<AVPacket> packet(av_packet_alloc());
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = static_cast<int>(bytes.size());
        Frame frame(av_frame_alloc());
        EXPECT_EQ(compat::sendPacket(context, packet.get()), 0);
        EXPECT_EQ(compat::receiveFrame(context, frame.get()), 0);
        return frame;
    }

    Image output(const Frame& frame) const {
        return decoder->outputFrame(frame.get(), frame->format, frame->width, frame->height);
    }

    std::vector<Planar> play(const Clip& clip) const {
        std::vector<Planar> shown;
        // The frame lives until the end of the whole expression, so a shared surface is still held
        // while the picture is read.
        for (const Bytes& packet : clip.packets) shown.push_back(show(output(decode(packet))));
        return shown;
    }

    /// Offers the hardware format as FFmpeg would for a stream of that size.
    bool negotiate(LMVideoSize size) const {
        // The callback sizes its surfaces from the coded size. If it can't set them up, it answers
        // with something other than the first format offered, and the result is false.
        context->coded_width = size.width;
        context->coded_height = size.height;
        const AVPixelFormat offered[] = {decoder->hwaccelPixelFormat(), AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        return context->get_format(context, offered) == offered[0];
    }

    // Asks for a buffer as a codec would. The surface is in data[3], and freeing the frame gives
    // it back to the pool.
    Frame borrow() const {
        Frame frame(av_frame_alloc());
        EXPECT_EQ(context->get_buffer2(context, frame.get(), 0), 0);
        return frame;
    }

    /// Calls `read` with whichever kind of hardware context there is.
    auto readContext(auto read) const {
        // The two context structures are unrelated types that share some field names, so callers
        // pass a generic lambda. Its result must have the same type for both, or the return type
        // can't be deduced.
        if (decoder->hwaccelPixelFormat() == AV_PIX_FMT_DXVA2_VLD) {
            return read(*static_cast<dxva_context*>(context->hwaccel_context));
        }
        return read(*static_cast<AVD3D11VAContext*>(context->hwaccel_context));
    }

    // Declared before the decoder, which the constructor builds from this context.
    AVCodecContext* context;
    std::unique_ptr<ffmpeg_hw_surface_decoder> decoder;
    bool opened = false;
};

class SurfaceDecoderTest : public SurfaceTest {
protected:
    SurfaceDecoderTest() {
        registerBuilder(Kind::Direct3D11);
        registerBuilder(Kind::Dxva2);
        // Hides the machine's own graphics cards.
        compat::setPciDeviceDirectory(noDevices.path());
        // The level is global and some expected messages need the finer one. The destructor sets
        // it back for the tests that follow.
        QRVLog::setLevel(QRVLog::Detail);
    }
    ~SurfaceDecoderTest() override { QRVLog::setLevel(QRVLog::Trace); }

    // Leaves a single adapter that has only these modes, with its other properties at their
    // defaults.
    static void offer(std::vector<EmulatedAdapter::DecoderMode> modes) {
        compat::setEmulatedAdapters({{.modes = std::move(modes)}});
    }

    const support::TempDir noDevices;
    const Clip clip{{.frames = 4}};
};

// Each test of this fixture runs once for Direct3D 11 and once for DXVA2.
struct EachDecoderTest : SurfaceDecoderTest, ::testing::WithParamInterface<Kind> {
    static Clip hevc(AVPixelFormat format) { return Clip({.frames = 4, .codec = AV_CODEC_ID_HEVC, .format = format}); }

    const Kind kind = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Surfaces, EachDecoderTest, kBothKinds, ::testing::PrintToStringParamName());

TEST_P(EachDecoderTest, HevcComesOutExactInEightAndTenBits) {
    const Clip main = hevc(AV_PIX_FMT_YUV420P);
    const Clip main10 = hevc(AV_PIX_FMT_YUV420P10LE);
    // The first round shares surfaces with the host and the second has to copy them. Both must
    // match the source to the bit.
    for (const bool copying : {false, true}) {
        if (copying) stopSharing();
        EXPECT_TRUE(main.matches(Stream(kind, AV_CODEC_ID_HEVC).play(main))) << copying;
        // The mode is chosen at open, before any packet is seen, so the ten-bit profile has to be
        // given in advance.
        EXPECT_TRUE(main10.matches(Stream(kind, AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_MAIN_10).play(main10))) << copying;
    }
    // HEVC surfaces are rounded up to multiples of 128, so a 200x104 picture gets one of 256x128.
    EXPECT_TRUE(log.contains("256x128"));
}

TEST_P(EachDecoderTest, AStreamTooDeepForTheChosenFormatIsDecodedInSoftware) {
    const Clip main10 = hevc(AV_PIX_FMT_YUV420P10LE);
    // No profile is given, so a format for eight bits is chosen, which the ten-bit stream then
    // doesn't fit.
    const Stream stream(kind, AV_CODEC_ID_HEVC);
    const Frame frame = stream.decode(main10.packets[0]);

    EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P10LE);
    EXPECT_EQ(stream.output(frame), nullptr);
    // Falling back must undo everything: the context has its own opaque pointer and FFmpeg's
    // default buffer function again, and no Direct3D object is left alive.
    EXPECT_EQ(stream.context->opaque, &stream);
    EXPECT_EQ(stream.context->get_buffer2, avcodec_default_get_buffer2);
    EXPECT_EQ(compat::liveDirect3DObjects(), 0);
}

TEST_P(EachDecoderTest, WhatCannotBeCopiedGivesNoPictureAndLeavesTheSurfaceUsable) {
    stopSharing();
    const Stream stream(kind);
    const Frame frame = stream.decode(clip.packets[0]);
    // The surface is 208x112, the picture's 200x104 rounded up to multiples of 16. A width of 210
    // or a height of 114 would read beyond it.
    EXPECT_EQ(stream.decoder->outputFrame(frame.get(), 0, 210, 104), nullptr);
    EXPECT_EQ(stream.decoder->outputFrame(frame.get(), 0, 200, 114), nullptr);
    // Direct3D 11 reads a surface through Map and Direct3D 9 through LockRect. Failing both covers
    // either kind.
    fail("Map");
    fail("LockRect");
    EXPECT_EQ(stream.output(frame), nullptr);
    stopFailing();
    // The same frame is read again, so the failed attempts can't have left its surface locked.
    EXPECT_EQ(show(stream.output(frame)).bytes, clip.pictures[0].bytes);

    // The decoder does decode into P016, as the frame's hardware format shows, but has no way to
    // copy it out.
    offer({{DXVA2_ModeHEVC_VLD_Main10, {dxva::kP016}}});
    const Stream p016(kind, AV_CODEC_ID_HEVC);
    const Frame deep = p016.decode(hevc(AV_PIX_FMT_YUV420P10LE).packets[0]);
    EXPECT_EQ(deep->format, p016.decoder->hwaccelPixelFormat());
    EXPECT_EQ(p016.output(deep), nullptr);
}

TEST_P(EachDecoderTest, CopiesAlternateBetweenTwoBuffersAndShowOneDarkFrameInThree) {
    stopSharing();
    const Stream stream(kind);
    std::vector<bool> delivered;
    std::set<const uint8_t*> buffers;
    for (const Bytes& packet : Clip({.frames = 8, .firstDark = 4}).packets) {
        const Image picture = stream.output(stream.decode(packet));
        delivered.push_back(picture != nullptr);
        if (picture) buffers.insert(picture->getRawBuffer());
    }
    // Frames 0 to 3 are normal and 4 to 7 are dark. Of the dark ones only the third, number 6, is
    // delivered, and the count starts over with number 7.
    EXPECT_THAT(delivered, ElementsAre(true, true, true, true, false, false, true, false));
    // Five pictures were delivered from only two distinct addresses, so the buffers are reused.
    EXPECT_EQ(buffers.size(), 2u);
}

TEST_P(EachDecoderTest, MappingChecksItsArgumentsAndUnlocks) {
    const Stream stream(kind);
    const auto picture = asHardware(stream.output(stream.decode(clip.packets[0])));
    uint32_t id = 77;
    // A null handle, the wrong surface type and, on DXVA2, a request for NV12 are each turned down
    // with null. Unmapping null must do nothing.
    EXPECT_EQ(picture->map(HostResourceSurface, nullptr), nullptr);
    picture->unmap(nullptr);
    EXPECT_EQ(picture->map(HostMemorySurface, &id), nullptr);
    EXPECT_EQ(picture->map(HostResourceSurface, &id, LMPixelFormatEx::PixelFormat::NV12) == nullptr,
              kind == Kind::Dxva2);
    // The picture can still be read after the refused and unmatched calls, so none of them left
    // the surface locked.
    EXPECT_EQ(show(picture).bytes, clip.pictures[0].bytes);

    // A host's builder may make an interop without a resource.
    const auto orphan = kind == Kind::Dxva2 ? std::shared_ptr<VideoSurfaceInterop>(builder9.build(nullptr))
                                            : std::shared_ptr<VideoSurfaceInterop>(builder11.build(nullptr));
    orphan->unmap(&id);
    orphan->set_hardware_surface_share_failed();
    orphan->set_display_closing_in_uithread();
    // The failure flag belongs to the interop itself, so it works with no resource behind it.
    EXPECT_TRUE(orphan->is_hardware_surface_share_failed());
}

TEST_P(EachDecoderTest, SurfacesMayComeBackAfterTheirPoolOrTheirDecoder) {
    Stream stream(kind);
    ASSERT_TRUE(stream.negotiate({320, 240}));
    // Borrowed before the second negotiation replaces the pool, so this surface outlives the pool
    // it came from.
    Frame ofOldPool = stream.borrow();
    ASSERT_TRUE(stream.negotiate({640, 480}));
    Frame afterClose = stream.borrow();
    Frame afterDestruction = stream.borrow();

    // It frees none of the new pool's.
    ofOldPool.reset();
    const Frame third = stream.borrow();
    // Had the old frame's return freed a place in the new pool, this borrow could have received a
    // surface that is still lent out.
    EXPECT_NE(third->data[3], afterClose->data[3]);

    stream.decoder->close();
    // The first close gives the opaque pointer back. The exchange clears it, so the check after
    // the second close shows that closing again doesn't write it once more.
    EXPECT_EQ(std::exchange(stream.context->opaque, nullptr), &stream);
    stream.decoder->close();
    EXPECT_EQ(stream.context->opaque, nullptr);
    afterClose.reset();
    stream.decoder.reset();
    // The decoder is gone by now, so returning the last surface must not depend on it.
    afterDestruction.reset();
    EXPECT_FALSE(log.contains("surface ref wrong"));
}

TEST_P(EachDecoderTest, ThePoolIsKeptForItsSizeAndLendsItsOldestSurfaceWhenFull) {
    const Stream stream(kind);
    ASSERT_TRUE(stream.negotiate({1920, 1080}));
    // H.264 surfaces are rounded up to multiples of 16, so 1080 rows become 1088.
    EXPECT_TRUE(log.contains("1920x1088"));
    std::vector<Frame> lent;
    while (lent.size() < 20) lent.push_back(stream.borrow());
    // Twenty loans use up the H.264 pool. Negotiating the same size must keep that pool, which the
    // next borrow proves: the one surface given back is the one received.
    ASSERT_TRUE(stream.negotiate({1920, 1080}));

    const uint8_t* const first = lent[0]->data[3];
    lent[0].reset();
    lent[0] = stream.borrow();
    EXPECT_EQ(lent[0]->data[3], first);
    // With nothing free, the surface lent longest ago is lent again. lent[0] was just renewed, so
    // that is the one in lent[1], and two frames now share it.
    EXPECT_EQ(stream.borrow()->data[3], lent[1]->data[3]);
}

TEST_P(EachDecoderTest, TheModeIsChosenByPreferenceProfileAndFormat) {
    // The first three rows show that the device's order doesn't decide: kFilmGrain goes before
    // kClearVideo, which goes before the mode without film grain, and a mode without a usable
    // output format is passed over. A workaround of 2 marks kClearVideo. The other rows show that
    // the codec and a known profile must suit the mode, while an unknown profile is let through.
    const struct {
        std::vector<EmulatedAdapter::DecoderMode> modes;
        AVCodecID codec;
        int profile;
        /// The pool's size and the workaround; no surfaces when the decoder does not open.
        std::pair<unsigned, uint64_t> expected;
    } cases[] = {
        {{{kClearVideo, {kNV12}}, {kFilmGrain, {kNV12}}}, AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, {20, 0}},
        {{{DXVA2_ModeH264_VLD_NoFGT, {kNV12}}, {kClearVideo, {kNV12}}}, AV_CODEC_ID_H264, 77, {20, 2}},
        {{{kClearVideo, {kNV12}}, {kFilmGrain, {MAKEFOURCC('A', 'Y', 'U', 'V')}}}, AV_CODEC_ID_H264, 77, {20, 2}},
        {{{kFilmGrain, {kNV12}}}, AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_10, {}},
        {{{kFilmGrain, {kNV12}}}, AV_CODEC_ID_HEVC, FF_PROFILE_UNKNOWN, {}},
        {{{kMpeg2, {kNV12}}}, AV_CODEC_ID_MPEG2VIDEO, FF_PROFILE_MPEG2_MAIN, {}},
        {{{kMpeg2, {kNV12}}}, AV_CODEC_ID_MPEG2VIDEO, FF_PROFILE_UNKNOWN, {6, 0}},
    };
    for (int row = 0; const auto& [modes, codec, profile, expected] : cases) {
        SCOPED_TRACE(row++);
        offer(modes);
        const Stream stream(kind, codec, profile);
        ASSERT_EQ(stream.opened, expected.first > 0);
        // A decoder that didn't open has no pool or hardware context to look at.
        if (!stream.opened) continue;
        ASSERT_TRUE(stream.negotiate({320, 240}));
        EXPECT_EQ(stream.readContext([](const auto& made) { return std::pair(made.surface_count, made.workaround); }),
                  expected);
    }
}

TEST_P(EachDecoderTest, TheConfigurationIsUnencryptedAndOfASliceFormatThatTheCodecHas) {
    const GUID encrypted{1};
    // The number in each config is its slice format. H.264 takes 2 over 1 even when 1 is listed
    // first, but HEVC accepts only 1. A config with any other encryption GUID than DXVA2_NoEncrypt
    // is skipped, even if its format would be the better one.
    const struct {
        std::vector<DXVA2_ConfigPictureDecode> configs;
        AVCodecID codec;
        UINT chosen;
    } cases[] = {
        {{{DXVA2_NoEncrypt, 1}, {DXVA2_NoEncrypt, 2}}, AV_CODEC_ID_H264, 2},
        {{{encrypted, 2}, {DXVA2_NoEncrypt, 1}}, AV_CODEC_ID_H264, 1},
        {{{DXVA2_NoEncrypt, 2}, {DXVA2_NoEncrypt, 1}}, AV_CODEC_ID_HEVC, 1},
        {{{DXVA2_NoEncrypt, 2}}, AV_CODEC_ID_HEVC, 0},
    };
    for (const auto& [configs, codec, chosen] : cases) {
        compat::setEmulatedAdapters({{.configs = configs}});
        const Stream stream(kind, codec);
        const auto sliceFormat = [](const auto& made) { return made.cfg->ConfigBitstreamRaw; };
        // With no suitable config the negotiation fails, and 0 stands for that.
        EXPECT_EQ(stream.negotiate({320, 240}) ? stream.readContext(sliceFormat) : 0, chosen);
    }
}

TEST(SurfacePictureTest, TheFramesSampleShapeGoesBeforeTheContextsAndNarrowShapesCountAsSquare) {
    constexpr double kWide = 1920.0 / 1080;
    // A sample shape counts only if it is wider than square. So a frame of 1:1 or 1:2 leaves the
    // choice to the context, and if that is narrow too, the plain ratio remains. A denominator of
    // 0 makes a shape count as unset, and a height of 0 or less gives 0.
    const struct {
        int width;
        int height;
        AVRational frame;
        AVRational context;
        double ratio;
    } cases[] = {
        {1920, 1080, {4, 3}, {0, 1}, kWide * 4 / 3},
        {1920, 1080, {4, 3}, {3, 2}, kWide * 4 / 3},
        {1920, 1080, {0, 1}, {3, 2}, kWide * 3 / 2},
        {1920, 1080, {1, 1}, {3, 2}, kWide * 3 / 2},
        {1920, 1080, {1, 2}, {4, 3}, kWide * 4 / 3},
        {1920, 1080, {1, 2}, {1, 2}, kWide},
        {1920, 1080, {0, 1}, {1, 1}, kWide},
        {1920, 1080, {4, 0}, {3, 2}, kWide * 3 / 2},
        {1920, 0, {4, 3}, {3, 2}, 0.0},
        {1920, -2, {4, 3}, {0, 1}, 0.0},
    };
    for (const auto& [width, height, frame, context, ratio] : cases) {
        EXPECT_DOUBLE_EQ(displayAspectRatio(width, height, frame, context), ratio)
            << width << 'x' << height << ' ' << frame.num << ':' << frame.den << ' ' << context.num << ':'
            << context.den;
    }
}

TEST_F(SurfaceDecoderTest, Dxva2ReadsThreePlaneSurfacesByTheirStandardLayout) {
    stopSharing();
    // The surface has 112 rows, and the picture's planes have 200x104, 100x52 and 100x52 samples.
    const Bytes& expected = clip.pictures[0].bytes;
    // The expected bytes are packed planes: 20800 of luma, 5200 of Cb, then Cr, whose second row
    // starts at 20800 + 5200 + 100 = 26100.
    const uint8_t* const secondCrRow = &expected[200 * 104 + 100 * 52 + 100];
    // Of several formats the decoder takes YV12 before IMC3, whatever the device's order.
    const std::pair<std::vector<DWORD>, double> cases[] = {
        {{dxva::kYV12}, 112.5}, {{dxva::kIMC3}, 177.0}, {{dxva::kIMC3, dxva::kYV12}, 112.5}};
    for (const auto& [formats, rowsToSecondCrRow] : cases) {
        offer({{DXVA2_ModeH264_VLD_NoFGT, formats}});
        const Stream stream(Kind::Dxva2);
        const Frame frame = stream.decode(clip.packets[0]);
        EXPECT_EQ(show(stream.output(frame)).bytes, expected);

        D3DLOCKED_RECT locked{};
        ASSERT_EQ(reinterpret_cast<IDirect3DSurface9*>(frame->data[3])->LockRect(&locked, nullptr, 0), S_OK);
        // The product is formed before the cast, or the half row would be lost.
        const auto* row = static_cast<uint8_t*>(locked.pBits) + static_cast<int>(rowsToSecondCrRow * locked.Pitch);
        // Looks at the surface directly, so a wrong layout shared by the decoder's reading and the
        // emulated device's writing can't go unnoticed.
        EXPECT_TRUE(std::equal(row, row + 100, secondCrRow));
    }
}

TEST_F(SurfaceDecoderTest, Dxva2TakesAtMost64Surfaces) {
    // Frame threads add one surface each to the 20 that H.264 needs: 44 threads make 64, which is
    // allowed, and 45 make 65, which is refused.
    for (const int threads : {44, 45}) {
        const Stream stream(Kind::Dxva2);
        stream.context->active_thread_type = FF_THREAD_FRAME;
        stream.context->thread_count = threads;
        EXPECT_EQ(stream.negotiate({64, 64}), threads == 44);
        // The codec was opened without frame threads, so the field is put back before the stream
        // is torn down.
        stream.context->active_thread_type = 0;
    }
    EXPECT_TRUE(log.contains("invlaid surface count: 65, 64"));
}

TEST_F(SurfaceDecoderTest, Direct3D11TakesTheFirstAdapterThatDecodesInHardware) {
    // The first three are each passed over for a reason of their own: no video memory, a vendor of
    // 0, and no H.264 mode. The fifth would also do, so picking the fourth shows that the first
    // match wins.
    compat::setEmulatedAdapters({
        {.description = "No memory", .videoMemory = 0},
        {.description = "A Software Adapter", .vendorId = 0},
        {.description = "No H.264", .modes = {{DXVA2_ModeHEVC_VLD_Main, {kNV12}}}},
        {.description = "Fourth", .vendorId = 0x8086, .deviceId = 7, .revision = 2},
        {.description = "Fifth"},
    });
    for (int round = 0; round < 2; ++round) {
        // The vendor is printed in decimal: 0x8086 is 32902.
        EXPECT_EQ(Stream(Kind::Direct3D11).decoder->getDescription(),
                  "D3D11 Video Acceleration (Fourth, vendor 32902(Intel), device 7, revision 2)");
    }
    // Five messages for five adapters over two rounds: the second round doesn't list them again.
    // The choice itself is made and logged each time, hence the counts of 2.
    EXPECT_EQ(log.count("multi-video card"), 5u);
    EXPECT_EQ(log.count("Ignore deivce - desc: A Software Adapter"), 2u);
    EXPECT_EQ(log.count("is at index 3, not the first"), 2u);
}

}  // namespace
