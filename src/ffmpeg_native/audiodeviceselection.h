#pragma once

// The entries of the FFmpeg device's table that list and select devices. They act on the process-wide managers.

#include <ravor/audio/lmaudiodevicecimpl.h>

void device_getMicrophone(LMDeviceIdC* selected);
void device_getMicrophoneList(LMDeviceIdC** list, int* count);
void device_setMicrophone(const LMDeviceIdC* microphone);
int device_getMicrophoneVolume();
void device_setMicrophoneVolume(LMAudioDeviceC* device, int volume);

void device_getSpeaker(LMDeviceIdC* selected);
void device_getSpeakerList(LMDeviceIdC** list, int* count);
void device_getSpeakerList2(LMDeviceIdC** list, int* count);
void device_setSpeaker(const LMDeviceIdC* speaker);
int device_getSpeakerVolume();
void device_setSpeakerVolume(LMAudioDeviceC* device, int volume);

void device_updateDeviceInfoList();
