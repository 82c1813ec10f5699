/*
 * Lets the application list, choose and switch its camera, speaker and microphone. A typical
 * method checks the registration, takes the engine or its device from the call manager, forwards
 * the request and logs how it ended. The check throws before registration, so `registerWithOption`
 * has to come first; an engine or device that is missing later on leads to a warning or an empty
 * or false result instead. Switching on opens the preview or audio session first and sets the
 * engine's switches only when that has worked.
 */
#include <ravor/audio/lmaudiodevice.h>
#include <ravor/ffmpeg_native/ffmpegvideocapturefactory.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <ravor/ravor.h>

#include <algorithm>

#include "call/callvocabulary.h"
#include "ravor_access.h"
#include "utils/logformat.h"

namespace {

constexpr char kDefaultDevice[] = "default";

/// Every step is logged, so that a device problem can be traced from the log alone.
void begin(const CallManagerPtr& callManager, const char* operation) {
    // Logged ahead of the check, so a call that throws for want of a registration still leaves its
    // name in the log.
    QRV_TRACE("begin_%s.\n", operation);
    checkRegistered(callManager);
}

template <typename Engine>
auto deviceOf(const std::shared_ptr<Engine>& engine) {
    // A missing engine gives a null pointer of that engine's own device type, so callers need only
    // one test for both cases.
    return engine ? engine->getDevice() : nullptr;
}

template <typename Engine>
auto deviceOrWarn(const std::shared_ptr<Engine>& engine, const char* operation) {
    auto device = deviceOf(engine);
    if (!device) QRV_WARN("%s::no_engine_or_device.\n", operation);
    return device;
}

/// These two begin an operation that needs the device.
std::shared_ptr<QRVVideoCapture> cameraFor(const CallManagerPtr& callManager, const char* operation) {
    begin(callManager, operation);
    return deviceOrWarn(videoEngineOf(callManager), operation);
}

std::shared_ptr<LMAudioDevice> audioDeviceFor(const CallManagerPtr& callManager, const char* operation) {
    begin(callManager, operation);
    return deviceOrWarn(audioEngineOf(callManager), operation);
}

std::shared_ptr<QRVAudioEngine> audioEngineFor(const CallManagerPtr& callManager, const char* operation) {
    begin(callManager, operation);
    auto audio = audioEngineOf(callManager);
    if (!audio) QRV_WARN("%s::no_audio_engine.\n", operation);
    return audio;
}

// Hands the device through unchanged, so that a getter can log its result and return it in one
// statement.
QRVDeviceId endWithDevice(const char* operation, QRVDeviceId device) {
    QRV_TRACE("end_%s::name:%s, id:%s\n", operation, device.name.c_str(), device.id.c_str());
    return device;
}

bool endOpening(const char* operation, bool opened) {
    QRV_TRACE("end_%s%s.\n", operation, opened ? " successed" : "");
    return opened;
}

bool isListed(const QRVDeviceId& device, const std::vector<QRVDeviceId>& list) {
    // Name and id must both match, so two devices of the same name are not taken for each other.
    return std::any_of(list.begin(), list.end(),
                       [&](const QRVDeviceId& entry) { return entry.name == device.name && entry.id == device.id; });
}

/// When the two directions do not open together, the one that is wanted may still open alone.
bool openDirection(QRVAudioEngine& audio, bool input) {
    if (audio.PrepareAudioSession()) return true;
    const auto device = audio.getDevice();
    // Reached only when the whole session could not be prepared. `input` picks the direction: true
    // for the microphone, false for the speaker. Without a device the opening fails.
    return device && device->Create(input, "", audio.getAudioSampleRate());
}

// Shared by both directions, so switching on the microphone also sets the speaker switch and lifts
// the mute. `setSpeakerOff` reverses the two.
void switchOn(QRVAudioEngine& audio) {
    audio.setSpeaker(1);
    audio.setMute(0);
}

}  // namespace

bool RAVor::isDefaultDevice(const QRVDeviceId& id) {
    // Both fields have to hold the word, as `makeDefaultDevice` fills them. A real device that
    // merely has this name does not count.
    return id.name == kDefaultDevice && id.id == kDefaultDevice;
}

QRVDeviceId RAVor::makeDefaultDevice() {
    return {.name = kDefaultDevice, .id = kDefaultDevice};
}

void RAVor::updateDeviceInfo() {
    begin(callManager, "update_device_info");
    // The two lists are refreshed even when there are no engines to connect afterwards.
    NativeMicrophoneManager::getInstance()->updateDeviceInfoList();
    NativeSpeakerManager::getInstance()->updateDeviceInfoList();

    const auto video = videoEngineOf(callManager);
    const auto audio = audioEngineOf(callManager);
    // The engines are connected only as a pair: both get the call manager as their delegate, and
    // the video engine is given the audio engine. Repeating the call sets the same links again.
    if (video && audio) {
        const auto manager = std::dynamic_pointer_cast<QRVCallManager>(callManager);
        audio->delegate = manager;
        video->delegate = manager;
        video->setAudioEngine(audio);
    }
    QRV_TRACE("end_update_device_info.\n");
}

