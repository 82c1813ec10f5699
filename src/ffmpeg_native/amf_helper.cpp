/*
 * Adapts FFmpeg's AMF encoders for H.264 and HEVC. Options are set on the codec context before it
 * is opened; later rate changes bypass FFmpeg and are written straight to the AMF component found
 * behind the context. Both codecs share one routine for this, steered by a small table of property
 * names. On the output side, key frames that lack parameter sets get the last known ones put in
 * front, which the caller keeps for each stream between frames.
 */
#include "ffmpeg_native/amf_helper.h"

#include <algorithm>
#include <atomic>

#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "utils/logformat.h"

namespace {

// Parameter sets are looked for only in this many leading bytes of a key frame; any that start
// later count as missing.
constexpr size_t kMaxParsedBytes = 10000;
// Used twice: as the "rc" option before opening, and to recognise that mode when the rates change.
constexpr int64_t kPeakConstrainedMode = 2;

/// How one codec's component names its rates.
struct RateProperties {
    const wchar_t* target;
    const wchar_t* peak;
    // The codecs number the same mode differently, 1 for H.264 and 3 for HEVC, so it cannot be a
    // shared constant.
    int64_t constantRateMode;
};

constexpr RateProperties kH264Rates{L"TargetBitrate", L"PeakBitrate", 1};
constexpr RateProperties kHevcRates{L"HevcTargetBitrate", L"HevcPeakBitrate", 3};

// A trial read whose value is thrown away; it only shows whether the component knows the property
// before anything is written.
bool hasRateProperty(const AVCodecContext& context, const AmfContext& amf, const wchar_t* name) {
    amf::AMFVariantStruct value{};
    const AMF_RESULT result = amf.encoder->GetProperty(name, &value);
    if (result == AMF_OK) return true;

    if (context.codec_id == AV_CODEC_ID_H264) {
        QRV_ERROR("codec - %s context - %p rc - %lld GetProperty %S failed - %d\n", context.codec->name, &context,
                  lld(amf.rate_control_mode), name, result);
    } else {
        QRV_ERROR("codec - %s context - %p GetProperty %S failed - %d\n", context.codec->name, &context, name, result);
    }
    return false;
}

// Applies the context's bit_rate and rc_max_rate to the running encoder. It stops at the first
// failure and does not undo earlier writes, so false can mean that the target has already changed.
bool writeRates(const AVCodecContext& context, const AmfContext& amf, const RateProperties& names) {
    if (!amf.encoder) {
        QRV_ERROR("invalid encoder - context: %p\n", &context);
        return false;
    }
    const auto write = [&](const wchar_t* name, int64_t value) {
        const AMF_RESULT result = amf.encoder->SetProperty(name, {amf::AMF_VARIANT_INT64, value});
        if (result != AMF_OK) {
            QRV_ERROR("codec - %s context - %p rc - %lld SetProperty %S failed - %d\n", context.codec->name, &context,
                      lld(amf.rate_control_mode), name, result);
        }
        return result == AMF_OK;
    };

    if (!hasRateProperty(context, amf, names.target) || !write(names.target, context.bit_rate)) return false;
    // At a constant rate the peak follows the target: 1000000 is written to both. A non-zero
    // rc_max_rate then overwrites the peak in the next step.
    if (amf.rate_control_mode == names.constantRateMode && !write(names.peak, context.bit_rate)) return false;
    if (context.rc_max_rate != 0) return write(names.peak, context.rc_max_rate);

    // Only logged: the new target is in force and the old peak stays, so the change still counts
    // as done.
    if (amf.rate_control_mode == kPeakConstrainedMode) {
        QRV_ERROR("%s %p rate control mode is PEAK_CONSTRAINED_VBR but rc_max_rate is not set\n", context.codec->name,
                  &context);
    }
    return true;
}

// The comparison with the old sets only decides what is logged; the new ones are stored in any
// case.
void rememberParameterSets(const NALUnitInfo& found, const char* streamName, NALUnitInfo& known) {
    const auto size = [](const shared_const_buffer& buffer) { return static_cast<int>(buffer.size()); };
    if (known.csd0.empty()) {
        QRV_TRACE("set first csd0 for %s. size: %d . %d, %d", streamName, size(found.csd0), size(found.sps),
                  size(found.pps));
    } else if (known.csd0 != found.csd0) {
        QRV_TRACE("update csd0 . size: %d to size:%d. %d,%d", size(known.csd0), size(found.csd0), size(found.sps),
                  size(found.pps));
    }
    known = found;
}

}  // namespace

