#pragma once

#include <ravor/audio/qrvdeviceid.h>
#include <ravor/export.h>
#include <vuder/guarded.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// What is known of one microphone or speaker.
struct RAVOR_API NativeAudioEndpointInfo {
    int index = 0;  ///< The position among the system's endpoints; -1 for the entry that stands for the default.
    QRVDeviceId deviceId;
    std::vector<int32_t> sampleRates;    ///< Reserved: always empty.
    std::vector<int32_t> channelCounts;  ///< Reserved: always empty.
};

struct RAVOR_API NativeMicrophoneInfo : NativeAudioEndpointInfo {
    std::string testToString() const;
};

struct RAVOR_API NativeSpeakerInfo : NativeAudioEndpointInfo {
    std::string testToString() const;
};

/// The list of the system's microphones or speakers, and the user's choice among them, which is remembered between
/// runs. The list starts with an entry named "DEFAULT_DEVICE"; choosing it follows the system's default. Thread-safe.
template <typename Info>
class RAVOR_API NativeAudioDeviceManager {
public:
    using InfoList = std::vector<std::shared_ptr<Info>>;

    static std::shared_ptr<NativeAudioDeviceManager> getInstance();

    NativeAudioDeviceManager();
    NativeAudioDeviceManager(const NativeAudioDeviceManager& other);
    NativeAudioDeviceManager& operator=(const NativeAudioDeviceManager& other);
    ~NativeAudioDeviceManager();

    /// Empty until the first `updateDeviceInfoList`.
    InfoList getDeviceInfoList() const;
    /// Asks the system again. When that fails the list keeps its entries.
    void updateDeviceInfoList();

    /// The list's entry of the chosen device, or null when the list has none. While the system's default is followed,
    /// that is the first entry for the host (`api`) and otherwise the real endpoint behind it.
    /// A chosen device that is found to be gone is given up for the default.
    std::shared_ptr<Info> getSelectedDevice(bool api);
    /// Chooses by id. An unknown id chooses the system's default.
    void selectDevice(std::shared_ptr<Info> device);
    /// True while the system's default is followed.
    bool defaultMode() const;

    // The system's volumes are left alone, and changes are reported by `SystemMonitor`: these do nothing.
    int getVolume() const { return 0; }
    void setVolume(int /*volume*/) {}
    void startNotification(bool /*enable*/) {}
    void stopNotification() {}
    void testSetLogDetail(bool /*enable*/) {}

private:
    QRVGuarded<InfoList> deviceList_;
    std::mutex mutex_;  ///< Held by whatever asks the system or touches the stored choice.
    std::atomic<bool> defaultMode_{true};
};

extern template class NativeAudioDeviceManager<NativeMicrophoneInfo>;
extern template class NativeAudioDeviceManager<NativeSpeakerInfo>;

using NativeMicrophoneManager = NativeAudioDeviceManager<NativeMicrophoneInfo>;
using NativeSpeakerManager = NativeAudioDeviceManager<NativeSpeakerInfo>;
