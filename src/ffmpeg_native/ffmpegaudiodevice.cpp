/*
 * Builds the table of plain functions through which the audio device is driven. The template entry
 * turns a method into a function that takes the handle, while create and createOneDirection are
 * written out because they must catch an exception or replace a null name. A handle comes from
 * create and must not be used after destroy, which ends the device's hold on itself.
 */
#include <ravor/ffmpeg_native/ffmpegaudiodevice.h>

#include <new>

#include "ffmpeg_native/audiodeviceselection.h"
#include "ffmpeg_native/ffmpegaudiodeviceimpl.h"

namespace {

/// A method of the device as an entry of the table. With a null handle it does nothing.
template <auto Method, typename... Arguments>
auto entry(LMAudioDeviceC* handle, Arguments... arguments) {
    // The downcast is valid only for handles that create returned, since nothing here checks the
    // type. Null stays null, and Result() then gives false for a bool method.
    auto* device = static_cast<ffmepg_audio_device_impl*>(handle);
    using Result = decltype((device->*Method)(arguments...));
    return device ? (device->*Method)(arguments...) : Result();
}

LMAudioDeviceC* create() {
    try {
        return ffmepg_audio_device_impl::create();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool createOneDirection(LMAudioDeviceC* handle, int rate, bool input, const char* name) {
    // A std::string cannot be made from null; the empty name is also what openBoth passes for each
    // direction.
    return entry<&ffmepg_audio_device_impl::create_device_2>(handle, rate, input, name ? name : "");
}

}  // namespace

LMAudioDeviceCImpl getFFMpegLMAudioDeviceCImpl() {
    using Device = ffmepg_audio_device_impl;
    return {
        .create = create,
        .destroy = entry<&Device::dector_impl>,
        .create_device = entry<&Device::create_device, int>,
        .create_device_2 = createOneDirection,
        .start = entry<&Device::start, void*>,
        .stop = entry<&Device::stop>,
        .restart = entry<&Device::restart, void*>,
        .sendAudioPlaybackData = [](LMAudioDeviceC*, LMAudioBufferC) { return false; },
        .isStarted = entry<&Device::isStarted>,
        .getMicrophone = device_getMicrophone,
        .getMicrophoneList = device_getMicrophoneList,
        .setMicrophone = device_setMicrophone,
        .getMicrophoneVolume = device_getMicrophoneVolume,
        .setMicrophoneVolume = device_setMicrophoneVolume,
        .getSpeaker = device_getSpeaker,
        .getSpeakerList = device_getSpeakerList,
        .getSpeakerList2 = device_getSpeakerList2,
        .setSpeaker = device_setSpeaker,
        .getSpeakerVolume = device_getSpeakerVolume,
        .setSpeakerVolume = device_setSpeakerVolume,
        .updateDeviceInfoList = device_updateDeviceInfoList,
    };
}
