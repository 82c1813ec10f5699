/*
 * Sets FFmpeg's NVENC encoder up before it is opened and handles later changes of rate.
 * pre_open_encoder_nvenc sets the options, sizes the rate buffer and attaches a context that
 * mirrors the result; the other calls look that mirror up, so it has to run first.
 * change_encoder_config_nvenc compares the codec context's rates with the mirror and records the
 * new ones once the reconfigure call has succeeded.
 */
#include "ffmpeg_native/nvenc_helper.h"

#include <algorithm>
#include <climits>

#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "utils/logformat.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// The top bit comes on top of the usual version word: revision 1 gives 0x71010009, and with the
// bit 0xF1010009.
constexpr uint32_t kReconfigureParamsVersion = nvencStructVersion(1) | 1U << 31;
constexpr int kBufferSeconds = 2;

// Two seconds at the maximum rate: 4,000,000 bits per second give 8,000,000. The product is formed
// in 64 bits and capped, since 1,200,000,000 would give more than an int can hold.
void sizeBuffer(AVCodecContext& context) {
    context.rc_buffer_size = static_cast<int>(std::min<int64_t>(context.rc_max_rate * kBufferSeconds, INT_MAX));
}

// A failed lookup leaves `value` alone, so an option that the encoder lacks reads as 0.
int optionOf(const AVCodecContext& context, const char* name) {
    int64_t value = 0;
    av_opt_get_int(context.priv_data, name, 0, &value);
    return static_cast<int>(value);
}

// Stands in for the driver's function, so that reconfigure can run its usual course while the real
// session stays with FFmpeg.
NVENCSTATUS NVENCAPI leaveToFFmpeg(void* /*encoder*/, NV_ENC_RECONFIGURE_PARAMS* /*parameters*/) {
    return NV_ENC_SUCCESS;
}

// Reads the options and rates as they are now, so they must be final by this point.
std::unique_ptr<NvencContext> mirrorOf(const AVCodecContext& context) {
    auto nvenc = std::make_unique<NvencContext>();
    nvenc->functions.nvEncReconfigureEncoder = leaveToFFmpeg;
    nvenc->support_dyn_bitrate = true;
    nvenc->rc = optionOf(context, "rc");
    nvenc->preset = optionOf(context, "preset");
    nvenc->profile = optionOf(context, "profile");
    nvenc->level = optionOf(context, "level");
    nvenc->init_encode_params.encodeWidth = context.width;
    nvenc->init_encode_params.encodeHeight = context.height;
    nvenc->init_encode_params.frameRateNum = context.framerate.num;
    nvenc->encode_config.gopLength = context.gop_size;

    NV_ENC_RC_PARAMS& rates = nvenc->encode_config.rcParams;
    // An unset `rc` of -1 is recorded as mode 0 here, while `nvenc->rc` keeps the -1 and so still
    // counts as rate driven in change_encoder_config_nvenc.
    rates.rateControlMode = static_cast<NV_ENC_PARAMS_RC_MODE>(std::max(nvenc->rc, 0));
    rates.averageBitRate = static_cast<uint32_t>(context.bit_rate);
    rates.maxBitRate = static_cast<uint32_t>(context.rc_max_rate);
    rates.vbvBufferSize = context.rc_buffer_size;
    return nvenc;
}

/// Copies the context's rates into `rates`. False when none of them differs.
bool takeRates(const AVCodecContext& context, NV_ENC_RC_PARAMS& rates) {
    bool changed = false;
    const auto take = [&](const char* name, uint32_t& current, int64_t wanted) {
        // Zero or less means that no rate was given, so the current one stays.
        if (wanted <= 0 || wanted == current) return;
        QRV_TRACE("context: %p, %s change: %d -> %d\n", &context, name, current, static_cast<int>(wanted));
        current = static_cast<uint32_t>(wanted);
        changed = true;
    };
    take("avg bitrate", rates.averageBitRate, context.bit_rate);
    take("max bitrate", rates.maxBitRate, context.rc_max_rate);
    take("vbv buffer size", rates.vbvBufferSize, context.rc_buffer_size);
    return changed;
}

/// Neither resets the encoder nor asks for an IDR frame.
bool reconfigure(const AVCodecContext& context, NvencContext& nvenc) {
    // Works on a copy, so that a failed call leaves the mirror at the old rates and the next
    // attempt still sees a difference.
    NV_ENC_CONFIG config = nvenc.encode_config;
    if (!takeRates(context, config.rcParams)) return true;

    NV_ENC_RECONFIGURE_PARAMS parameters{};
    parameters.version = kReconfigureParamsVersion;
    parameters.reInitEncodeParams = nvenc.init_encode_params;
    // The copied parameters still point at the mirror's own configuration, which holds the old
    // rates.
    parameters.reInitEncodeParams.encodeConfig = &config;
    const NVENCSTATUS status = nvenc.functions.nvEncReconfigureEncoder(nvenc.nvencoder, &parameters);
    if (status != NV_ENC_SUCCESS) {
        QRV_ERROR("context: %p, failed to reconfigure nvenc %d", &context, status);
        return false;
    }
    nvenc.encode_config.rcParams = config.rcParams;
    return true;
}

}  // namespace

