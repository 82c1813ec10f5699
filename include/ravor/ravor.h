#pragma once

// The one header that a host needs.

#include <ravor/audio/lmexternalaudiostream.h>
#include <ravor/audio/qrvaudiodelegates.h>
#include <ravor/audio/qrvaudiodevicevolumedelegate.h>
#include <ravor/audio/qrvdeviceid.h>
#include <ravor/call/qrvcallmanagerprotocol.h>
#include <ravor/data/qrvabstractwhiteboard.h>
#include <ravor/data/qrvwhiteboardcommand.h>
#include <ravor/export.h>
#include <ravor/platform/windows/deviceutil/systemmonitor.h>
#include <ravor/qrvtestspeakerdelegate.h>
#include <ravor/video/lmvideoimagebuffer.h>
#include <ravor/video/qrvvideoframecontext.h>
#include <vuder/dispatch.h>
#include <vuder/log.h>
#include <vuder/vuder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// Made by the optional live-push plug-in, which defines it.
class TavLiveRoomMgr;

/// The SDK's front door. A host constructs it, calls `registerWithOption` and `loginDirect`, and then holds calls
/// through `getCallManager`. Video and sound levels arrive on the main queue, which the host serves with
/// `QRVDispatch::runMainQueue` or `QRVDispatch::pollMainQueue`.
///
/// Operations run on the caller's thread. Until it is registered they throw a `const char*`, except those marked
/// "Needs no registration". A missing device never throws: the result is then false, 0 or empty.
class RAVOR_API RAVor {
public:
    /// Must return a `QRVCallManager`.
    using CallManagerFactory = std::shared_ptr<QRVCallManagerProtocol> (*)();

    /// Builds the engines on FFmpeg and SDL. Starts no thread and touches no file.
    RAVor();
    /// For a host that builds and wires the call manager and its engines itself.
    explicit RAVor(CallManagerFactory factory);
    RAVor(const RAVor&) = delete;
    RAVor& operator=(const RAVor&) = delete;

    /// Who is logged in. `loginDirect` is its `login`.
    virtual std::shared_ptr<QRVLoginManager> getLoginManager() const;
    /// Warns in the log while nobody is logged in.
    virtual std::shared_ptr<QRVCallManagerProtocol> getCallManager() const;
    /// Loads the plug-in "Quillon.dll" on first use. Null without it, and while another facade has it. The plug-in
    /// stays loaded for as long as the result is held. Needs no registration.
    virtual std::shared_ptr<TavLiveRoomMgr> getLivePushMgr();

    /// Keeps an object for the host; throws a `const char*` for null. Needs no registration.
    virtual void setUIApplication(std::shared_ptr<QRVUIApplication> application);
    /// Needs no registration.
    virtual std::shared_ptr<QRVUIApplication> getUIApplication() const;
    /// Logs each step of a login. Needs no registration.
    virtual void setLoginDebug(bool on);
    /// Needs no registration.
    virtual std::string sdkVersion() const;
    /// Empty until registered.
    virtual std::string appID() const;

    /// `option` names the server, as `QRVOption::connection` describes. The log and the chosen devices are kept in
    /// `workDirectory`. A refused registration shows as an `appID` that stays empty. It also starts a check of the
    /// machine's video codecs in the background, which may outlive the facade.
    virtual void registerWithOption(std::string appID, std::string secret, std::string option,
                                    std::string workDirectory);
    /// `completion` gets a `QRVLoginResult`, on a thread of the transport library.
    virtual void loginDirect(int64_t uid, std::string token, std::function<void(int)> completion);

    /// These three do nothing, and need no registration; `QRVLog` controls the log.
    virtual std::string recentLogs() const;
    virtual void clearLogs();
    virtual void enableConsoleLog();

    /// Enumerates the microphones and speakers anew. Also lets the call manager's delegates see the preview and the
    /// microphone's level outside a call, until the end of the next one.
    virtual void updateDeviceInfo();
    /// For the whole process: an `LMPixelFormat`, or -1 for the camera's own. Needs no registration.
    virtual void setForceVideoCaptureOutputPixelFormat(int format);

    /// Cameras can be listed and selected while the camera is on.
    virtual bool selectCamera(const QRVDeviceId& id);
    /// Selects the selected camera again; false when it is no longer attached.
    virtual bool selectDefaultCamera();
    virtual std::vector<QRVDeviceId> getCameraList();
    virtual QRVDeviceId getSelectedCamera();
    /// Starts the preview, and in a call with video the sending of it.
    virtual bool setCameraOn();
    /// In a call the other parties' video goes on.
    virtual void setCameraOff();
    virtual bool getCameraOn();

