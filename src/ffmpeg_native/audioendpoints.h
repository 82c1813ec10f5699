#pragma once

// The system's microphones and speakers through Core Audio, and the choice among them that "dev_conf" stores.
// Each function initialises COM for its own duration.

#include <ravor/ffmpeg_native/nativeaudiodeviceinfo.h>

#include <string>

/// Stored or selected as an id, it means: follow the system's default.
inline constexpr char kDefaultDeviceTag[] = "qrvit-99";

/// The entry that heads each list and stands for the system's default.
QRVDeviceId defaultDeviceEntry(bool microphone);

/// Replaces the list by the default entry and the active endpoints. False, with the list as it was, on any failure.
bool win_update_microphone_list(NativeMicrophoneManager::InfoList& list);
bool win_update_speaker_list(NativeSpeakerManager::InfoList& list);

/// The same, and marks the system's default in whatever the list then holds.
bool update_microphone_list(NativeMicrophoneManager::InfoList& list);
bool update_speaker_list(NativeSpeakerManager::InfoList& list);

/// Empty when there is none.
QRVDeviceId win_get_default_audio_endpoint_device(bool microphone);
/// Changes the default for every program of the user.
void win_set_default_audio_endpoint_device(const std::string& id, bool microphone);

/// True when a particular device is stored.
bool hasStoredAudioDevice(bool microphone);

/// The device to open: the stored one unless `defaultMode` is set or it is known to be gone. Otherwise the system's
/// default, and then `defaultMode` is set and stored.
QRVDeviceId get_default_audio_endpoint_device(bool microphone, bool& defaultMode);

/// Stores the device and clears `defaultMode`, or sets it when there is no such device.
/// Nothing changes when the system cannot be asked.
void select_audio_device(const std::string& id, bool microphone, bool& defaultMode);
