#pragma once

// The plain interface between `LMAudioDevice` and whatever implements a device.

#include <ravor/export.h>

#include <cstdint>

struct LMAudioDeviceCImpl;

/// How playback data reaches a device.
enum class AudioDevicePlaybackDataRequestMode : int32_t {
    Pull = 0,  ///< The device asks for each block through `playbackCallback`.
};

/// 16-bit signed PCM, interleaved when there are several channels.
struct LMAudioBufferC {
    int channels;
    int size;  ///< In bytes.
    const char* data;
};

/// `QRVDeviceId` as a plain record. An empty text is null. Texts, and arrays of records, are allocated with `new[]`.
struct LMDeviceIdC {
    char* name;
    char* utf8Name;
    char* id;
    bool isDefault;
};

/// The handle of one device. The implementation allocates it; `LMAudioDevice` fills in the callbacks and `cimpl`.
/// Each callback gets the owner that was given to `start` or `restart`.
struct LMAudioDeviceC {
    int sampleRate;  ///< 0 until the device is first opened.
    AudioDevicePlaybackDataRequestMode playbackDataRequestMode;
    void (*recordCallback)(void* owner, LMAudioBufferC buffer);
    /// Fills the buffer and returns the number of bytes filled.
    unsigned (*playbackCallback)(void* owner, LMAudioBufferC buffer);
    /// Called between the closing and the reopening of a restart.
    void (*restartCallback)(void* owner);
    const LMAudioDeviceCImpl* cimpl;
};

/// A device implementation. Selection, lists and volumes belong to the process, not to one device.
struct LMAudioDeviceCImpl {
    LMAudioDeviceC* (*create)();
    /// No callback may be made once this has returned.
    void (*destroy)(LMAudioDeviceC* device);
    /// Opens both directions on the selected devices.
    bool (*create_device)(LMAudioDeviceC* device, int sampleRate);
    /// Opens one direction on the named device, or on the selected one for an empty name.
    bool (*create_device_2)(LMAudioDeviceC* device, int sampleRate, bool input, const char* name);
    void (*start)(LMAudioDeviceC* device, void* owner);
    void (*stop)(LMAudioDeviceC* device);
    /// Reopens with the current selection and starts. May be null.
    void (*restart)(LMAudioDeviceC* device, void* owner);
    /// For a device that is pushed its playback data. May be null.
    bool (*sendAudioPlaybackData)(LMAudioDeviceC* device, LMAudioBufferC buffer);
    bool (*isStarted)(LMAudioDeviceC* device);

    void (*getMicrophone)(LMDeviceIdC* selected);
    /// `*list` is null on entry, and the caller frees what it becomes.
    void (*getMicrophoneList)(LMDeviceIdC** list, int* count);
    void (*setMicrophone)(const LMDeviceIdC* microphone);
    int (*getMicrophoneVolume)();
    void (*setMicrophoneVolume)(LMAudioDeviceC* device, int volume);

    void (*getSpeaker)(LMDeviceIdC* selected);
    void (*getSpeakerList)(LMDeviceIdC** list, int* count);
    /// The speakers as the playback library names them.
    void (*getSpeakerList2)(LMDeviceIdC** list, int* count);
    void (*setSpeaker)(const LMDeviceIdC* speaker);
    int (*getSpeakerVolume)();
    void (*setSpeakerVolume)(LMAudioDeviceC* device, int volume);

    void (*updateDeviceInfoList)();
};

/// Copies the table for every `LMAudioDevice` that is not given its own. Call it before any device exists.
/// False, with nothing changed, when an entry that may not be null is.
RAVOR_API bool setLMAudioDeviceCImpl(const LMAudioDeviceCImpl* table);

/// A silent device that opens at any rate and lists nothing.
RAVOR_API LMAudioDeviceCImpl* getNoopImpl();
