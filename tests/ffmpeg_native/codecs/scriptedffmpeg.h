#pragma once

#include <functional>

#include "utils/ffmpeghandles.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names for the functions that it wraps.
extern "C" {
int __real_avcodec_open2(AVCodecContext*, const AVCodec*, AVDictionary**);
int __real_avcodec_send_frame(AVCodecContext*, const AVFrame*);
int __real_avcodec_receive_packet(AVCodecContext*, AVPacket*);
}
// NOLINTEND(bugprone-reserved-identifier)

/// While it lives, the SDK's calls into FFmpeg's encoders go to these. Change them only while no encoder is at work.
struct ScriptedFFmpeg {
    ScriptedFFmpeg();
    ~ScriptedFFmpeg();

    std::function<int(AVCodecContext*, const AVCodec*, AVDictionary**)> open = __real_avcodec_open2;
    std::function<int(AVCodecContext*, const AVFrame*)> sendFrame = __real_avcodec_send_frame;
    std::function<int(AVCodecContext*, AVPacket*)> receivePacket = __real_avcodec_receive_packet;
};
