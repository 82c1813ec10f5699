#pragma once

#include <ravor/audio/qrvaudiotypes.h>
#include <ravor/call/qrvcallinfo.h>
#include <ravor/call/qrvcallmanagerdelegate.h>
#include <ravor/call/qrvcustomsignal.h>
#include <ravor/export.h>
#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideocameraposition.h>
#include <ravor/video/qrvvideocodectypes.h>
#include <ravor/video/qrvvideotypes.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

class LMExternalAudioStreamProtocol;
class QRVAbstractWhiteboard;

/// How a host places, answers and tunes calls; `RAVor::getCallManager` hands it out. Any thread may use it.
///
/// The operations from `callOneOne` to `hangupAndCloseSession` return at once and take effect later, in the order they
/// were asked for. The delegates hear the outcome; one that does not fit the call's state only leaves a warning in
/// the log. Before registration they throw a `const char*`.
class RAVOR_API QRVCallManagerProtocol {
public:
    /// Called on the manager's queue with 0, which means handled, not succeeded. May be empty.
    using Completion = std::function<void(int)>;
    /// Reserved; may be null.
    using Extra = std::shared_ptr<nlohmann::json>;

    virtual ~QRVCallManagerProtocol() = default;

    /// Opens the sound devices and starts the camera's preview ahead of a call, and says which of them work.
    /// `start` starts a microphone that had to be opened on its own because the speaker failed.
    virtual void prepareDevices(bool* microphone, bool* speaker, bool* camera, bool start) = 0;
    /// Closes them again, unless a call is connected.
    virtual void releaseDevices() = 0;

