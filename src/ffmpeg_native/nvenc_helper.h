#pragma once

// NVIDIA's encoders. These functions run on the encoder's thread, between pictures.

#include <ravor/video/qrvvideocodectypes.h>

#include "ffmpeg_native/encoderbackend.h"
#include "ffmpeg_native/nvencapi.h"

/// An NVENC session and the configuration that it runs with.
struct NvencContext : EncoderBackend {
    NvencContext() { init_encode_params.encodeConfig = &encode_config; }
    NvencContext(const NvencContext&) = delete;
    NvencContext& operator=(const NvencContext&) = delete;

    void* nvencoder = nullptr;
    NV_ENCODE_API_FUNCTION_LIST functions{};
    int rc = NV_ENC_PARAMS_RC_CONSTQP;
    bool support_dyn_bitrate = false;
    int preset = 0;
    int profile = 0;
    int level = 0;
    NV_ENC_INITIALIZE_PARAMS init_encode_params{};
    NV_ENC_CONFIG encode_config{};
};

NvencContext* get_nvenc_context(const AVCodecContext* context, bool* compatible);

/// Also gives the context its `NvencContext`. FFmpeg keeps the real session to itself, but reconfigures it with the
/// next picture when the codec context's rates have changed, at the cost of an IDR frame; so ours only mirrors it.
bool pre_open_encoder_nvenc(AVCodecContext* context, VideoContentType mode);
bool change_encoder_config_nvenc(AVCodecContext* context);
bool force_encode_iframe_nvenc(AVCodecContext* context, AVFrame* frame);
void show_nvenc_config(const AVCodecContext* context);
