#include <gmock/gmock.h>
#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/call/qrvcallmanager.h>
#include <ravor/ravor.h>

#include "call/scriptedvuder.h"
#include "ffmpeg_native/decodersupport.h"
#include "support/files.h"
#include "support/logcapture.h"
#include "support/process.h"
#include "video/engine/scriptedcodecs.h"

using testing::ElementsAre;

namespace {

const QRVDeviceId kSomeDevice{.name = "Some device", .id = "some"};

TEST(FacadeTest, MostOperationsThrowUntilItIsRegistered) {
    const support::TempDir directory;
    RAVor kit;
    const std::function<void()> guarded[] = {
        [&] { kit.getCallManager(); },           [&] { kit.getLoginManager(); },         [&] { kit.getCameraList(); },
        [&] { kit.selectSpeaker(kSomeDevice); }, [&] { kit.selectDefaultMicrophone(); }, [&] { kit.setSpeakerOff(); },
        [&] { kit.getExternalAudioFilter(); },
    };
    for (const auto& operation : guarded) EXPECT_THROW(operation(), const char*);
    EXPECT_THROW(kit.loginDirect(1, "token", nullptr), const char*);
    EXPECT_THROW(kit.uploadLog("file", nullptr), const char*);
    EXPECT_FALSE(kit.selectMicrophone({}));
    EXPECT_EQ(kit.avgRTT(), -1);
    EXPECT_EQ(kit.appID(), "");
    kit.onResumeApplication();
    EXPECT_THAT(QRVVuder::fallbackUdpRelays(),
                testing::AllOf(testing::SizeIs(7), testing::Each(testing::EndsWith(":19001"))));
    EXPECT_THAT(forcedOutputFormats(), ElementsAre(AV_PIX_FMT_YUV420P));

    kit.registerWithOption("app", "secret", "", directory.string());
    const support::LogCapture log;
    for (const auto& operation : guarded) EXPECT_NO_THROW(operation());
    EXPECT_EQ(log.count("User hasn't login. Please login first"), 1u);
    EXPECT_EQ(kit.appID(), "app");
    EXPECT_NE(kit.getExternalAudioFilter().lock(), nullptr);
}

TEST(FacadeTest, NullApplicationIsRefusedAndTheOldOneStays) {
    RAVor kit;
    const auto application = std::make_shared<QRVUIApplication>();
    kit.setUIApplication(application);
    EXPECT_THROW(kit.setUIApplication(nullptr), const char*);
    EXPECT_EQ(kit.getUIApplication(), application);
}

TEST(FacadeTest, WithoutEnginesDeviceOperationsFailQuietly) {
    RAVor([] { return std::shared_ptr<QRVCallManagerProtocol>(); }).onResumeApplication();

    const support::TempDir directory;
    RAVor kit([]() -> std::shared_ptr<QRVCallManagerProtocol> {
        return QRVCallManager::createWithVuder(std::make_shared<support::ScriptedVuder>(), nullptr, nullptr, nullptr);
    });
    kit.registerWithOption("app", "secret", "", directory.string());
    EXPECT_FALSE(kit.setCameraOn());
    EXPECT_FALSE(kit.selectCamera(kSomeDevice));
    EXPECT_FALSE(kit.selectDefaultCamera());
    EXPECT_TRUE(kit.selectDefaultMicrophone()) << "unlike a camera, no microphone to choose again is no failure";
    EXPECT_FALSE(kit.setSpeakerOn());
    EXPECT_FALSE(kit.selectSpeaker(kSomeDevice));
    EXPECT_TRUE(kit.selectSpeaker({.name = "default", .id = "default"}));
    EXPECT_FALSE(kit.setMicrophoneOn(nullptr));
    EXPECT_FALSE(kit.selectMicrophone(kSomeDevice));
    EXPECT_THAT(kit.getSpeakerList(), ElementsAre());
    EXPECT_EQ(kit.averageLossRateDown(), -1);
}

TEST(FacadeTest, PluginStaysLoadedExactlyAsLongAsItsManagerIsHeld) {
    const std::pair<std::string, std::string> cases[] = {
        {"good", "manager: loaded\nheld after the facade: loaded\nreleased: not loaded\n"},
        {"bad", "no manager: not loaded\n"},
        {"missing", "no manager: not loaded\n"},
    };
    for (const auto& [folder, story] : cases) {
        const auto host = support::run({support::builtProgram("ravor-test-plugin-host")},
                                       {"LD_LIBRARY_PATH=" PLUGIN_DIR "/" + folder});
        EXPECT_EQ(host.exitCode, 0) << folder;
        EXPECT_EQ(host.output, story) << folder;
    }
}

TEST(FacadeTest, NoFacadeWaitsForACodecProbeWhichEndsByItself) {
    static std::atomic<bool> facadesGone{false};
    static std::atomic<bool> askedToTheEnd{false};
    static std::weak_ptr<QRVVideoEngine> probedEngine;
    struct SlowEncoder : ScriptedEncoder {
        using ScriptedEncoder::ScriptedEncoder;
        VideoCodecSupport queryCodecSupport(VideoCodecCategory category) override {
            const auto gone = [] { return facadesGone.load(); };
            EXPECT_TRUE(category != VideoCodecCategory::HEVC || support::waitUntil(gone)) << "a facade waited";
            if (category == VideoCodecCategory::AV1) askedToTheEnd = true;
            return VideoCodecSupport::SoftwareOnly;
        }
    };
    const support::TempDir directory;
    const support::LogCapture log;
    {
        RAVor slow([]() -> std::shared_ptr<QRVCallManagerProtocol> {
            const auto video = QRVVideoEngine::init();
            video->setEncoderImplFac([](QRVVideoEncoder* owner) -> void* {
                return static_cast<QRVVideoEncoderImpl*>(new SlowEncoder(owner));
            });
            probedEngine = video;
            return QRVCallManager::createWithVuder(std::make_shared<support::ScriptedVuder>(), nullptr, video, nullptr);
        });
        slow.registerWithOption("app", "secret", "", directory.string());
        ASSERT_TRUE(support::waitUntil([&] { return log.contains("video codec 264"); }));
        RAVor other;
        other.registerWithOption("app", "secret", "", directory.string());
    }
    facadesGone = true;

    // The probe alone holds the engine now, and lets go of it when it is through.
    EXPECT_TRUE(support::waitUntil([] { return probedEngine.expired(); }));
    EXPECT_TRUE(askedToTheEnd);
    EXPECT_EQ(ScriptedEncoder::objects, 0);
}

/// A camera that takes as long to open as a test wants.
struct SlowCamera : QRVVideoCaptureNativeImpl {
    using QRVVideoCaptureNativeImpl::QRVVideoCaptureNativeImpl;

