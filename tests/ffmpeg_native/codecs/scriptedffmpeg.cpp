/*
 * Sends three wrapped FFmpeg encoder calls to the living ScriptedFFmpeg object, or to the real
 * functions when there is none. The constructor publishes the object in one atomic pointer and the
 * destructor resets it to null, so instances do not nest.
 */
#include "scriptedffmpeg.h"

#include <atomic>

namespace {

std::atomic<ScriptedFFmpeg*> current{nullptr};

}  // namespace

ScriptedFFmpeg::ScriptedFFmpeg() {
    current = this;
}

ScriptedFFmpeg::~ScriptedFFmpeg() {
    current = nullptr;
}

// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" int __wrap_avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    // Read once, so that the test and the call see the same pointer.
    const ScriptedFFmpeg* script = current;
    return script ? script->open(context, codec, options) : __real_avcodec_open2(context, codec, options);
}

extern "C" int __wrap_avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
    const ScriptedFFmpeg* script = current;
    return script ? script->sendFrame(context, frame) : __real_avcodec_send_frame(context, frame);
}

extern "C" int __wrap_avcodec_receive_packet(AVCodecContext* context, AVPacket* packet) {
    const ScriptedFFmpeg* script = current;
    return script ? script->receivePacket(context, packet) : __real_avcodec_receive_packet(context, packet);
}
// NOLINTEND(bugprone-reserved-identifier)
