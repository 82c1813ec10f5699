#include "devices.h"

#include <compat/cameras.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "console.h"

namespace {

using Devices = std::vector<QRVDeviceId>;

void print(const std::string& heading, const Devices& devices) {
    say(heading + (devices.empty() ? ": none" : ":"));
    for (const auto& device : devices) {
        say("  " + device.id + '\t' + device.utf8Name + (device.isSystemDefault ? " (default)" : ""));
    }
}

/// To the SDK an unknown id silently means the default device, so it is checked here.
QRVDeviceId find(const Devices& devices, const std::string& kind, const std::string& id) {
    const auto device = std::ranges::find(devices, id, &QRVDeviceId::id);
    if (device == devices.end()) throw std::runtime_error("no " + kind + " '" + id + "' (see --list-devices)");
    return *device;
}

void chooseSoundDevices(RAVor& sdk, const Options& options) {
    if (options.microphone.empty() && options.speaker.empty()) return;
    sdk.setSpeakerOn();  // The lists are empty until the sound device has been prepared.
    if (!options.microphone.empty())
        sdk.selectMicrophone(find(sdk.getMicrophoneList(), "microphone", options.microphone));
    if (!options.speaker.empty()) sdk.selectSpeaker(find(sdk.getSpeakerList(), "speaker", options.speaker));
}

void chooseCamera(RAVor& sdk, std::string id, int64_t uid) {
    const std::string given = id;
    if (id == "pattern" || std::filesystem::is_regular_file(id)) {
        const std::string name = "User " + std::to_string(uid);
        compat::setVirtualCameras({{name, id == "pattern" ? "" : id}});
        compat::setCameraNodeDirectory("");  // So that no real camera is opened on the way.
        id = "virtual:" + name;
    }
    // Cameras can be listed and selected only while one is on. The choice is remembered for the call.
    sdk.setCameraOn();
    const Devices cameras = sdk.getCameraList();
    const bool opened = sdk.selectCamera(find(cameras, "camera", id)) && sdk.setCameraOn();
    if (!opened) throw std::runtime_error("cannot open the camera '" + given + "'");
}

}  // namespace

void listDevices(RAVor& sdk) {
    bool microphone = false;
    bool speaker = false;
    bool camera = false;
    sdk.getCallManager()->prepareDevices(&microphone, &speaker, &camera, false);
    print("Microphones", sdk.getMicrophoneList());
    print("Speakers", sdk.getSpeakerList());
    print("Cameras", sdk.getCameraList());
}

void chooseDevices(RAVor& sdk, const Options& options, int64_t uid) {
    // A camera otherwise runs at its largest size, only to be scaled down for sending.
    sdk.getCallManager()->setVideoPreset(QRVCallVideoPreset::Size1280x720);
    chooseSoundDevices(sdk, options);
    if (!options.camera.empty()) chooseCamera(sdk, options.camera, uid);
    // The choices are kept in the work directory; nothing need stay open until there is a call.
    sdk.getCallManager()->releaseDevices();
}