// The camera.

void RAVor::setForceVideoCaptureOutputPixelFormat(int format) {
    // Touches neither the call manager nor the registration, so it may be called before
    // `registerWithOption`.
    FFmpegVideoCaptureSetForceOutputPixelFormat(format);
}

std::vector<QRVDeviceId> RAVor::getCameraList() {
    const auto camera = cameraFor(callManager, "get_camera_list");
    // Without a camera object the list is empty, which a caller cannot tell from a machine that
    // has no camera.
    auto list = camera ? camera->getCameraList() : std::vector<QRVDeviceId>();
    QRV_TRACE("end_get_camera_list::%zu.\n", list.size());
    return list;
}

QRVDeviceId RAVor::getSelectedCamera() {
    const auto camera = cameraFor(callManager, "get_select_camera");
    return endWithDevice("get_select_camera", camera ? camera->getCameraId() : QRVDeviceId());
}

bool RAVor::selectCamera(const QRVDeviceId& id) {
    begin(callManager, "select_camera");
    const auto video = videoEngineOf(callManager);
    if (!video) QRV_WARN("select_camera::no_engine.\n");
    // Asks the engine and not its camera object, so a missing device is not looked for here. The
    // engine's answer becomes the result.
    const bool selected = video && video->setCameraId(id);
    QRV_TRACE("end_select_camera::res:%s, name:%s, id:%s\n", trueOrFalse(selected), id.name.c_str(), id.id.c_str());
    return selected;
}

bool RAVor::selectDefaultCamera() {
    begin(callManager, "select_default_camera");
    const QRVDeviceId selected = getSelectedCamera();
    // The default is the camera that is selected already. It is selected again if it is still
    // listed; once it has been unplugged, or when there is no camera object, the search finds
    // nothing and the result is false.
    if (isListed(selected, getCameraList())) {
        QRV_TRACE("select_default_camera::name:%s, id:%s\n", selected.name.c_str(), selected.id.c_str());
        return selectCamera(selected);
    }
    QRV_WARN("select_default_camera::can_not_find_default_camera.\n");
    QRV_TRACE("end_select_default_camera::false.\n");
    return false;
}

bool RAVor::setCameraOn() {
    begin(callManager, "set_camera_on");
    const auto video = videoEngineOf(callManager);
    if (!video) {
        QRV_WARN("set_camera_on::no_engine.\n");
        QRV_TRACE("end_set_camera_on.\n");
        return false;
    }
    // The preview has to run before the camera is switched on. If it does not start, the engine's
    // camera switch is left as it was.
    if (!video->StartPreview()) {
        QRV_WARN("set_camera_on::StartPreview::fail.\n");
        return false;
    }
    return video->setCameraOn(1);
}

void RAVor::setCameraOff() {
    begin(callManager, "set_camera_off");
    if (const auto video = videoEngineOf(callManager)) {
        // Switched off whatever the state of the call; only the stop that follows depends on it.
        video->setCameraOn(0);
        // In a call, stopping the engine would end the other parties' video too. The call's end stops it.
        if (callManager->getCurrentState() == callstate::kIdle) video->Stop();
    } else {
        QRV_WARN("set_camera_off::no_engine.\n");
    }
    QRV_TRACE("end_set_camera_off.\n");
}

bool RAVor::getCameraOn() {
    begin(callManager, "get_camera_on");
    const auto video = videoEngineOf(callManager);
    // The engine answers with a number, of which anything but zero means on. A missing engine
    // counts as off.
    const bool on = video && video->isCameraOn() != 0;
    QRV_TRACE("end_get_camera_on::%s\n", trueOrFalse(on));
    return on;
}

// The speaker.

std::vector<QRVDeviceId> RAVor::getSpeakerList() {
    const auto device = audioDeviceFor(callManager, "get_speaker_list");
    auto list = device ? device->getSpeakerList() : std::vector<QRVDeviceId>();
    QRV_TRACE("end_get_speaker_list: %zu.\n", list.size());
    return list;
}

QRVDeviceId RAVor::getSelectedSpeaker() {
    const auto device = audioDeviceFor(callManager, "get_selected_speaker");
    return endWithDevice("get_selected_speaker", device ? device->getSpeaker() : QRVDeviceId());
}

bool RAVor::selectSpeaker(const QRVDeviceId& id) {
    // Turned away before the registration check, so an empty id gives false even where another id
    // would throw.
    if (id.id.empty()) return false;
    begin(callManager, "select_speaker");
    // The default pair names no actual device, so it goes to the call that lets the audio device
    // choose, and that call's result is returned.
    if (isDefaultDevice(id)) {
        QRV_TRACE("select_speaker::goto_select_default_speaker.\n");
        return selectDefaultSpeaker();
    }
    // Fetched without `audioDeviceFor`, which would log the beginning and check the registration a
    // second time.
    const auto device = deviceOrWarn(audioEngineOf(callManager), "select_speaker");
    if (device) device->setSpeaker(id);
    QRV_TRACE("end_select_speaker: %s.\n", trueOrFalse(device != nullptr));
    // Says that there was a device to pass the choice to, not that the device accepted it.
    return device != nullptr;
}

