#pragma once

#include <ravor/audio/qrvdeviceid.h>
#include <ravor/video/qrvvideoengine.h>
#include <vuder/clock.h>
#include <vuder/deviceinfo.h>
#include <vuder/random.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scriptedsession.h"

/// A planar 4:2:0 picture, grey at first.
class TestPicture : public LMVideoImageBuffer {
public:
    explicit TestPicture(LMVideoSize size) : size(size), bytes(size.width * size.height * 3 / 2, 128) {}
    ~TestPicture() override { releaseOrFreeBuf(); }

    const void* getNativeBufferObj() const override { return nullptr; }
    LMVideoSize getImageSize() const override { return size; }
    bool isDMA() const override { return false; }
    const uint8_t* getRawBuffer() const override { return bytes.data(); }
    unsigned getRawBufferSize() const override { return static_cast<unsigned>(bytes.size()); }
    LMPixelFormat getPixelFormat() override { return LMPixelFormatYUV420P; }
    uint64_t getTs() const override { return 0; }
    void retain() override {}
    void release() override {}
    void free() override {}
    NativeBufferOwnMode getOwnMode() override { return NativeBufferSelfManaged; }

    const LMVideoSize size;
    std::vector<uint8_t> bytes;
};

/// A camera of up to 720p that delivers only what the test hands to `deliver`. As a real device, it can be open once.
class ScriptedCamera : public QRVVideoCaptureNativeImpl {
public:
    static inline std::atomic<bool> pluggedIn{true};
    static inline std::atomic<bool> open{false};
    static inline std::atomic<bool> running{false};
    static inline std::atomic<int> objects{0};
    static inline QRVGuarded<LMVideoSize> askedSize;
    /// Run while the device opens and closes.
    static inline std::function<void()> onOpening, onClosing;

    static void* factory(QRVVideoCapture* owner) {
        return static_cast<QRVVideoCaptureNativeImpl*>(new ScriptedCamera(owner));
    }

    /// Plugs the camera back in and forgets what a test scripted, once no camera is left.
    static void reset() {
        pluggedIn = true;
        askedSize = LMVideoSize{};
        onOpening = onClosing = nullptr;
    }

    static void deliver(QRVVideoEngine& engine, std::shared_ptr<LMVideoImageBuffer> picture) {
        if (const auto camera = engine.getDevice(); camera && running)
            camera->onDidOutputSample(std::move(picture), nullptr);
    }

    explicit ScriptedCamera(QRVVideoCapture* owner) : QRVVideoCaptureNativeImpl(owner) { ++objects; }
    ~ScriptedCamera() override {
        if (created_) ScriptedCamera::destroyCaptureSession();
        --objects;
    }

    bool createCaptureSession(const std::function<void()>&) override {
        if (onOpening) onOpening();
        return created_ = pluggedIn && !open.exchange(true);
    }
    void destroyCaptureSession() override {
        running = false;
        if (onClosing) onClosing();
        open = created_ = false;
    }
    bool isCaptureSessionCreated() const override { return created_; }
    void startCaptureSession() override { running = true; }
    void stopCaptureSession() override { running = false; }
    bool isRunning() const override { return created_ && running; }

    /// "broken" is known but does not open; every other id is unknown.
    bool selectDevice(const QRVDeviceId& camera) override {
        if (camera.id == "broken") destroyCaptureSession();
        return false;
    }
    LMVideoSize autoSelectSizeForDevice(LMVideoSize wanted) override {
        askedSize = wanted;
        return wanted.height > 720 ? LMVideoSize(1280, 720) : wanted;
    }
    bool setCaptureVideoSize(LMVideoSize) override { return true; }
    std::vector<int> getSupportedFrameRate() const override { return {15, 30}; }
    bool setCaptureFrameRate(int) override { return true; }
    LMPixelFormat getLastOutputPixelFormat() const override { return LMPixelFormatYUV420P; }

private:
    bool created_ = false;
};

/// Keeps what it is shown.
struct RecordingHost : QRVVideoEngineDelegate {
    struct Shown {
        std::shared_ptr<LMVideoImageBuffer> image;
        std::shared_ptr<QRVVideoFrameContext> ctx;
        int64_t uid;
    };

    void onRemoteVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext> ctx,
                                 int64_t uid) override {
        remote.push_back({image, ctx, uid});
    }
    void onLocalVideoFrameReady(std::shared_ptr<LMVideoImageBuffer> image,
                                std::shared_ptr<QRVVideoFrameContext> ctx) override {
        local.push_back({image, ctx, 0});
    }
    void onLowBandwidth(bool low) override { lowBandwidth.push_back(low); }

    std::vector<Shown> remote, local;
    std::vector<bool> lowBandwidth;
};

inline QRVParticipants participantsOf(std::initializer_list<int64_t> uids) {
    QRVParticipantMap map;
    for (const int64_t uid : uids) map.emplace(uid, static_cast<int>(map.size()));
    return std::make_shared<const QRVParticipantMap>(std::move(map));
}

inline std::atomic<int64_t> wallClock;

/// From now on the wall clock is `wallClock`, and no rate is measured unless the test moves it.
inline void freezeWallClock() {
    wallClock = currentTimeMs();
    QRVClock::setWallSource([] { return wallClock.load(); });
}

/// The system bus that the process was given, which a test replaces with none or with its own.
inline const std::optional<std::string> kSystemBus = [] {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address ? std::optional<std::string>(address) : std::nullopt;
}();

/// Keeps the machine out of a test: its load thins no pictures, its slowness halves no size, its power stays as it is.
inline void isolateFromMachine() {
    QRVDeviceInfo::setCpuUsageSource([] { return 10.0f; });
    setRandomSource([] { return uint32_t{1}; });
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
}

/// Gives the process back its own clock, random draws, load and system bus, so that the next test in it starts clean.
inline void rejoinMachine() {
    QRVClock::setWallSource(nullptr);
    QRVDeviceInfo::setCpuUsageSource(nullptr);
    setRandomSource(nullptr);
    if (kSystemBus)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", kSystemBus->c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