    /// `media` 2 is a call with video. Any other value is sound only, and reaches the callee as it is.
    virtual void callOneOne(int64_t callee, int media, Extra extra, Completion completion) = 0;
    /// Creates a multiparty call, which connects without waiting for the callees.
    virtual void callMultiparty(std::vector<int64_t> callees, int media, Extra extra, Completion completion) = 0;
    virtual void joinMultiparty(int64_t sid, int media, Extra extra, Completion completion) = 0;
    /// Invites users into the connected call, which makes a one-to-one call a multiparty one. `sid` is only logged.
    /// With an empty list nothing happens, not even the completion.
    virtual void inviteMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) = 0;
    /// Removes users from the connected call; otherwise like `inviteMultiparty`.
    virtual void kickMultiparty(std::vector<int64_t> uids, int64_t sid, Completion completion) = 0;
    virtual void accept() = 0;
    virtual void reject() = 0;
    /// Withdraws an outgoing call that has not been answered.
    virtual void cancel() = 0;
    /// Leaves the call, whatever its state.
    virtual void hangup() = 0;
    /// Ends a multiparty call for everybody.
    virtual void hangupAndCloseSession() = 0;

    /// The host's own bytes, to one party of the connected call or to all. Sends are paced, so they can block briefly.
    virtual void sendAppCommand(const std::vector<uint8_t>& bytes, int64_t receiver) = 0;
    virtual void sendAppCommand(const std::vector<uint8_t>& bytes) = 0;
    virtual void sendAppData(const std::vector<uint8_t>& bytes, int64_t receiver) = 0;
    virtual void sendAppData(const std::vector<uint8_t>& bytes) = 0;
    /// Lost without a report while the user is not logged in.
    virtual void sendCustomSignal(QRVCustomSignal signal) = 0;
    /// Asks the server to record the call: 0 its sound, 1 each video apart, 2 video and screen.
    virtual void requestRecord(int kind) = 0;

    /// The one object that describes every call of this manager in turn.
    virtual std::shared_ptr<QRVCallInfo> getCallInfo() = 0;
    /// "Idle", "Calling", "Called" or "InCall"; empty once the facade is gone.
    virtual std::string getCurrentState() = 0;

    // The settings below are those of `QRVVideoEngine` and `QRVAudioEngine`, which describe them. Once the facade is
    // gone the setters do nothing and the getters answer zero.

    virtual QRVVideoCameraPosition getCameraPosition() = 0;
    virtual void setCameraPosition(QRVVideoCameraPosition position) = 0;
    virtual unsigned getVideoAverageBitrate() = 0;
    virtual void setVideoAverageBitrate(unsigned bitrate) = 0;
    /// The limit belongs to the connected call: outside one it reads 0 and cannot be set.
    virtual unsigned getBandwidthUpperLimit() = 0;
    virtual void setBandwidthUpperLimit(unsigned limit) = 0;
    virtual int getVideoFramerate() = 0;
    virtual void setVideoFramerate(int framerate) = 0;
    virtual QRVCallVideoPreset getVideoPreset() = 0;
    virtual void setVideoPreset(QRVCallVideoPreset preset) = 0;
    virtual LMVideoSize getMaxVideoSize() = 0;
    virtual bool setMaxVideoSize(const LMVideoSize& size) = 0;
    virtual VideoCodecCategory getVideoCodecCategory() = 0;
    virtual bool setVideoCodecCategory(VideoCodecCategory category) = 0;
    virtual unsigned getVideoMaxAvergeBitrate() = 0;
    virtual bool setVideoMaxAvergeBitrate(unsigned bitrate) = 0;
    virtual int getAudioQuality() = 0;
    virtual void setAudioQuality(int quality) = 0;
    virtual int getAudioSampleRate() = 0;
    virtual void setAudioSampleRate(int rate) = 0;
    virtual int isSpeakerOn() = 0;
    virtual void setSpeaker(int on) = 0;
    /// Mutes the microphone.
    virtual void setMute(int muted) = 0;
    virtual void setSpeakerMute(int muted) = 0;
    virtual int isMuted() = 0;
    virtual int isSpeakerMuted() = 0;
    virtual bool setCameraOn(int on) = 0;
    virtual int isCameraOn() = 0;
    virtual void setDenoiseLevel(int level) = 0;
    virtual int getDenoiseLevel() = 0;
    virtual int getMaxMixNum() = 0;
    virtual void setMaxMixNum(int count) = 0;
    virtual std::shared_ptr<LMExternalAudioStreamProtocol> addExternalAudioStream(int sampleRate, int channels) = 0;
    virtual void removeExternalAudioStream(int streamId) = 0;
    virtual void setAudioPreferredMode(QRVCallAudioPreferredMode mode) = 0;
    virtual void setVideoPreferredMode(QRVCallVideoPreferredMode mode) = 0;

    /// Delegates are held weakly, and once however often they are added. One that is removed may still get the
    /// callbacks that were already on their way.
    virtual void addDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) = 0;
    virtual void removeDelegate(std::shared_ptr<QRVCallManagerDelegate> delegate) = 0;

    /// Gives the board the commands for `whiteboardId`, replacing the board that had that id, and lets it send. The
    /// end of a call drops every registration, so register it again for the next call. See `QRVAbstractWhiteboard`.
    virtual void registerWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) = 0;
    /// Only if that board is the one registered under the id.
    virtual void unRegisterWhiteboard(std::shared_ptr<QRVAbstractWhiteboard> whiteboard, int whiteboardId) = 0;

    /// `QRVVuder::level`, clamped to 0 to 100.
    virtual void setTransportLevel(int level) = 0;
    virtual int getTransportLevel() = 0;

    /// Hangs up, tells the other side so, and logs out. It waits for that, except inside a callback on the manager's
    /// queue. The facade's destructor calls it.
    virtual void close() = 0;

    /// The echo canceller, gain and noise suppressor of the microphone's sound, as `LMDefAudioFilterConfig` describes.
    /// A change applies at once, in a call too.
    virtual LMDefAudioFilterConfig getDefaultAudioFilterConfig() = 0;
    virtual void setDefaultAudioFilterConfig(const LMDefAudioFilterConfig& config) = 0;
};
