#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/ffmpeg_native/ffmpegaudiodevice.h>
#include <ravor/ffmpeg_native/ffmpegexternalaudiostream.h>
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>
#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <ravor/ravor.h>

#include <thread>

#include "ffmpeg_native/devconf.h"
#include "ffmpeg_native/ffmpegloghandle.h"
#include "ravor_access.h"

namespace {

constexpr char kSdkVersion[] = "0.1.0";
constexpr int32_t kYuv420p = 0;

/// Offered only until a login has named the server's own relays. A deployment with fixed relays lists them here.
constexpr const char* kFallbackRelays[] = {"127.0.0.1:19001", "127.0.0.2:19001", "127.0.0.3:19001", "127.0.0.4:19001",
                                           "127.0.0.5:19001", "127.0.0.6:19001", "127.0.0.7:19001"};

void setVideoEngineFactories(QRVVideoEngine& video) {
    video.setDecoderImplFac(FFmpegVideoDecoderImplFactory);
    video.setEncoderImplFac(FFmpegVideoEncoderImplFactory);
    video.setCaptureImplFac(FFmpegVideoCaptureImplFactory);
}

void setupEngines(QRVAudioEngine& audio, QRVVideoEngine& video) {
    const LMAudioDeviceCImpl deviceTable = getFFMpegLMAudioDeviceCImpl();
    setLMAudioDeviceCImpl(&deviceTable);
    setVideoEngineFactories(video);
    audio.setLMExternalAudioStreamImplFactory(FFMpegExternalAudioStreamImplFactory);
    setForceOutputPixelFormat(&kYuv420p, 1);
    FFmpegVideoCaptureSetForceOutputPixelFormat(kYuv420p);
    QRVVuder::setFallbackUdpRelays({std::begin(kFallbackRelays), std::end(kFallbackRelays)});
}

/// Tries out the hardware codecs in the background, so that the first call need not. Nobody waits for the probe,
/// neither a facade nor the process's exit, so it may outlive the facade that started it: it holds the video engine
/// that it probes with. What it writes of the SDK's own state for the whole process, the cached encoders, the GPUs'
/// abilities, the decoders found, the codec abilities and the muted FFmpeg log, has trivial destructors, and the log
/// that it writes to is never destroyed, so exit takes none of it away. Otherwise it runs inside FFmpeg and the codec
/// libraries that it opens. Those are not ours to vouch for: of the libraries loaded with FFmpeg, libx265 at least
/// registers handlers that run at exit. A process may end while the probe is still inside one of them.
void startEncoderProbe(std::shared_ptr<QRVVideoEngine> video) {
    std::thread([video = std::move(video)] {
        ffmpegLogMuted = true;
        LM_listEncoders();
        ffmpegLogMuted = false;
        video->preCheckVideoAbilities(true);
    }).detach();
}

}  // namespace

RAVor::RAVor() {
    build(QRVVuder::createWithEnv(QRVOption::optionWithAppID(""), ""));
}

RAVor::RAVor(std::shared_ptr<QRVVuder>& vuder) {
    build(vuder);
    vuder.reset();
}

RAVor::RAVor(CallManagerFactory factory) : callManager(factory()) {}

void RAVor::build(const std::shared_ptr<QRVVuder>& vuder) {
    const auto audio = QRVAudioEngine::init();
    const auto video = QRVVideoEngine::init();
    callManager = QRVCallManager::createWithVuder(vuder, audio, video, QRVDataEngine::init());
    installFFmpegLogHandle();
    setupEngines(*audio, *video);
}

RAVor::~RAVor() {
    if (callManager) {
        callManager->close();
        managerOf(callManager).destory();
    }
    releaseLivePushMgr();
}

void RAVor::registerWithOption(std::string appID, std::string secret, std::string option, std::string workDirectory) {
    const auto vuder = vuderOf(callManager);
    if (!vuder) return;
    set_dev_conf_dir(workDirectory);

    QRVOption registration = QRVOption::optionWithAppIDAndSecret(std::move(appID), std::move(secret));
    if (!option.empty()) registration.connection = std::move(option);
    vuder->registerWithOption(registration, workDirectory);

    if (auto video = videoEngineOf(callManager)) startEncoderProbe(std::move(video));
    managerOf(callManager).registerSignalHandler();
}

std::string RAVor::sdkVersion() const {
    return kSdkVersion;
}

std::string RAVor::appID() const {
    const auto vuder = vuderOf(callManager);
    return vuder ? vuder->appID() : std::string();
}

std::shared_ptr<QRVCallManagerProtocol> RAVor::getCallManager() const {
    checkRegistered(callManager);
    if (!vuderOf(callManager)->signalService->isReady()) QRV_WARN("User hasn't login. Please login first");
    return callManager;
}
