// Streams through the video decoder, as a host that has asked for hardware surfaces sees them.

#include <gmock/gmock.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <ravor/video/qrvvideodecoder.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/wait.h"
#include "testhost.h"

namespace {

using Level = VideoDecoderHardwareAcceleratedLevel;
using ::testing::Each;

/// The pictures of a clip, and what they held when they arrived.
struct Played {
    // Both lists run in step. An image keeps hold of its surface, while its entry in `shown` is a
    // copy read on arrival, which later use of the surface cannot change.
    std::vector<Image> images;
    std::vector<Planar> shown;

    std::vector<Route> routes() const {
        std::vector<Route> result(images.size());
        std::ranges::transform(images, result.begin(), routeOf);
        return result;
    }
};

// Feeds clips to one decoder and gathers what it delivers. Playing several clips on the same
// viewer therefore tests how a running decoder follows a change of stream, while a new viewer
// starts with a new decoder.
class Viewer {
public:
    // Both members are initialized before this body runs, although they are declared further down.
    Viewer() { decoder->delegate = sink_; }

    /// A sender may change its stream in a frame that it does not mark as an I-frame.
    void post(const Clip& clip, bool markIFrame = true) {
        for (const Bytes& packet : clip.packets) {
            auto ctx = std::make_shared<QRVVideoFrameContext>();
            // The exchange clears the flag on first use, so no packet after the first is marked.
            if (std::exchange(markIFrame, false)) ctx->setFlag(QRVVideoFrameContext::IFrame);
            decoder->decode(shared_const_buffer(packet.data(), packet.size()), ctx);
        }
    }

    // Waits for one picture per packet, which holds because clips have no reordering. The count
    // includes whatever the sink already holds, and taking the pictures empties it for the next
    // call. After a timeout the test fails but goes on with the pictures that did arrive.
    Played play(const Clip& clip, bool markIFrame = true) {
        post(clip, markIFrame);
        EXPECT_TRUE(support::waitUntil([&] { return sink_->count() >= clip.packets.size(); }));
        std::lock_guard lock(sink_->mutex);
        return std::exchange(sink_->played, {});
    }

    int iFrameRequests() const { return sink_->iFrameRequests; }

    const std::shared_ptr<QRVVideoDecoder> decoder = QRVVideoDecoder::init(FFmpegVideoDecoderImplFactory);

private:
    struct Sink : QRVVideoDecoderDelegate {
        void decodeOutput(Image image, std::shared_ptr<QRVVideoFrameContext>) override {
            std::lock_guard lock(mutex);
            // The image is read before it is moved from. Both lists grow under one lock, so
            // `count` cannot see an image without its copy.
            played.shown.push_back(show(image));
            played.images.push_back(std::move(image));
        }
        void onVideoFormatChange(std::shared_ptr<QRVVideoFormat>) override {}
        // Atomic, because the test polls this counter without taking the mutex.
        void decodeFailedNeedIFrame() override { ++iFrameRequests; }

        size_t count() {
            std::lock_guard lock(mutex);
            return played.images.size();
        }

        std::mutex mutex;
        Played played;
        std::atomic<int> iFrameRequests{0};
    };

    const std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// Turns hardware surface output on for each test and off again afterwards, so that a test which
// changes the switch leaves nothing behind for the next.
class HardwareDecodingTest : public SurfaceTest {
protected:
    HardwareDecodingTest() { setSupportHardwareSurfaceOutput(true); }
    ~HardwareDecodingTest() override { setSupportHardwareSurfaceOutput(false); }

    /// Registers both builders. The kind that worked last is tried first, so one is made to work.
    void registerBothPreferring(Kind kind) {
        removeBuilders();
        registerBuilder(kind);
        // With one builder registered, this can pass along no other route, which makes `kind` the
        // one that worked last. Whatever a test wants to fail must be set up after this, or this
        // clip would fail as well.
        expectPlays(Viewer(), clip, zeroCopyRoute(kind));
        registerBuilder(Kind::Direct3D11);
        registerBuilder(Kind::Dxva2);
    }

