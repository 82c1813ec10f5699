#pragma once

#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/audio/qrvaudiographdelegate.h>
#include <ravor/audio/qrvdeviceid.h>
#include <ravor/export.h>
#include <vuder/guarded.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

/// A microphone and a speaker, over a table of functions that implements them.
/// The order of use is `init`, set `graphDelegate`, `Create`, `Start`, `Stop`. Any thread may call it.
///
/// `Stop`, the two selections and the destructor wait for callbacks in progress, and `Create` and `Start` may wait
/// for those: call none of them while holding a lock that the graph delegate takes.
class RAVOR_API LMAudioDevice {
public:
    /// A device on the installed table; when there is none, the silent one is installed.
    static std::shared_ptr<LMAudioDevice> init();
    /// A device on an `LMAudioDeviceCImpl` that outlives it, or on the installed table for null.
    static std::shared_ptr<LMAudioDevice> init(void* table);

    LMAudioDevice(const LMAudioDevice&) = delete;
    LMAudioDevice& operator=(const LMAudioDevice&) = delete;
    ~LMAudioDevice();

    /// Opens both directions, once: later calls only tell whether they ask for the same rate.
    /// After a failure the direction that did open can still be started.
    bool Create(int rate);
    /// Opens one direction on the named device, or on the selected one for an empty name.
    bool Create(bool input, const std::string& deviceName, int rate);

    void Start();
    /// No block is recorded or requested after this returns. The directions stay open.
    void Stop();
    int isRunning() const;
    /// Does nothing: the destructor releases the device.
    void Destroy();

    QRVDeviceId getMicrophone();
    std::vector<QRVDeviceId> getMicrophoneList();
    /// Selects it for the whole process and restarts this device, which starts it if it was stopped.
    void setMicrophone(const QRVDeviceId& microphone);
    int getMicrophoneVolume() const;
    void setMicrophoneVolume(int volume);

    QRVDeviceId getSpeaker();
    std::vector<QRVDeviceId> getSpeakerList();
    /// As `setMicrophone`; it also clears the default-speaker flag.
    void setSpeaker(const QRVDeviceId& speaker);
    int getSpeakerVolume() const;
    void setSpeakerVolume(int volume);

    /// Reads the system's microphones and speakers again.
    void updateDeviceInfo();

    /// A flag kept for the host. To follow the system's default speaker, select the first entry of the list.
    bool isDefaultSpeaker() const;
    void setDefaultSpeaker();

    AudioDevicePlaybackDataRequestMode getPlaybackDataMode();
    /// False unless the implementation accepts pushed data.
    bool sendAudioPlaybackDataToDevice(LMAudioBuffer& buffer);

    /// Not measured: both are -1.
    static float GetCPULoad();
    static float GetMaxCPULoad();

    std::atomic<int> sampleRate{48000};  ///< That of the last successful `Create`.
    /// Held strongly. It may be replaced while the device runs.
    QRVGuarded<std::shared_ptr<QRVAudioGraphDelegate>> graphDelegate;

private:
    explicit LMAudioDevice(const LMAudioDeviceCImpl* table);

    const LMAudioDeviceCImpl& table() const { return *handle_->cimpl; }
    void restart();

    LMAudioDeviceC* const handle_;
    std::atomic<bool> created_{false};
    std::atomic<bool> defaultSpeaker_{false};
};