    bool createCaptureSession(const std::function<void()>& onCreated) override {
        opening = true;
        EXPECT_TRUE(support::waitUntil([] { return mayOpen.load(); }));
        return QRVVideoCaptureNativeImpl::createCaptureSession(onCreated);
    }

    static inline std::atomic<bool> opening{false};
    static inline std::atomic<bool> mayOpen{true};
};

/// The real engines, on a scripted transport and without sound devices.
struct WiredFacadeTest : testing::Test {
    struct Kit : RAVor {
        explicit Kit(std::shared_ptr<QRVVuder> vuder) : RAVor(vuder) {}
    };

    WiredFacadeTest() {
        kit.registerWithOption("app", "secret", "connection", directory.string());
        manager = std::static_pointer_cast<QRVCallManager>(kit.getCallManager());
        manager->getAudioEngine()->setLMAudioDeviceCImpl(getNoopImpl());
        video = manager->getVideoEngine();
        video->setCaptureImplFac([](QRVVideoCapture* owner) -> void* {
            return static_cast<QRVVideoCaptureNativeImpl*>(new SlowCamera(owner));
        });
    }

    void connectVideoCall() {
        vuder->loginManager->expectsCallAnswer = 0;
        manager->joinMultiparty(900, 2, nullptr, nullptr);
        ASSERT_TRUE(support::waitUntil([&] { return manager->getCurrentState() == "InCall"; }));
    }