    // Checks the pictures, the route of each one, and the level that the decoder reports at the
    // end. The viewer may be a temporary, for a decoder that is closed right after the check, or a
    // named one whose state carries over to the next clip.
    static void expectPlays(auto&& viewer, const Clip& stream, Route route, bool markIFrame = true) {
        const Played played = viewer.play(stream, markIFrame);
        EXPECT_TRUE(stream.matches(played.shown));
        // `Each` also accepts an empty list; the count checked by `matches` is what rules that
        // out.
        EXPECT_THAT(played.routes(), Each(route));
        // For software this value is wrong but unused, as the next line replaces it.
        const Level level = route == Route::Copied ? Level::CopiedToHost : Level::ZeroCopy;
        EXPECT_EQ(viewer.decoder->isHardwareAccelerated(), route == Route::Software ? Level::Software : level);
    }

    const Clip clip{{}};
    const Clip larger{{.size = {328, 184}}};
};

class EachKindTest : public HardwareDecodingTest, public ::testing::WithParamInterface<Kind> {
protected:
    // The other kind has no builder here, so it cannot step in and hide a failure of the kind
    // under test.
    EachKindTest() { registerBuilder(GetParam()); }

    const Route zeroCopy = zeroCopyRoute(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Surfaces, EachKindTest, kBothKinds, ::testing::PrintToStringParamName());

TEST_P(EachKindTest, ZeroCopyPicturesMapToTheSoftwareDecode) {
    // More frames than the pool has surfaces.
    const Clip longer({.frames = 30});
    Viewer viewer;
    // Surfaces must return to the pool while the clip plays, or it would run dry before the
    // thirtieth frame.
    expectPlays(viewer, longer, zeroCopy);

    const auto picture = asHardware(viewer.play(clip).images.at(0));
    // The DXVA2 picture describes itself as BGRA with 4 bytes per pixel, so a row is 200 * 4 = 800
    // bytes; the Direct3D 11 one is NV12, with 200 bytes of luma per row.
    const bool claimsBgra = GetParam() == Kind::Dxva2;
    EXPECT_EQ(picture->getPixelFormat(), claimsBgra ? LMPixelFormatBGRA : LMPixelFormatNV12);
    EXPECT_EQ(picture->bytesPerLine(0), claimsBgra ? 800 : 200);
    EXPECT_EQ(picture->getRawBuffer(), nullptr);
    EXPECT_FLOAT_EQ(picture->displayAspectRatio(), 200.f / 104);
    // Samples narrower than they are high, as 1:2, are taken for square ones.
    for (const auto& [sampleAspect, ratio] : {std::pair{AVRational{4, 3}, 200.f / 104 * 4 / 3},
                                              {AVRational{3, 2}, 200.f / 104 * 3 / 2},
                                              {AVRational{1, 2}, 200.f / 104}}) {
        // For 4:3 samples the expected ratio is 200 / 104 * 4 / 3, about 2.56 instead of 1.92.
        const Clip shaped({.frames = 1, .sampleAspect = sampleAspect});
        EXPECT_FLOAT_EQ(asHardware(viewer.play(shaped).images.at(0))->displayAspectRatio(), ratio)
            << sampleAspect.num << ':' << sampleAspect.den;
    }
    EXPECT_FALSE(log.contains("surface ref wrong"));
    EXPECT_FALSE(log.contains("error@"));
}

TEST_P(EachKindTest, AfterAShareFailurePicturesAreExactCopiesThatStayAsTheyAre) {
    Viewer viewer;
    // The failure is reported through one picture, and the decoder that made it must switch to
    // copying for the next clip.
    asHardware(viewer.play(clip).images.at(0))->get_surface_interop()->set_hardware_surface_share_failed();

    const Clip longer({.frames = 30});
    const Played played = viewer.play(longer);
    EXPECT_THAT(played.routes(), Each(Route::Copied));
    // The pitch exceeds 208, which is the width rounded up to a multiple of 16, so rows must be
    // stepped by `bytesPerLine` and not by the width.
    EXPECT_GT(asHardware(played.images.at(0))->bytesPerLine(0), 208);
    // The images are read again after all 30 have arrived. A copy that still shared memory with a
    // reused surface would show a later picture by now.
    EXPECT_TRUE(longer.matches(show(played.images)));
    EXPECT_EQ(viewer.decoder->isHardwareAccelerated(), Level::CopiedToHost);

    expectPlays(viewer, larger, Route::Copied, false);
    // The new size does not bring zero copy back, and the mode is not entered a second time.
    EXPECT_EQ(log.count("changed copy mode from 0 to genericCopy."), 1u);
}

TEST_P(EachKindTest, ABuilderWithoutAResourceGetsCopies) {
    // Here no picture reports a share failure; copying has to begin with the very first one.
    stopSharing();
    expectPlays(Viewer(), clip, Route::Copied);
}

TEST_P(EachKindTest, SoftwareTakesOverWhenTheHardwareCannotFollowTheStream) {
    Viewer refused;
    expectPlays(refused, clip, zeroCopy);
    // The 4:4:4 stream comes without an I-frame mark, so the decoder has to notice the new format
    // from the stream itself.
    expectPlays(refused, Clip({.format = AV_PIX_FMT_YUV444P}), Route::Software, false);

    Viewer closed;
    expectPlays(closed, clip, zeroCopy);
    // Set after the first clip, so that the open decoder keeps working and the one needed for the
    // larger size cannot be created.
    fail("CreateVideoDecoder");
    expectPlays(closed, larger, Route::Software, false);
    EXPECT_EQ(log.count("acceleration setup failure"), 1u);
}

TEST_P(EachKindTest, SwitchingOffTakesEffectWithTheNextCodec) {
    Viewer viewer;
    expectPlays(viewer, clip, zeroCopy);
    setSupportHardwareSurfaceOutput(false);
    // The clip starts with a marked I-frame of another size, which makes the decoder open a new
    // codec and so look at the switch again.
    expectPlays(viewer, larger, Route::Software);
}

TEST_P(EachKindTest, PicturesOutliveSizeChangesAndTheirDecoders) {
    // The viewer is local to the call, so the returned pictures outlive their decoder. They come
    // from several pools, because the size changes four times on the way.
    const auto call = [this](bool copying) {
        Viewer viewer;
        std::vector<Image> held = viewer.play(clip).images;
        if (copying) asHardware(held.at(0))->get_surface_interop()->set_hardware_surface_share_failed();

        // The host's rendering goes on meanwhile.
        std::jthread renderer([&viewer, first = held.at(0)](std::stop_token stop) {
            // The thread is declared after the viewer, so on return it is stopped and joined
            // before the decoder that it asks is destroyed.
            while (!stop.stop_requested()) {
                show(first);
                viewer.decoder->isHardwareAccelerated();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Sizes change first without an I-frame mark and then with one, as the two may take
        // different ways through the decoder.
        for (const bool markIFrame : {false, true}) {
            for (const Clip* next : {&larger, &clip}) {
                const Played played = viewer.play(*next, markIFrame);
                // The renderer's first surface is in the first pool only, so it is in nobody's way.
                EXPECT_TRUE(next->matches(played.shown));
                held.push_back(played.images.at(played.images.size() - 1));
            }
        }
        return held;
    };
    std::vector<std::future<std::vector<Image>>> calls;
    // Three decoders run at once, the middle one copying, so that state shared between them would
    // show up as wrong pictures.
    for (const bool copying : {false, true, false}) calls.push_back(std::async(std::launch::async, call, copying));
    std::vector<std::vector<Image>> held;
    for (auto& ended : calls) held.push_back(ended.get());

    // The viewers are gone by now; the held pictures alone keep Direct3D objects alive.
    EXPECT_GT(compat::liveDirect3DObjects(), 0);
    for (const std::vector<Image>& pictures : held) {
        // Each list holds the 8 pictures of the first clip and then the last one of larger, clip,
        // larger and clip. The fourth from the end is thus from the first larger clip, and the
        // last from the final return to the small size.
        EXPECT_EQ(show(pictures.end()[-4]).bytes, larger.pictures.back().bytes);
        EXPECT_EQ(show(pictures.back()).bytes, clip.pictures.back().bytes);
    }
    EXPECT_FALSE(log.contains("surface ref wrong"));
}

TEST_P(EachKindTest, AClosingResourceMayWaitForTheRenderingThreadAskingTheLevel) {
    // The host hands the closing to its rendering thread, which asks the decoder how it decodes, and waits for it.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0;
        int answered = 0;
        int late = 0;
        bool ended = false;
    };
    // Shared, because the builders belong to the fixture and keep their callbacks after this
    // function has returned.
    const auto handoff = std::make_shared<Handoff>();
    builder11.onClosing = builder9.onClosing = [handoff] {
        std::unique_lock lock(handoff->mutex);
        if (handoff->ended) return;
        // A closing waits for its own number, so an answer to an earlier one does not release it
        // when closings overlap.
        const int mine = ++handoff->asked;
        handoff->changed.notify_all();
        // A deadline, so that a decoder that holds what the rendering thread needs fails here instead of hanging.
        if (!handoff->changed.wait_for(lock, std::chrono::seconds(5), [&] { return handoff->answered >= mine; })) {
            ++handoff->late;
        }
    };

    Viewer viewer;
    std::jthread renderer([&viewer, handoff] {
        std::unique_lock lock(handoff->mutex);
        while (true) {
            handoff->changed.wait(lock, [&] { return handoff->ended || handoff->asked > handoff->answered; });
            if (handoff->ended) return;
            // The lock is let go while the decoder is asked, so that another closing can still
            // register and wait.
            lock.unlock();
            viewer.decoder->isHardwareAccelerated();
            lock.lock();
            ++handoff->answered;
            handoff->changed.notify_all();
        }
    });

    expectPlays(viewer, clip, zeroCopy);
    // A new size in an I-frame closes the decoder and opens another.
    expectPlays(viewer, larger, zeroCopy);
    {
        std::lock_guard lock(handoff->mutex);
        // Must be set before the renderer is joined at the end of the scope, since its loop has no
        // other way out. Closings that come later, as when the viewer is destroyed, then return at
        // once instead of waiting for a thread that has ended.
        handoff->ended = true;
        // Without a single closing the test would pass without having tried anything.
        EXPECT_GT(handoff->asked, 0);
        EXPECT_EQ(handoff->late, 0);
    }
    handoff->changed.notify_all();
}

TEST_F(HardwareDecodingTest, NeedsTheSwitchABuilderAndAnAdapter) {
    // Each step lacks one condition: here there is no builder, then the switch is off, and last
    // there is no adapter.
    expectPlays(Viewer(), clip, Route::Software);
    EXPECT_TRUE(log.contains("No d3d11 interop creator registered"));
    EXPECT_TRUE(log.contains("No d3d9 interop creator registered"));
    EXPECT_TRUE(log.contains("curr idx 2 of try is invalid"));

    registerBothPreferring(Kind::Direct3D11);
    setSupportHardwareSurfaceOutput(false);
    expectPlays(Viewer(), clip, Route::Software);

    setSupportHardwareSurfaceOutput(true);
    compat::setEmulatedAdapters({});
    expectPlays(Viewer(), clip, Route::Software);
}

TEST_F(HardwareDecodingTest, EachFailureMovesOnWithoutLosingTheFirstFrame) {
    // Direct3D 11 is tried first, so a row that is to fail within DXVA2 disables `d3d11.dll` as
    // well. `CreateVideoDecoder` is a call of both interfaces, so by itself it leads to software.
    const struct {
        std::vector<std::string> failing;
        Route route;
        const char* line;
    } cases[] = {
        {{"d3d11.dll"}, Route::Dxva2, "Can not resolve symbol D3D11CreateDevice"},
        {{"EnumAdapters1"}, Route::Dxva2, "setup failed: D3D11 Video Acceleration. See"},
        {{"D3D11CreateDevice"}, Route::Dxva2, "d3dctx.ReleaseAndGetAddressOf()): (0x80004005) HRESULT:-2147467259"},
        {{"GetAdapter"}, Route::Dxva2, ". dxgi_dev->GetAdapter(dxgi_adapter.GetAddressOf()): "},
        {{"GetVideoDecoderProfile"}, Route::Dxva2, ". d3dviddev->GetVideoDecoderProfile(i, &guids[i]): "},
        {{"CheckVideoDecoderFormat"}, Route::Dxva2, "CheckVideoDecoderFormat(guid, f.dxgi, &is_supported): "},
        {{"CreateTexture2D"}, Route::Dxva2, ". d3ddev->CreateTexture2D(&texDesc, 0, tex.GetAddressOf()): "},
        {{"CreateVideoDecoderOutputView"}, Route::Dxva2, "failed to create decoder for hardware card"},
        {{"GetVideoDecoderConfig"}, Route::Dxva2, "GetVideoDecoderConfig(&decoderDesc, i, &cfg_list[i]): "},
        {{"d3d11.dll", "CreateDeviceEx"}, Route::Dxva2, "IDirect3DDevice9Ex is required to share"},
        {{"d3d11.dll", "dxva2.dll"}, Route::Software, "cannot load dxva2.dll"},
        {{"d3d11.dll", "Direct3DCreate9Ex", "Direct3DCreate9"}, Route::Software, "Direct3DCreate9 failed"},
        {{"d3d11.dll", "GetVideoService"}, Route::Software, "IID_IDirectXVideoDecoderService, (void**)&vs): "},
        {{"d3d11.dll", "GetDecoderDeviceGuids"}, Route::Software, "no fmt can be found in device codecs. size:0"},
        {{"d3d11.dll", "CreateSurface"},
         Route::Software,
         "setup failed: DXVA2 (Emulated Direct3D adapter, vendor 65535"},
        {{"d3d11.dll", "TestDevice"}, Route::Software, "va->getBuffer failed"},
        {{"CreateVideoDecoder"}, Route::Software, "surface_list, nb_surfaces, &decoder): "},
    };
    for (const auto& [failing, route, line] : cases) {
        SCOPED_TRACE(failing.back());
        // Repeated for each case, because one that ended in DXVA2 would leave that kind first in
        // line for the next.
        registerBothPreferring(Kind::Direct3D11);
        // The log spans all the cases, and some lines can come up in several, so growth is checked
        // rather than presence.
        const size_t before = log.count(line);
        for (const std::string& call : failing) fail(call);
        // All 8 pictures are expected, so a first frame lost while moving on to the next kind
        // would fail here.
        expectPlays(Viewer(), clip, route);
        EXPECT_GT(log.count(line), before);
        // Neither the abandoned attempts nor the closed decoder may leave objects behind.
        EXPECT_EQ(compat::liveDirect3DObjects(), 0);
        stopFailing();
    }
}

TEST_F(HardwareDecodingTest, TheKindThatWorkedLastIsTriedFirstAndLackOfVideoMemoryEndsTheTries) {
    registerBothPreferring(Kind::Dxva2);
    expectPlays(Viewer(), clip, Route::Dxva2);

    // Direct3D 11 could still work here, yet the lack of video memory goes straight to software.
    // Below, the same call fails with a general error and the other kind does get its turn.
    fail("CreateSurface", D3DERR_OUTOFVIDEOMEMORY);
    expectPlays(Viewer(), clip, Route::Software);
    EXPECT_TRUE(log.contains("create failed by video oom"));

    fail("CreateSurface", E_FAIL);
    expectPlays(Viewer(), clip, Route::Direct3D11);
}

TEST_F(HardwareDecodingTest, ALostDeviceEndsInARequestForAnIFrame) {
    registerBuilder(Kind::Dxva2);
    Viewer viewer;
    expectPlays(viewer, clip, Route::Dxva2);

    fail("TestDevice", DXVA2_E_NEW_VIDEO_DEVICE);
    // Posted rather than played, since `play` would wait for pictures that a lost device does not
    // deliver.
    viewer.post(clip);
    EXPECT_TRUE(support::waitUntil([&] { return viewer.iFrameRequests() > 0; }));
    EXPECT_TRUE(log.contains("Video decoder reset is not implemeted"));
    stopFailing();
    // The same decoder recovers once the device answers again and a marked I-frame arrives.
    expectPlays(viewer, clip, Route::Dxva2);
}

TEST_F(HardwareDecodingTest, HevcUsesSurfacesOnlyBesideHardwareEncoders) {
    registerBothPreferring(Kind::Direct3D11);
    // The expected route depends on the machine: surfaces where `LM_listEncoders` returns true,
    // software otherwise, even with both builders registered and the switch on.
    expectPlays(Viewer(), Clip({.frames = 3, .codec = AV_CODEC_ID_HEVC}),
                LM_listEncoders() ? Route::Direct3D11 : Route::Software);
}

}  // namespace
