#pragma once

// AMD's encoders. These functions run on the encoder's thread, between pictures.
//
// FFmpeg offers no way to its AMF component, so a codec context gets an `AmfContext` only from code that runs a
// component itself. Without one a change of rate is refused, and the encoder is opened again instead.

#include <AMF/components/Component.h>
#include <ravor/video/qrvvideocodectypes.h>

#include <deque>
#include <span>

#include "ffmpeg_native/encoderbackend.h"
#include "video/lmnaluutil.h"

struct AmfReleaser {
    void operator()(amf::AMFInterface* object) const { object->Release(); }
};

template <typename T>
using AmfPtr = std::unique_ptr<T, AmfReleaser>;

/// A running AMF encoder and the input that is on its way through it.
struct AmfContext : EncoderBackend {
    AmfPtr<amf::AMFContext> context;
    AmfPtr<amf::AMFComponent> encoder;
    /// Four 16-bit fields, from the top: major, minor, sub-minor, build.
    uint64_t version = 0;
    amf::AMF_SURFACE_FORMAT format{};
    FFmpegPtr<AVBufferRef> hw_frames_ctx;
    int64_t rate_control_mode = 0;
    bool aud = false;

    bool eof = false;
    int hwsurfaces_in_queue = 0;
    /// What the full encoder did not take; whoever receives its packets submits these later.
    bool delayed_drain = false;
    AmfPtr<amf::AMFSurface> delayed_surface;
    FFmpegPtr<AVFrame> delayed_frame;
    std::deque<int64_t> timestamp_list;
};

AmfContext* get_amf_context(const AVCodecContext* context, bool* compatible);

/// FFmpeg's encoder for exactly "h264_amf" or "hevc_amf", if it was built with them.
const AVCodec* find_hacked_amf_encoder(const char* name);
bool pre_open_encoder_amf(AVCodecContext* context, VideoContentType mode);

bool change_encoder_config_amf(AVCodecContext* context);
bool AMFSetH264VieoParam(const AVCodecContext* context, AmfContext* amf);
bool AMFSetHEVCVieoParam(const AVCodecContext* context, AmfContext* amf);
/// Logs the runtime's version, once per process.
void OutputVersionInfo(const AmfContext* amf);

bool force_encode_iframe_amf(AVCodecContext* context, AVFrame* frame);
/// `avcodec_send_frame` for a context with an `AmfContext`: it passes the frame's picture type on to the component.
int hack_amf_send_frame(AVCodecContext* context, const AVFrame* frame);

/// AMF does not repeat the parameter sets in every I-frame. Returns `frame`, preceded by those in `known` if it has
/// none; otherwise `known` becomes the frame's.
shared_const_buffer complete_amf_iframe(std::span<const uint8_t> frame, bool is264, const char* streamName,
                                        NALUnitInfo& known);