bool RAVor::selectDefaultSpeaker() {
    if (const auto device = audioDeviceFor(callManager, "select_default_speaker")) device->setDefaultSpeaker();
    QRV_TRACE("end_select_default_speaker: true.\n");
    // The result does not depend on a device being there; a missing one shows only as a warning in
    // the log.
    return true;
}

bool RAVor::isDefaultSpeaker() {
    const auto device = audioDeviceFor(callManager, "is_default_speaker");
    const bool isDefault = device && device->isDefaultSpeaker();
    QRV_TRACE("end_is_default_speaker: %s.\n", trueOrFalse(isDefault));
    return isDefault;
}

bool RAVor::setSpeakerOn() {
    const auto audio = audioEngineFor(callManager, "set_speaker_on");
    // The engine is tested first, so `openDirection` never gets a null one, and a failed opening
    // leaves the switches untouched.
    const bool opened = audio && openDirection(*audio, /*input=*/false);
    if (opened) switchOn(*audio);
    return endOpening("set_speaker_on", opened);
}

void RAVor::setSpeakerOff() {
    if (const auto audio = audioEngineFor(callManager, "set_speaker_off")) {
        // The switches are turned off before the session closes, the reverse of the order in
        // `setSpeakerOn`. `setMicrophoneOff` closes the session through the same call.
        audio->setSpeaker(0);
        audio->setMute(1);
        audio->CloseAudioSession();
    }
    QRV_TRACE("end_set_speaker_off.\n");
}

bool RAVor::getSpeakerOn() {
    return false;
}

int RAVor::getSpeakerVolume() {
    begin(callManager, "get_speaker_volume");
    QRV_TRACE("end_get_speaker_volume.\n");
    return 0;
}

void RAVor::setSpeakerVolume(int /*volume*/) {
    begin(callManager, "set_speaker_volume");
    QRV_TRACE("end_set_speaker_volume.\n");
}

// The microphone.

std::vector<QRVDeviceId> RAVor::getMicrophoneList() {
    checkRegistered(callManager);
    // Uses `deviceOf` without the warning, so a missing device gives an empty list and leaves no
    // trace in the log.
    const auto device = deviceOf(audioEngineOf(callManager));
    return device ? device->getMicrophoneList() : std::vector<QRVDeviceId>();
}

QRVDeviceId RAVor::getSelectedMicrophone() {
    const auto device = audioDeviceFor(callManager, "get_selected_mic");
    return endWithDevice("get_selected_mic", device ? device->getMicrophone() : QRVDeviceId());
}

bool RAVor::selectMicrophone(const QRVDeviceId& id) {
    // As with the speaker, an empty id gives false before the registration is checked. The default
    // pair gets no special treatment here and goes to the device as it stands.
    if (id.id.empty()) return false;
    checkRegistered(callManager);
    const auto device = deviceOf(audioEngineOf(callManager));
    if (device) device->setMicrophone(id);
    return device != nullptr;
}

bool RAVor::selectDefaultMicrophone() {
    const QRVDeviceId selected = getSelectedMicrophone();
    // A selection that is no longer listed is left alone and counts as success; a listed one is
    // set again. With no audio device, an empty id is sought in an empty list, so the result is
    // true, where `selectDefaultCamera` would give false.
    return !isListed(selected, getMicrophoneList()) || selectMicrophone(selected);
}

bool RAVor::setMicrophoneOn(std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate) {
    const auto audio = audioEngineFor(callManager, "set_mic_on");
    // Set before anything is opened, so the delegate is in place when the device starts. It stays
    // set even if the opening then fails.
    if (audio) audio->volumeDelegate = std::move(volumeDelegate);
    // The device is asked for only after the direction has opened, so one null test covers a
    // missing engine, a failed opening and a missing device.
    const auto device = audio && openDirection(*audio, /*input=*/true) ? audio->getDevice() : nullptr;
    if (device) {
        // The engine has to be the device's delegate before `Start`, or the device would begin
        // running with nobody set to receive from it.
        device->graphDelegate = audio;
        device->Start();
        switchOn(*audio);
    }
    return endOpening("set_mic_on", device != nullptr);
}

void RAVor::setMicrophoneOff() {
    QRV_TRACE("off");
    checkRegistered(callManager);
    // Only closes the session. The speaker and mute switches that `setMicrophoneOn` set are not
    // touched.
    if (const auto audio = audioEngineOf(callManager)) audio->CloseAudioSession();
}

bool RAVor::getMicrophoneOn() {
    checkRegistered(callManager);
    return false;
}

int RAVor::getMicrophoneVolume() {
    checkRegistered(callManager);
    return 0;
}

void RAVor::setMicrophoneVolume(int /*volume*/) {
    checkRegistered(callManager);
}