    /// Speakers and microphones can be listed and selected once `setSpeakerOn`, `setMicrophoneOn`, `prepareDevices` or
    /// a call has opened the sound device. The name and id "default" stand for the system's default speaker.
    virtual bool selectSpeaker(const QRVDeviceId& id);
    virtual bool selectDefaultSpeaker();
    virtual std::vector<QRVDeviceId> getSpeakerList();
    virtual QRVDeviceId getSelectedSpeaker();
    virtual bool isDefaultSpeaker();
    /// Opens the speaker, and also unmutes the microphone.
    virtual bool setSpeakerOn();
    /// Also mutes the microphone. Outside a call it closes the sound device.
    virtual void setSpeakerOff();
    /// Always false. Needs no registration.
    virtual bool getSpeakerOn();
    /// Always 0.
    virtual int getSpeakerVolume();
    /// Does nothing.
    virtual void setSpeakerVolume(int volume);

    /// Plays a file of raw 16-bit PCM in the device's playback format. Either delegate may be null; both are called
    /// on the playback thread.
    virtual bool testSpeakerStart(const std::string& path, std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate,
                                  std::shared_ptr<QRVTestSpeakerDelegate> testDelegate);
    /// Gives the sound device back to the audio engine, and stops it unless a call is running.
    virtual void testSpeakerFinish();

    /// Like `selectSpeaker`: false while the sound device is closed or for an empty id, and an id that is not listed
    /// silently means the default. The choice is remembered in the work directory.
    virtual bool selectMicrophone(const QRVDeviceId& id);
    /// Selects the selected microphone again if it is still attached.
    virtual bool selectDefaultMicrophone();
    virtual std::vector<QRVDeviceId> getMicrophoneList();
    virtual QRVDeviceId getSelectedMicrophone();
    /// Opens, starts and unmutes the microphone. `volumeDelegate` meters it, and may be null.
    virtual bool setMicrophoneOn(std::shared_ptr<QRVAudioDeviceVolumeDelegate> volumeDelegate);
    /// Closes the sound device outside a call. In a call use `QRVCallManagerProtocol::setMute`.
    virtual void setMicrophoneOff();
    /// Always false.
    virtual bool getMicrophoneOn();
    /// Always 0.
    virtual int getMicrophoneVolume();
    /// Does nothing.
    virtual void setMicrophoneVolume(int volume);

    /// These four describe the link of a call with video, and are -1 without one; `onCallStatus` serves every call.
    /// They need no registration.
    virtual int avgRTT();
    virtual int bandwidthDown();
    virtual int bandwidthUp();
    /// In percent, raised while nothing arrives.
    virtual int averageLossRateDown();

    /// `completion` gets the HTTP status, 200 once the server has the file, or 0 when no response came. It runs on a
    /// thread of the transport library.
    virtual void uploadLog(const std::string& path, std::function<void(int)> completion);
    /// Tests the connection after the machine or the application has slept. Needs no registration.
    virtual void onResumeApplication();

    /// Ends a running call for both sides, closes the devices and logs out.
    virtual ~RAVor();

    /// Where the host hands the SDK sound that it plays itself, to keep it out of the microphone's signal.
    std::weak_ptr<QRVExternalAudioFilter> getExternalAudioFilter();
    /// `filter` receives the call's mixed sound while screen sharing is on.
    void setExternalAudioFilter(std::weak_ptr<QRVExternalAudioFilter> filter);
    void setScreenShareOpened(bool opened, uint64_t uid);
    /// Always true. Needs no registration.
    bool checkAudioPlugin();

protected:
    /// Like the default constructor, on the given transport object. It takes the object over and empties `vuder`.
    explicit RAVor(std::shared_ptr<QRVVuder>& vuder);

    static bool isDefaultDevice(const QRVDeviceId& id);
    static QRVDeviceId makeDefaultDevice();

private:
    void build(const std::shared_ptr<QRVVuder>& vuder);
    void releaseLivePushMgr();

    std::shared_ptr<QRVCallManagerProtocol> callManager;
    std::shared_ptr<TavLiveRoomMgr> livePushMgr;
};
