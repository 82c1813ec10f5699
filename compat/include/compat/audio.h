#pragma once

// Where the names by which FFmpeg and SDL know the audio devices differ from those on Windows.

#include <string>

struct AVInputFormat;

namespace compat {

/// FFmpeg's "dshow" input for URLs "audio=<endpoint id or friendly name>", on the sound server.
///  - A packet is exactly "audio_buffer_size" milliseconds (20 unless set), stamped by its position in the stream.
///  - Reading never waits: EAGAIN while no packet is complete, EIO once the microphone is gone.
///  - Nothing is recorded between `av_read_pause` and `av_read_play`.
///  - Packets that a steady reader would never catch up with are dropped, which shows as a gap in the timestamps.
///  - Opening gives EIO for an unknown name, as on Windows, and other errors where a second try would not help.
const AVInputFormat* microphoneInputFormat();

/// What follows "audio=" in the URL of this very endpoint, even when another has the same friendly name.
std::string microphoneInputName(const std::string& endpointId, const std::string& friendlyName);

/// Makes SDL play through the server that the endpoints come from. Call it before SDL's audio is started.
/// False, with SDL's error set, when that driver must not be started now.
bool chooseSdlAudioDriver();

/// SDL's name for this very endpoint. SDL's audio must have been started.
std::string sdlSpeakerName(const std::string& endpointId, const std::string& friendlyName);

}  // namespace compat
