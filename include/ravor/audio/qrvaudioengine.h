#pragma once

#include <ravor/audio/qrvaudiodelegates.h>
#include <ravor/audio/qrvaudiographdelegate.h>
#include <ravor/audio/qrvaudiotypes.h>
#include <ravor/export.h>
#include <vuder/guarded.h>
#include <vuder/transportsession.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class LMAudioDevice;
class LMExternalAudioStream;
class LMExternalAudioStreamProtocol;
class QRVAudioDeviceVolumeDelegate;
class QRVAudioFilterAEC3;
class QRVAudioFilterRnnoise;
class QRVAudioMixer;
class QRVAudioSessionIn;
class QRVAudioSessionOut;
class QRVCallQuality;
class QRVPcmDump;

/// The audio of one call after another. It filters, encodes and sends what the device captures, and it buffers,
/// decodes and mixes what the other members send for the device to play. All PCM is mono and 16-bit.
///
/// Every operation may be called from any thread, except that the device's own callbacks must not prepare, close,
/// start or stop the engine, or set its sample rate. While it is prepared or running, what it has created keeps it
/// alive: `Stop` and `CloseAudioSession` release it.
///
/// A host calls the virtual operations through their places in the table, from `setNetQuality` to
/// `createAudioDevice` in the order of this header: a new one goes after `createAudioDevice`, and none moves.
class RAVOR_API QRVAudioEngine : public QRVTransportSessionAudioDelegate,
                                 public QRVAudioGraphDelegate,
                                 public QRVAudioSessionOutDelegate,
                                 public QRVAudioSessionInDelegate,
                                 public QRVAudioMixerDelegate,
                                 public QRVExternalAudioFilter,
                                 public std::enable_shared_from_this<QRVAudioEngine> {
public:
    /// Makes the implementation behind an external stream.
    using StreamFactory = void* (*)(LMExternalAudioStream*);

    static std::shared_ptr<QRVAudioEngine> init();
    ~QRVAudioEngine() override;

    /// @name Wiring
    /// @{

    /// The `LMAudioDeviceCImpl` that later devices are made with, which must outlive them; null for the process's.
    void setLMAudioDeviceCImpl(void* table) { deviceTable = table; }
    void setLMExternalAudioStreamImplFactory(StreamFactory factory) { streamFactory = factory; }
    /// Empty unless the engine has been prepared or started.
    std::shared_ptr<LMAudioDevice> getDevice() { return device.load(); }
    /// Sends the present device's callbacks to `graph` and the running call's processed frames to `recorder`.
    void setRecordDelegate(std::shared_ptr<QRVAudioGraphDelegate> graph,
                           std::shared_ptr<QRVAudioRecorderDelegate> recorder);
    /// The filter gets what the speaker plays while a screen is shared.
    void setExternalAudioFilter(std::weak_ptr<QRVExternalAudioFilter> filter) { externalFilter = std::move(filter); }
    /// While it is open, a new sender `uid` is the shared screen's own sound and is not played.
    void setScreenShareOpened(bool opened, uint64_t uid) { screenShare = ScreenShare{opened, uid}; }
    /// The collector that later sessions report to.
    virtual void setNetQuality(std::shared_ptr<QRVCallQuality> quality) { callQuality = std::move(quality); }

    /// @}
    /// @name The course of a call
    /// @{

    /// Makes the engine that session's audio delegate. It precedes each `Start`.
    void setTransportSession(std::shared_ptr<QRVTransportSession> session);
    /// Only these senders are heard; everybody is when the map is null or empty.
    void setActiveParticipants(QRVParticipants map);
    void setMode(QRVCallMode mode) { callMode = mode; }

    /// Opens the device ahead of a call. After a failure the device stays, so that one direction can still be opened.
    virtual bool PrepareAudioSession();
    /// Releases the device, unless a call is using it.
    virtual void CloseAudioSession();
    virtual void Start();
    /// Releases the device, the sessions and the external streams, and lifts both mutes.
    virtual void Stop();
    /// True between `Start` and `Stop`.
    bool isRunning() const { return running; }

    /// @}
    /// @name Lip sync and statistics
    /// @{

    /// The packet of that sender that was played last; 0 for an unknown sender.
    virtual short getCurrentPlayingSeqidOf(int64_t uid);
    /// The packet that was sent last; 0 outside a call.
    virtual short getCurrentRecordingSeqid();
    /// Lets that sender's jitter buffer hold up to 20 more packets, so that the audio waits for the video.
    virtual void setVideoDelayExtra(int extra, int64_t uid);

    /// @}
    /// @name Settings
    /// A refused value leaves the old one in place.
    /// @{

    virtual int getAudioSampleRate() { return sampleRate; }
    /// 48000 Hz at first, the only rate at which noise is suppressed. Refused during a call.
    virtual void setAudioSampleRate(int rate);
    /// The encoder's step from 0 to 10. During a call it follows the network, whatever is set.
    virtual int getAudioQuality();
    virtual void setAudioQuality(int step);
    virtual int isSpeakerOn() { return 1; }
    virtual void setSpeaker(int on) { speaker = on; }
    virtual void setMute(int muted);
    virtual void setSpeakerMute(int muted) { speakerMute = muted; }
    virtual int getisMuted() { return mute; }
    virtual int getisSpeakerMuted() { return speakerMute; }
    virtual void setAudioPreferredMode(QRVCallAudioPreferredMode mode);
    virtual QRVCallAudioPreferredMode getAudioPreferredMode() { return preferredMode; }
    /// The frame length with which sessions begin.
    virtual int getAudioFrameMs() { return frameMs; }
    /// The length of that sender's packets; 10 for an unknown sender.
    virtual int getAudioFrameMsOf(int64_t uid);
    /// The mean loss of the senders in the mix, in percent, with 5 more for each repetition that one needs.
    virtual int getJitterBuffersAverageLossRateIns();
    /// See `LMDefAudioFilterConfig::denoiseLevel`.
    virtual void setDenoiseLevel(int level);
    virtual int getDenoiseLevel() { return filterConfig.load().denoiseLevel; }
    /// How many of the loudest senders are heard, from 1 to 20; 5 at first.
    virtual int getMaxMixNum() { return maxMixNum; }
    virtual void setMaxMixNum(int count);
    /// A stream of the host's own sound, mixed into the playback until it is removed or the call ends. Empty on
    /// failure.
    virtual std::shared_ptr<LMExternalAudioStreamProtocol> addExternalAudioStream(int inputRate, int inputChannels);
    virtual void removeExternalAudioStream(int index);
    virtual LMDefAudioFilterConfig getDefaultAudioFilterConfig() const { return filterConfig.load(); }
    virtual void setDefaultAudioFilterConfig(const LMDefAudioFilterConfig& config);

    /// @}

protected:
    QRVAudioEngine();

    /// Opens both directions of the device.
    virtual bool createAudioDevice();

public:
    /// @name Callbacks of the host, the transport, the device, the sessions and the mixer
    /// @{

    /// What the host plays by itself, for the echo canceller.
    void onRecvExternalPlaybackbuffer(char* pcm, int bytes) override;
    void didReceiveAudioData(std::shared_ptr<QRVTransportSession> session, shared_const_buffer payload,
                             shared_const_buffer context, short seqid, int64_t from) override;
    int requestJitterBufferAudioRepeatFactorOf(std::shared_ptr<QRVTransportSession> session, int64_t uid) override;
    void onNewAudioRecordingData(LMAudioBuffer& buffer) override;
    unsigned onRequestAudioPlaybackData(LMAudioBuffer& buffer) override;
    void onAudioDeviceRestart() override;
    int outputAudioData(shared_const_buffer payload, std::shared_ptr<QRVAudioFrameContext> context,
                        short seqid) override;
    void reportAudioVolumeOfSelf(int level) override;
    void reportAudioVolume(int level, int64_t uid) override;
    std::vector<shared_const_buffer> requestDataFromAudioInsOfSize(int size) override;

    /// @}

    QRVGuarded<std::weak_ptr<QRVAudioEngineDelegate>> delegate;
    /// The microphone's meter, fed as soon as the device is prepared and started.
    QRVGuarded<std::shared_ptr<QRVAudioDeviceVolumeDelegate>> volumeDelegate;
    /// The call's media kind. With 1, a call without video, the audio may take twice the suggested bit rate.
    std::atomic<int32_t> media{0};
    std::atomic<QRVCallMode> callMode{QRVCallMode::OneToOne};

private:
    template <typename T>
    using Shared = QRVGuarded<std::shared_ptr<T>>;

    struct ScreenShare {
        bool opened = false;
        uint64_t uid = 0;
    };
    class MixTimeline;

    std::shared_ptr<LMAudioDevice> ensureDevice();
    void createPipeline();
    void releasePipeline();
    void releaseSources();
    void replaceEchoCanceller(QRVAudioSessionOut& sender);
    std::shared_ptr<QRVCallQuality> qualityForNewSession() const;
    void openDumps(int64_t uid);
    void closeDumps();

    std::shared_ptr<QRVAudioSessionIn> findReceiveSession(int64_t uid);
    std::shared_ptr<QRVAudioSessionIn> admitSender(int64_t uid);

    int mixThreshold() const;
    void collectExternalStreams(int size, std::vector<shared_const_buffer>& dins, MixTimeline& timeline);
    void feedEchoReference(const char* pcm, int bytes);

    /// Serialises preparing, closing, starting and stopping. No callback takes it, so the device can be waited for
    /// under it. It is taken before the two locks below, which are never held together.
    std::recursive_mutex lifecycleLock;
    /// Keeps the settings in step with the send session and the filters that they are applied to.
    std::recursive_mutex settingsLock;
    /// Guards the two maps. The playback thread holds it while it collects the audio to mix.
    std::recursive_mutex engineLock;
    /// Serialises the two writers of the echo reference.
    std::mutex referenceLock;

    std::atomic<void*> deviceTable{nullptr};
    std::atomic<StreamFactory> streamFactory{nullptr};
    Shared<QRVTransportSession> transportSession;
    QRVGuarded<QRVParticipants> participants;
    Shared<LMAudioDevice> device;
    Shared<QRVAudioSessionOut> sendSession;
    Shared<QRVAudioMixer> mixer;
    Shared<QRVAudioFilterRnnoise> noiseSuppressor;
    Shared<QRVAudioFilterAEC3> echoCanceller;
    Shared<QRVCallQuality> callQuality;
    std::unordered_map<int64_t, std::shared_ptr<QRVAudioSessionIn>> receiveSessions;
    std::unordered_map<int64_t, std::shared_ptr<LMExternalAudioStream>> externalStreams;

    std::atomic<int> sampleRate{48000};
    std::atomic<int> frameMs{10};
    std::atomic<int> quality{3};
    std::atomic<int> speaker{1};
    std::atomic<int> mute{0};
    std::atomic<int> speakerMute{0};
    std::atomic<int> maxMixNum{5};
    std::atomic<QRVCallAudioPreferredMode> preferredMode{QRVCallAudioPreferredMode::Smooth};
    QRVGuarded<LMDefAudioFilterConfig> filterConfig;
    QRVGuarded<ScreenShare> screenShare;
    QRVGuarded<std::weak_ptr<QRVExternalAudioFilter>> externalFilter;

    std::atomic<bool> running{false};
    std::atomic<bool> prepared{false};
    std::atomic<int> lastSendFrameMs{0};
    const std::unique_ptr<QRVPcmDump> playbackDump;
    const std::unique_ptr<QRVPcmDump> recordDump;
};