NvencContext* get_nvenc_context(const AVCodecContext* context, bool* compatible) {
    return findBackend<NvencContext>(context, "nvenc", compatible);
}

bool pre_open_encoder_nvenc(AVCodecContext* context, VideoContentType mode) {
    setEncoderOptions(*context, {{"preset", 2},
                                 {"profile", 2},
                                 {"forced-idr", 1},
                                 {"no-scenecut", 1},
                                 {"strict_gop", 1},
                                 {"spatial-aq", 1},
                                 {"temporal-aq", 1},
                                 {"a53_cc", 0}});
    // Other content types keep the encoder's own rate control and quantizer limits.
    if (mode == VideoContentType::Default || mode == VideoContentType::Detailed) {
        setEncoderOptions(*context, {{"rc", NV_ENC_PARAMS_RC_VBR}});
        // A lower quantizer keeps more detail at the cost of bits, so Detailed gets 12 to 36 where
        // Default gets 16 to 40.
        context->qmin = mode == VideoContentType::Default ? 16 : 12;
        context->qmax = mode == VideoContentType::Default ? 40 : 36;
    }
    // Must come before mirrorOf, which copies the buffer size; otherwise the first rate change
    // would compare against a stale one. The caller has to have set rc_max_rate already.
    sizeBuffer(*context);
    QRV_TRACE("context: %p, bit_rate: %lld, rc_max_rate: %lld, rc_buffer_size: %d", context, lld(context->bit_rate),
              lld(context->rc_max_rate), context->rc_buffer_size);

    attachBackend(*context, mirrorOf(*context));
    return true;
}

bool change_encoder_config_nvenc(AVCodecContext* context) {
    bool compatible = false;
    NvencContext* nvenc = get_nvenc_context(context, &compatible);
    if (!compatible) {
        QRV_ERROR("context: %p, compatible: %d", nvenc, compatible);
        return false;
    }
    // With a constant quantizer there are no rates to follow, so the call succeeds without
    // reconfiguring.
    const bool followsRate = nvenc->rc != NV_ENC_PARAMS_RC_CONSTQP;
    if (followsRate && !nvenc->support_dyn_bitrate) {
        QRV_ERROR("does not support dynamic bitrate - context: %p, support_dyn_bitrate: %d", context,
                  nvenc->support_dyn_bitrate);
        return false;
    }
    // Comes before reconfigure, which compares the buffer size too: raising the maximum from
    // 2,000,000 to 3,000,000 moves the buffer from 4,000,000 to 6,000,000, and both changes go out
    // in one call.
    sizeBuffer(*context);
    if (followsRate && !reconfigure(*context, *nvenc)) return false;

    const NV_ENC_RC_PARAMS& rates = nvenc->encode_config.rcParams;
    QRV_TRACE("context: %p, rateControlMode: %d, averageBitRate: %d, maxBitRate: %d, vbvBufferSize: %d", context,
              rates.rateControlMode, rates.averageBitRate, rates.maxBitRate, rates.vbvBufferSize);
    QRV_TRACE("context: %p, rc: %d, support_dyn_bitrate: %d, bit_rate: %lld, rc_max_rate: %lld, rc_buffer_size: %d",
              context, nvenc->rc, nvenc->support_dyn_bitrate, lld(context->bit_rate), lld(context->rc_max_rate),
              context->rc_buffer_size);
    return true;
}

// Shares the software encoders' way of asking for a key picture. The forced-idr option set before
// opening makes FFmpeg turn such a picture into an IDR frame.
bool force_encode_iframe_nvenc(AVCodecContext* context, AVFrame* frame) {
    return force_encode_iframe_sw(context, frame);
}

// Logs what the mirror holds; nothing is asked of the driver.
void show_nvenc_config(const AVCodecContext* context) {
    bool compatible = false;
    const NvencContext* nvenc = get_nvenc_context(context, &compatible);
    if (!compatible) {
        QRV_ERROR("codec context: %p, context: %p, compatible: %d", context, nvenc, compatible);
        return;
    }
    const NV_ENC_INITIALIZE_PARAMS& init = nvenc->init_encode_params;
    const NV_ENC_RC_PARAMS& rates = nvenc->encode_config.rcParams;
    QRV_TRACE("nvenc cont: nvencoder:%p, support_dyn_bitrate:%d,preset:%d, profile:%d,level:%d", nvenc->nvencoder,
              nvenc->support_dyn_bitrate, nvenc->preset, nvenc->profile, nvenc->level);
    QRV_TRACE("nvenc param: encodeWidth:%d, encodeHeight:%d, frameRateNum:%d ", init.encodeWidth, init.encodeHeight,
              init.frameRateNum);
    // The two addresses should be equal, as the constructor points the first at the second.
    QRV_TRACE("nvenc encode config: %p,%p ", init.encodeConfig, &nvenc->encode_config);
    QRV_TRACE(
        "nvenc encode gopLen:%d, rc config: rateControlMode %d,averageBitRate: %d,maxBitRate:%d,vbvBufferSize:%d ",
        nvenc->encode_config.gopLength, rates.rateControlMode, rates.averageBitRate, rates.maxBitRate,
        rates.vbvBufferSize);
}
