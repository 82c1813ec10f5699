/*
 * Supplies a device table that works without hardware: a device is a record that remembers its
 * sample rate, opening it succeeds, and no audio callback is made.
 */
#include <ravor/audio/lmaudiodevicecimpl.h>

#include <cstdio>

namespace {

LMAudioDeviceC* create() {
    auto* device = new LMAudioDeviceC{};
    std::printf("create noop obj:%p", static_cast<void*>(device));
    return device;
}

bool open(LMAudioDeviceC* device, int sampleRate) {
    device->sampleRate = sampleRate;
    return true;
}

// The parameters are deduced from the table entry that it fills, so one template fits each
// signature that returns nothing. Output arguments stay untouched, so callers must initialise
// them.
template <typename... Arguments>
void doNothing(Arguments...) {}

int noVolume() {
    return 0;
}

}  // namespace

LMAudioDeviceCImpl* getNoopImpl() {
    // Static, so devices may keep pointing to it and nobody frees it. `isStarted` is true for any
    // handle, whether or not `start` was called.
    static LMAudioDeviceCImpl table{
        .create = create,
        .destroy = [](LMAudioDeviceC* device) { delete device; },
        .create_device = open,
        .create_device_2 = [](LMAudioDeviceC* device, int rate, bool, const char*) { return open(device, rate); },
        .start = doNothing,
        .stop = doNothing,
        .restart = doNothing,
        .sendAudioPlaybackData = nullptr,
        .isStarted = [](LMAudioDeviceC* device) { return device != nullptr; },
        .getMicrophone = doNothing,
        .getMicrophoneList = doNothing,
        .setMicrophone = doNothing,
        .getMicrophoneVolume = noVolume,
        .setMicrophoneVolume = doNothing,
        .getSpeaker = doNothing,
        .getSpeakerList = doNothing,
        .getSpeakerList2 = doNothing,
        .setSpeaker = doNothing,
        .getSpeakerVolume = noVolume,
        .setSpeakerVolume = doNothing,
        .updateDeviceInfoList = doNothing,
    };
    return &table;
}