    const support::TempDir directory;
    const support::LogCapture log;
    const std::shared_ptr<support::ScriptedVuder> vuder = std::make_shared<support::ScriptedVuder>();
    Kit kit{vuder};
    std::shared_ptr<QRVCallManager> manager;
    std::shared_ptr<QRVVideoEngine> video;
};

TEST_F(WiredFacadeTest, SettingsReachTheTransportObject) {
    EXPECT_EQ(vuder->option.load().connection, "connection");
    kit.setLoginDebug(true);
    EXPECT_EQ(vuder->loginManager->debugMode, 1);
    kit.onResumeApplication();
    EXPECT_EQ(vuder->signals->silences, 1);
    for (const auto& [asked, kept] : {std::pair{150, 100}, {-5, 0}, {42, 42}}) {
        manager->setTransportLevel(asked);
        EXPECT_EQ(manager->getTransportLevel(), kept);
    }

    manager->setBandwidthUpperLimit(300);
    connectVideoCall();
    EXPECT_EQ(manager->getBandwidthUpperLimit(), 0u);
    manager->setBandwidthUpperLimit(400);
    EXPECT_EQ(vuder->session.load()->upperLimit, 400u);
}

TEST_F(WiredFacadeTest, FiguresAreTheCallsSessionsAndSilenceRaisesTheLoss) {
    connectVideoCall();
    const auto session = vuder->session.load();
    session->figures.bandwidthUp = 310;
    session->figures.bandwidthDown = 620;
    session->figures.avgRTT = 45;
    session->figures.avgRTTDown = 90;
    EXPECT_EQ(kit.bandwidthUp(), 310);
    EXPECT_EQ(kit.bandwidthDown(), 620);
    EXPECT_EQ(kit.avgRTT(), 45);
    struct Case {
        int loss;
        bool warning, over3s;
        int reported;
    };
    for (const Case& one : {Case{20, false, false, 20},
                            {20, true, false, 70},
                            {55, true, false, 100},
                            {10, true, true, 100},
                            {60, true, true, 60}}) {
        session->figures.averageLossRateDown = one.loss;
        session->silence->warning = one.warning;
        session->silence->over3s = one.over3s;
        EXPECT_EQ(kit.averageLossRateDown(), one.reported) << one.loss;
    }
}

TEST_F(WiredFacadeTest, CameraOffAndReleaseDevicesLeaveACallsVideoRunning) {
    connectVideoCall();
    kit.setCameraOff();
    manager->releaseDevices();
    EXPECT_FALSE(kit.getCameraOn());
    EXPECT_EQ(video->getTransportSession(), vuder->session.load());
}

TEST_F(WiredFacadeTest, CallThatIsCanceledWhileTheCameraOpensLeavesItOff) {
    const size_t idleBefore = log.count("Did enter Idle state");
    SlowCamera::mayOpen = false;
    manager->joinMultiparty(900, 2, nullptr, nullptr);
    ASSERT_TRUE(support::waitUntil([] { return SlowCamera::opening.load(); }));
    manager->cancel();
    ASSERT_TRUE(support::waitUntil([&] { return log.contains("will fire cancel event"); }));
    SlowCamera::mayOpen = true;

    // With the cancel right behind the invite, the preparation may just as well come second.
    constexpr size_t kCalls = 20;
    for (size_t call = 1; call < kCalls; ++call) {
        manager->joinMultiparty(900, 2, nullptr, nullptr);
        manager->cancel();
    }
    ASSERT_TRUE(support::waitUntil([&] { return log.count("Did enter Idle state") == idleBefore + kCalls; }));
    support::pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(video->getDevice(), nullptr);
}

}  // namespace
