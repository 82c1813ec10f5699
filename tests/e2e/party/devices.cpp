// Devices and the engines' settings.

#include "host.h"

// Lets a test read and change devices, audio and video settings by command, with results going
// back in the command's reply rather than as events. Most entries name a method of the facade or
// of the call manager directly, and no state is kept here. The conversions carry the SDK's structs
// both ways; reading one from JSON throws if a listed field is missing, so a test that changes one
// field should fetch the whole struct, edit it and send it back.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(QRVDeviceId, name, utf8Name, id, isSystemDefault)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LMVideoSize, width, height)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LMDefAudioFilterConfig, aecOn, agcOn, fixGain, denoiseLevel)

namespace party {
namespace {

using Calls = QRVCallManagerProtocol;

// The method answers through three pointers, so this wrapper gathers the flags into one object
// with a name for each.
Json prepareDevices(bool start) {
    // The flags start as false, so one that the call leaves untouched reads as false and not as a
    // random value.
    bool microphone = false;
    bool speaker = false;
    bool camera = false;
    calls().prepareDevices(&microphone, &speaker, &camera, start);
    return {{"microphone", microphone}, {"speaker", speaker}, {"camera", camera}};
}

// These go to the facade, apart from the first two, which go to the call manager.
// "setMicrophoneOn" needs a lambda to fill in the pointer argument, and returns the result so that
// the test still sees it.
const Commands kDeviceCommands{
    {"prepareDevices", prepareDevices},
    {"releaseDevices", &Calls::releaseDevices},
    {"updateDeviceInfo", &RAVor::updateDeviceInfo},
    {"getCameraList", &RAVor::getCameraList},
    {"getSelectedCamera", &RAVor::getSelectedCamera},
    {"selectCamera", &RAVor::selectCamera},
    {"selectDefaultCamera", &RAVor::selectDefaultCamera},
    {"setCameraOn", &RAVor::setCameraOn},
    {"setCameraOff", &RAVor::setCameraOff},
    {"getCameraOn", &RAVor::getCameraOn},
    {"getSpeakerList", &RAVor::getSpeakerList},
    {"getSelectedSpeaker", &RAVor::getSelectedSpeaker},
    {"selectSpeaker", &RAVor::selectSpeaker},
    {"selectDefaultSpeaker", &RAVor::selectDefaultSpeaker},
    {"isDefaultSpeaker", &RAVor::isDefaultSpeaker},
    {"setSpeakerOn", &RAVor::setSpeakerOn},
    {"setSpeakerOff", &RAVor::setSpeakerOff},
    {"getMicrophoneList", &RAVor::getMicrophoneList},
    {"getSelectedMicrophone", &RAVor::getSelectedMicrophone},
    {"selectMicrophone", &RAVor::selectMicrophone},
    {"selectDefaultMicrophone", &RAVor::selectDefaultMicrophone},
    {"setMicrophoneOn", [] { return kit().setMicrophoneOn(nullptr); }},
    {"setMicrophoneOff", &RAVor::setMicrophoneOff},
    {"setScreenShareOpened", &RAVor::setScreenShareOpened},
};

// Settings made here can outlast the command that made them: the random-operations test sets
// "setMute" and "setSpeakerMute" back to 0 before it expects sound in the next call.
const Commands kAudioCommands{
    {"getAudioQuality", &Calls::getAudioQuality},
    {"setAudioQuality", &Calls::setAudioQuality},
    {"getAudioSampleRate", &Calls::getAudioSampleRate},
    {"setAudioSampleRate", &Calls::setAudioSampleRate},
    {"setMute", &Calls::setMute},
    {"isMuted", &Calls::isMuted},
    {"setSpeakerMute", &Calls::setSpeakerMute},
    {"isSpeakerMuted", &Calls::isSpeakerMuted},
    {"setDenoiseLevel", &Calls::setDenoiseLevel},
    {"getDenoiseLevel", &Calls::getDenoiseLevel},
    {"getMaxMixNum", &Calls::getMaxMixNum},
    {"setMaxMixNum", &Calls::setMaxMixNum},
    {"setAudioPreferredMode", &Calls::setAudioPreferredMode},
    {"getDefaultAudioFilterConfig", &Calls::getDefaultAudioFilterConfig},
    {"setDefaultAudioFilterConfig", &Calls::setDefaultAudioFilterConfig},
};

// "switchCamera" runs the call manager's setCameraOn, because the name "setCameraOn" already
// stands for the facade's method in the device table. Sizes travel as objects, such as
// {"width":640,"height":480}. A command's name must match the test's spelling exactly, "Averge"
// included.
const Commands kVideoCommands{
    {"switchCamera", &Calls::setCameraOn},
    {"isCameraOn", &Calls::isCameraOn},
    {"getVideoAverageBitrate", &Calls::getVideoAverageBitrate},
    {"setVideoAverageBitrate", &Calls::setVideoAverageBitrate},
    {"getVideoMaxAvergeBitrate", &Calls::getVideoMaxAvergeBitrate},
    {"setVideoMaxAvergeBitrate", &Calls::setVideoMaxAvergeBitrate},
    {"getVideoFramerate", &Calls::getVideoFramerate},
    {"setVideoFramerate", &Calls::setVideoFramerate},
    {"getVideoPreset", &Calls::getVideoPreset},
    {"setVideoPreset", &Calls::setVideoPreset},
    {"getMaxVideoSize", &Calls::getMaxVideoSize},
    {"setMaxVideoSize", &Calls::setMaxVideoSize},
    {"getVideoCodecCategory", &Calls::getVideoCodecCategory},
    {"setVideoCodecCategory", &Calls::setVideoCodecCategory},
};

}  // namespace
}  // namespace party
