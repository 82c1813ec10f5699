#include "ffmpeg_native/audiodeviceselection.h"

#include <SDL_audio.h>
#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>
#include <vuder/log.h>

#include <algorithm>

#include "audio/deviceidrecord.h"
#include "ffmpeg_native/sdlaudio.h"

namespace {

template <typename Info>
void getSelected(const char* kind, LMDeviceIdC* record) {
    if (!record) {
        QRV_ERROR("audio_get_%s_obj_null.\n", kind);
        return;
    }
    const auto selected = NativeAudioDeviceManager<Info>::getInstance()->getSelectedDevice(true);
    writeRecord(*record, selected ? selected->deviceId : QRVDeviceId{});
}

template <typename Info>
void setSelected(const char* kind, const LMDeviceIdC* record) {
    if (!record) {
        QRV_ERROR("audio_set_%s_obj_null.\n", kind);
        return;
    }
    const auto request = std::make_shared<Info>();
    request->deviceId = readRecord(*record);
    NativeAudioDeviceManager<Info>::getInstance()->selectDevice(request);
}

template <typename Info>
std::vector<QRVDeviceId> managedDevices() {
    std::vector<QRVDeviceId> devices;
    for (const auto& info : NativeAudioDeviceManager<Info>::getInstance()->getDeviceInfoList())
        devices.push_back(info->deviceId);
    return devices;
}

std::vector<QRVDeviceId> sdlSpeakers() {
    const SdlAudio audio;
    const auto lock = SdlAudio::lock();
    std::vector<QRVDeviceId> speakers(std::max(SDL_GetNumAudioDevices(0), 0));
    for (int index = 0; QRVDeviceId & speaker : speakers) {
        if (const char* name = SDL_GetAudioDeviceName(index++, 0)) speaker.name = name;
    }
    return speakers;
}

void getList(const char* kind, std::vector<QRVDeviceId> (*source)(), LMDeviceIdC** list, int* count) {
    if (!count) {
        QRV_ERROR("audio_get_%s_list_obj_count_null.\n", kind);
        return;
    }
    if (!list || *list) {
        QRV_ERROR("audio_get_%s_list_obj_list_not_null.\n", kind);
        return;
    }
    const std::vector<QRVDeviceId> devices = source();
    *count = static_cast<int>(devices.size());
    if (devices.empty()) return;
    *list = new LMDeviceIdC[devices.size()]{};
    for (size_t i = 0; i < devices.size(); ++i) writeRecord((*list)[i], devices[i]);
}

}  // namespace

void device_getMicrophone(LMDeviceIdC* selected) {
    getSelected<NativeMicrophoneInfo>("microphone", selected);
}

void device_getMicrophoneList(LMDeviceIdC** list, int* count) {
    getList("microphone", managedDevices<NativeMicrophoneInfo>, list, count);
}

void device_setMicrophone(const LMDeviceIdC* microphone) {
    setSelected<NativeMicrophoneInfo>("microphone", microphone);
}

int device_getMicrophoneVolume() {
    return NativeMicrophoneManager::getInstance()->getVolume();
}

void device_setMicrophoneVolume(LMAudioDeviceC* /*device*/, int volume) {
    NativeMicrophoneManager::getInstance()->setVolume(volume);
}

void device_getSpeaker(LMDeviceIdC* selected) {
    getSelected<NativeSpeakerInfo>("speaker", selected);
}

void device_getSpeakerList(LMDeviceIdC** list, int* count) {
    getList("speaker", managedDevices<NativeSpeakerInfo>, list, count);
}

void device_getSpeakerList2(LMDeviceIdC** list, int* count) {
    getList("speaker", sdlSpeakers, list, count);
}

void device_setSpeaker(const LMDeviceIdC* speaker) {
    setSelected<NativeSpeakerInfo>("speaker", speaker);
}

int device_getSpeakerVolume() {
    return NativeSpeakerManager::getInstance()->getVolume();
}

void device_setSpeakerVolume(LMAudioDeviceC* /*device*/, int volume) {
    NativeSpeakerManager::getInstance()->setVolume(volume);
}

void device_updateDeviceInfoList() {
    NativeMicrophoneManager::getInstance()->updateDeviceInfoList();
    NativeSpeakerManager::getInstance()->updateDeviceInfoList();
}
