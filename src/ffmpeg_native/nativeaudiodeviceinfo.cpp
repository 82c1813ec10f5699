/*
 * Keeps the list of audio devices and the user's choice among them, with one template serving
 * microphones and speakers. updateDeviceInfoList stores a fresh list, which getSelectedDevice and
 * selectDevice then read; these three hold the mutex, while getDeviceInfoList and defaultMode do
 * not. The default-mode flag decides whether the first list entry or a particular device is meant.
 */
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <vuder/log.h>

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "ffmpeg_native/audioendpoints.h"
#include "ffmpeg_native/devconf.h"

namespace {

template <typename Info>
constexpr bool kIsMicrophone = std::is_same_v<Info, NativeMicrophoneInfo>;

template <typename Info>
constexpr const char* kSide = kIsMicrophone<Info> ? "mic" : "speaker";

std::string describe(const std::string& kind, const QRVDeviceId& device) {
    return kind + " Name: " + device.name + ", ID: " + device.id;
}

void traceAndPrint(const std::string& line) {
    QRV_TRACE("%s\n", line.c_str());
    std::puts(line.c_str());
}

}  // namespace

std::string NativeMicrophoneInfo::testToString() const {
    return describe("MIC", deviceId);
}

std::string NativeSpeakerInfo::testToString() const {
    return describe("SPK", deviceId);
}

template <typename Info>
auto NativeAudioDeviceManager<Info>::getInstance() -> std::shared_ptr<NativeAudioDeviceManager> {
    // Never destroyed: a device may be restarting while the process exits.
    static const auto* instance = new std::shared_ptr(std::make_shared<NativeAudioDeviceManager>());
    return *instance;
}

// With no stored device for this side, the manager starts out following the default.
template <typename Info>
NativeAudioDeviceManager<Info>::NativeAudioDeviceManager() : defaultMode_(!hasStoredAudioDevice(kIsMicrophone<Info>)) {}

template <typename Info>
NativeAudioDeviceManager<Info>::NativeAudioDeviceManager(const NativeAudioDeviceManager& other)
    : deviceList_(other.getDeviceInfoList()), defaultMode_(other.defaultMode()) {}

template <typename Info>
auto NativeAudioDeviceManager<Info>::operator=(const NativeAudioDeviceManager& other) -> NativeAudioDeviceManager& {
    deviceList_ = other.getDeviceInfoList();
    defaultMode_ = other.defaultMode();
    return *this;
}

template <typename Info>
NativeAudioDeviceManager<Info>::~NativeAudioDeviceManager() {
    stopNotification();
}

template <typename Info>
auto NativeAudioDeviceManager<Info>::getDeviceInfoList() const -> InfoList {
    return deviceList_.load();
}

template <typename Info>
void NativeAudioDeviceManager<Info>::updateDeviceInfoList() {
    // The list is filled as a local copy and stored whole, so readers that take no lock do not
    // meet it half updated.
    std::lock_guard lock(mutex_);
    InfoList list = getDeviceInfoList();
    if constexpr (kIsMicrophone<Info>)
        update_microphone_list(list);
    else
        update_speaker_list(list);
    deviceList_ = std::move(list);
}

// An `api` call in default mode takes the first entry without asking for the endpoint. Otherwise
// the endpoint's id is looked up in the list, and null means that the list lacks it or is empty.
template <typename Info>
std::shared_ptr<Info> NativeAudioDeviceManager<Info>::getSelectedDevice(bool api) {
    std::lock_guard lock(mutex_);
    const std::string side = kSide<Info>;
    bool followsDefault = defaultMode_;
    traceAndPrint(side + " api:" + std::to_string(api) + " mode:" + std::to_string(followsDefault));

    QRVDeviceId device;
    if (!api || !followsDefault) device = get_default_audio_endpoint_device(kIsMicrophone<Info>, followsDefault);
    // The lookup works on a local flag, which is written back in case it changed. The test below
    // uses the new value too.
    defaultMode_ = followsDefault;

    const InfoList list = getDeviceInfoList();
    if (api && followsDefault) return list.empty() ? nullptr : list.front();

    traceAndPrint("select " + side + " name " + device.utf8Name);
    const auto entry = std::ranges::find(list, device.id, [](const auto& info) { return info->deviceId.id; });
    return entry == list.end() ? nullptr : *entry;
}

// Null is ignored. A device tagged as the default switches to default mode; any other id is passed
// to select_audio_device.
template <typename Info>
void NativeAudioDeviceManager<Info>::selectDevice(std::shared_ptr<Info> device) {
    if (!device) return;
    std::lock_guard lock(mutex_);
    if (device->deviceId.id != kDefaultDeviceTag) {
        bool followsDefault = defaultMode_;
        select_audio_device(device->deviceId.id, kIsMicrophone<Info>, followsDefault);
        defaultMode_ = followsDefault;
        return;
    }

    defaultMode_ = true;
    std::printf("select set %s\n", kSide<Info>);
    // The first entry stands for the default device, as in getSelectedDevice. With an empty list
    // the mode still changes, but nothing is written.
    if (const InfoList list = getDeviceInfoList(); !list.empty())
        write_dev_set(list.front()->deviceId.utf8Name, list.front()->deviceId.id, kIsMicrophone<Info>);
}

template <typename Info>
bool NativeAudioDeviceManager<Info>::defaultMode() const {
    return defaultMode_;
}

// The member definitions are in this source file, so a further Info type needs its own
// instantiation here.
template class NativeAudioDeviceManager<NativeMicrophoneInfo>;
template class NativeAudioDeviceManager<NativeSpeakerInfo>;