AmfContext* get_amf_context(const AVCodecContext* context, bool* compatible) {
    return findBackend<AmfContext>(context, "amf", compatible);
}

// Any other name gives null, even if FFmpeg has an encoder for it. The name itself must not be
// null.
const AVCodec* find_hacked_amf_encoder(const char* name) {
    const std::string_view wanted(name);
    return wanted == "h264_amf" || wanted == "hevc_amf" ? avcodec_find_encoder_by_name(name) : nullptr;
}

bool pre_open_encoder_amf(AVCodecContext* context, VideoContentType mode) {
    setEncoderOptions(
        *context,
        {{"level", 51}, {"usage", 3}, {"rc", kPeakConstrainedMode}, {"frame_skipping", 1}, {"vbaq", 1}, {"aud", 0}});
    // A starting point for every mode; detailed content lowers it to 12 below and also caps qmax
    // at 36.
    context->qmin = 20;
    if (mode == VideoContentType::Default) setEncoderOptions(*context, {{"quality", 0}});
    if (mode == VideoContentType::Detailed) {
        setEncoderOptions(*context, {{"quality", 0}, {"me_half_pel", 1}, {"me_quarter_pel", 1}});
        context->qmin = 12;
        context->qmax = 36;
    }
    return true;
}

bool change_encoder_config_amf(AVCodecContext* context) {
    bool compatible = false;
    AmfContext* amf = get_amf_context(context, &compatible);
    // The pointer is used below without a check of its own, so findBackend must report
    // compatibility only along with a context.
    if (!compatible) {
        QRV_ERROR("invalid - context: %p, compatible version: %d\n", amf, compatible);
        return false;
    }
    OutputVersionInfo(amf);
    // Every codec other than H.264 is treated as HEVC.
    return context->codec_id == AV_CODEC_ID_H264 ? AMFSetH264VieoParam(context, amf)
                                                 : AMFSetHEVCVieoParam(context, amf);
}

bool AMFSetH264VieoParam(const AVCodecContext* context, AmfContext* amf) {
    return writeRates(*context, *amf, kH264Rates);
}

bool AMFSetHEVCVieoParam(const AVCodecContext* context, AmfContext* amf) {
    return writeRates(*context, *amf, kHevcRates);
}

void OutputVersionInfo(const AmfContext* amf) {
    static std::atomic<bool> logged{false};
    // The exchange lets one caller through for the whole process, even if several encoders start
    // at once.
    if (logged.exchange(true)) return;
    // The version packs four 16-bit numbers, highest first: 0x0001000400150000 is logged as
    // 1.4.21.0.
    const auto field = [&](int shift) { return static_cast<int>(amf->version >> shift & 0xFFFF); };
    QRV_TRACE("AMF Version: %d.%d.%d.%d", field(48), field(32), field(16), field(0));
}

bool force_encode_iframe_amf(AVCodecContext* context, AVFrame* frame) {
    return force_encode_iframe_sw(context, frame);
}

shared_const_buffer complete_amf_iframe(std::span<const uint8_t> frame, bool is264, const char* streamName,
                                        NALUnitInfo& known) {
    const shared_const_buffer head(frame.first(std::min(frame.size(), kMaxParsedBytes)));
    // Only a complete set of the expected codec is remembered, so a damaged frame cannot replace a
    // good one.
    if (const NALUnitInfo found = NALUnitUtil::splitInfoFromIFrame(head); found.is264 == is264 && found.isComplete()) {
        rememberParameterSets(found, streamName, known);
        return shared_const_buffer(frame);
    }
    // Sets of the other codec are of no use here, for instance after a stream has switched. The
    // frame is then passed on unchanged.
    if (known.csd0.empty() || known.is264 != is264) {
        QRV_ERROR("bad iframe csd0 and we havn't found a valid csd0 before.");
        return shared_const_buffer(frame);
    }
    shared_const_buffer whole(known.csd0.size() + frame.size());
    // The inner copy returns where the sets end, and the frame follows there: 40 bytes of sets and
    // a frame of 5000 make 5040.
    std::ranges::copy(frame, std::ranges::copy(known.getCsd0().span(), whole.mutableData()).out);
    return whole;
}
