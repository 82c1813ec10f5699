/*
 * Prepares FFmpeg's Quick Sync encoders before they open and changes them while they run. The
 * pre-open step sets the encoder's options and attaches a session to the context; the later calls
 * look that session up and talk to Media SDK on it directly. New rates and forced key pictures
 * take the same route: the encoder's current parameters are read, altered or given another buffer,
 * put to the runtime as a query and then applied by a reset. The pre-open step has to come first,
 * because it supplies the session that the others need.
 */
#include "ffmpeg_native/qsv_helper.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "ffmpeg_native/codecsupport.h"
#include "utils/logformat.h"

extern "C" {
#include <libavcodec/qsv.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_qsv.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kDetailedLevel = 51;
/// How far towards the peak rate detailed content raises the average.
constexpr double kDetailedPeakShare = 0.8;

bool isAtLeast(mfxVersion version, mfxU16 major, mfxU16 minor) {
    return std::pair(version.Major, version.Minor) >= std::pair(major, minor);
}

/// A session of FFmpeg's device, which has done what each system needs to bind it to the adapter.
struct DeviceSession : QsvContext {
    // The session belongs to this device, so the reference has to be held for as long as calls are
    // made on the session.
    FFmpegPtr<AVBufferRef> device;
    // Freeing this releases only the small structure that carries the session to FFmpeg, not the
    // session itself.
    std::unique_ptr<AVQSVContext, decltype(&av_free)> handover{av_qsv_alloc_context(), av_free};
};

/// Without a session of ours the encoder still opens, but takes new rates only by being opened again.
void attachSession(AVCodecContext& context) {
    auto qsv = std::make_unique<DeviceSession>();
    AVBufferRef* device = nullptr;
    // On either failure the context is still untouched, and the half-made session object goes away
    // with the return.
    if (!qsv->handover || av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_QSV, nullptr, nullptr, 0) < 0) return;
    qsv->device.reset(device);
    qsv->avctx = &context;
    qsv->session = static_cast<AVQSVDeviceContext*>(reinterpret_cast<AVHWDeviceContext*>(device->data)->hwctx)->session;
    qsv->queryVersion(qsv->session, &qsv->ver);

    qsv->handover->session = qsv->session;
    qsv->handover->iopattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    // The context gets a plain pointer and owns nothing. Moving `qsv` in the next step hands over
    // ownership without moving the object, so the address stays good while the backend lives.
    context.hwaccel_context = qsv->handover.get();
    attachBackend(context, std::move(qsv));
}

void configureH264(AVCodecContext& context, VideoContentType mode) {
    setEncoderOptions(context, {{"forced_idr", 1},
                                {"async_depth", 1},
                                {"avbr_accuracy", 2},
                                {"avbr_convergence", 30},
                                {"max_dec_frame_buffering", 1}});
    // Without a peak the encoder runs at an average variable rate.
    const int64_t peak = std::exchange(context.rc_max_rate, 0);
    // By now the peak is gone from the context whatever the mode; detailed content alone goes on
    // to use the saved value.
    if (mode != VideoContentType::Detailed) return;

    context.level = kDetailedLevel;
    // With an average of 1,000,000 and a peak of 2,000,000 the gap is 1,000,000, of which 0.8 is
    // added, giving 1,800,000. A peak that is zero or below the average adds nothing, thanks to
    // the lower bound of 0.
    context.bit_rate += static_cast<int64_t>(std::max<int64_t>(peak - context.bit_rate, 0) * kDetailedPeakShare);
    av_opt_set(context.priv_data, "preset", "veryslow", 0);
    setEncoderOptions(context, {{"rdo", 1}, {"mbbrc", 1}, {"trellis", 1}, {"adaptive_i", 1}});
}

template <typename Buffer>
Buffer makeBuffer(mfxU32 id) {
    // The runtime tells the extended buffers apart by the id and size in their headers, so both
    // must match the structure. All other fields start at zero.
    Buffer buffer{};
    buffer.Header = {id, sizeof buffer};
    return buffer;
}

/// The encoder's parameters with room for their extended buffers. It points into itself, so it stays where it is.
class Parameters {
public:
    // Chooses the extended buffers that go along with a call. `All` is the SPS and PPS buffer with
    // the three coding options; it leaves out the reset option, which is listed by
    // `CodingOptionsAndReset` alone.
    enum class Extras { None, CodingOptions, CodingOptionsAndReset, All, AllAndVps };

    Parameters() {
        // The runtime writes the parameter sets into memory of ours, so each buffer needs an
        // address and a capacity before the first call that lists it.
        spsPps.SPSBuffer = sps.data();
        spsPps.SPSBufSize = kSetSize;
        spsPps.PPSBuffer = pps.data();
        spsPps.PPSBufSize = kSetSize;
        vpsOption.VPSBuffer = vps.data();
        vpsOption.VPSBufSize = kSetSize;
        // Makes a reset begin a new sequence. It has an effect only in a call that lists this
        // buffer, so a change of rates does not ask for one.
        resetOption.StartNewSequence = MFX_CODINGOPTION_ON;
    }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    /// The parameters, listing these extended buffers.
    mfxVideoParam* with(Extras extras) {
        // Only the list is rebuilt. The buffers keep their contents between calls, so what was
        // read with one choice of extras can be handed back with another.
        list.clear();
        if (extras == Extras::All || extras == Extras::AllAndVps) list.push_back(&spsPps.Header);
        if (extras != Extras::None) list.insert(list.end(), {&option.Header, &option2.Header, &option3.Header});
        if (extras == Extras::AllAndVps) list.push_back(&vpsOption.Header);
        if (extras == Extras::CodingOptionsAndReset) list.push_back(&resetOption.Header);
        // Taken after the last insertion, since a growing vector may move its storage and leave an
        // earlier pointer dangling.
        video.ExtParam = list.empty() ? nullptr : list.data();
        video.NumExtParam = static_cast<mfxU16>(list.size());
        return &video;
    }

    mfxVideoParam video{};

private:
    static constexpr mfxU16 kSetSize = 128;

    std::array<mfxU8, kSetSize> sps{}, pps{}, vps{};
    mfxExtCodingOptionSPSPPS spsPps = makeBuffer<mfxExtCodingOptionSPSPPS>(MFX_EXTBUFF_CODING_OPTION_SPSPPS);
    mfxExtCodingOption option = makeBuffer<mfxExtCodingOption>(MFX_EXTBUFF_CODING_OPTION);
    mfxExtCodingOption2 option2 = makeBuffer<mfxExtCodingOption2>(MFX_EXTBUFF_CODING_OPTION2);
    mfxExtCodingOption3 option3 = makeBuffer<mfxExtCodingOption3>(MFX_EXTBUFF_CODING_OPTION3);
    mfxExtCodingOptionVPS vpsOption = makeBuffer<mfxExtCodingOptionVPS>(MFX_EXTBUFF_CODING_OPTION_VPS);
    mfxExtEncoderResetOption resetOption = makeBuffer<mfxExtEncoderResetOption>(MFX_EXTBUFF_ENCODER_RESET_OPTION);
    std::vector<mfxExtBuffer*> list;
};

using Extras = Parameters::Extras;

/// The fields have 16 bits, so larger values share a multiplier.
void writeRates(const AVCodecContext& context, mfxInfoMFX& rates) {
    // The context counts in bits and the runtime in kilobytes, hence 8000: a buffer of 4,000,000
    // bits becomes 500.
    const int64_t bufferKB = context.rc_buffer_size / 8000;
    const int64_t delayKB = context.rc_initial_buffer_occupancy / 8000;
    const int64_t targetKbps = context.bit_rate / 1000;
    const int64_t maxKbps = context.rc_max_rate / 1000;
    // The largest value decides for all four. At 65,535 the multiplier is 1; at 70,000 it is
    // 135,536 / 65,536 = 2, so 35,000 is stored and the runtime doubles it. Division rounds down,
    // so a little of the rate can be lost.
    const int64_t multiplier = (std::max({bufferKB, delayKB, targetKbps, maxKbps}) + 0x10000) / 0x10000;

    switch (rates.RateControlMethod) {
        case MFX_RATECONTROL_CBR:
        case MFX_RATECONTROL_VBR:
        case MFX_RATECONTROL_VCM:
        case MFX_RATECONTROL_QVBR:
            rates.BufferSizeInKB = static_cast<mfxU16>(bufferKB / multiplier);
            rates.InitialDelayInKB = static_cast<mfxU16>(delayKB / multiplier);
            rates.MaxKbps = static_cast<mfxU16>(maxKbps / multiplier);
            [[fallthrough]];
        // These methods get no buffer size, delay or peak. Under AVBR the delay and peak fields
        // share their storage with accuracy and convergence, which writing them would destroy.
        case MFX_RATECONTROL_AVBR:
        case MFX_RATECONTROL_LA:
            rates.TargetKbps = static_cast<mfxU16>(targetKbps / multiplier);
            rates.BRCParamMultiplier = static_cast<mfxU16>(multiplier);
            break;
        // Under other methods the fields stay as they were read, and the caller then finds that
        // nothing has changed.
        default: break;
    }
}

// Collects the fields that `writeRates` may set, so that comparing two tuples shows whether it
// changed any. A field added there belongs here too.
auto ratesOf(const mfxVideoParam& parameters) {
    const mfxInfoMFX& mfx = parameters.mfx;
    return std::tuple(mfx.BufferSizeInKB, mfx.InitialDelayInKB, mfx.TargetKbps, mfx.MaxKbps, mfx.BRCParamMultiplier);
}

void logOutcome(const char* outcome, const AVCodecContext& context, const mfxVideoParam& parameters) {
    QRV_TRACE("%s - context: %p, width: %d, height: %d, bitrate: %lld, max bitrate: %lld, param - %s", outcome,
              &context, context.width, context.height, lld(context.bit_rate), lld(context.rc_max_rate),
              QSVParamToString(parameters).c_str());
}

/// The context's session, if it answers with its version.
QsvContext* reachSession(const AVCodecContext* context, const char* caller, mfxVersion& version) {
    // Starts as false, so a lookup that leaves it alone counts as incompatible.
    bool compatible = false;
    QsvContext* qsv = get_qsv_context(context, &compatible);
    if (!compatible) {
        QRV_ERROR("incompatible version!\n");
        return nullptr;
    }
    // Media SDK's errors are negative and its warnings positive, so a warning passes here as it
    // does in the other status checks.
    if (const mfxStatus status = qsv->queryVersion(qsv->session, &version); status < MFX_ERR_NONE) {
        QRV_ERROR("[%s]Context: %p, MFXQueryVersion error: %d\n", caller, qsv, status);
        return nullptr;
    }
    return qsv;
}

/// Runtimes differ in which extended buffers they take with a reset, so more and more of them are offered.
bool resetWithRates(const QsvContext& qsv, mfxVersion version, Parameters& parameters, Extras all) {
    const Extras attempts[] = {Extras::None, Extras::CodingOptions, all};
    // A runtime older than 1.28 gets the first two attempts only and is never offered the full
    // set.
    const uint32_t count = isAtLeast(version, 1, 28) ? 3 : 2;
    for (uint32_t attempt = 0; attempt < count; ++attempt) {
        mfxVideoParam* video = parameters.with(attempts[attempt]);
        const std::string number = std::to_string(attempt);
        // Input and output are the same structure, so the runtime's corrections land in the
        // parameters that the reset then uses. A later attempt starts from whatever an earlier one
        // left there.
        if (const mfxStatus status = qsv.query(qsv.session, video, video); status < MFX_ERR_NONE) {
            // The first refusal is passed over in silence, since at least one more attempt
            // follows.
            if (attempt == 0 || !oneIn(count)) continue;
            QSVLogError("[ChangeEncoderConfig]MFXVideoENCODE_Query" + number, qsv, status, version);
            continue;
        }
        const mfxStatus status = qsv.reset(qsv.session, video);
        if (status >= MFX_ERR_NONE) return true;
        QSVLogError("[ChangeEncoderConfig]MFXVideoENCODE_Reset" + number, qsv, status, version);
    }
    return false;
}

}  // namespace

QsvContext* get_qsv_context(const AVCodecContext* context, bool* compatible) {
    return findBackend<QsvContext>(context, "qsv", compatible);
}

// Has to run before the encoder is opened, because FFmpeg reads the private options and
// `hwaccel_context` while opening.
bool pre_open_encoder_qsv(AVCodecContext* context, VideoContentType mode) {
    if (!context) return false;
    if (context->codec_id == AV_CODEC_ID_H264) configureH264(*context, mode);
    setEncoderOptions(*context, {{"pic_timing_sei", 0}});
    QRV_TRACE("context: %p, width: %d, height: %d, bit_rate: %lld, rc_max_rate: %lld, rc_buffer_size: %d", context,
              context->width, context->height, lld(context->bit_rate), lld(context->rc_max_rate),
              context->rc_buffer_size);
    attachSession(*context);
    // True says only that there was a context. A session that could not be made does not keep the
    // encoder from opening.
    return true;
}

bool change_encoder_config_qsv(AVCodecContext* context) {
    mfxVersion version{};
    const QsvContext* qsv = reachSession(context, "ChangeEncoderConfig", version);
    if (!qsv) return false;

    // A video parameter set exists in HEVC but not in H.264, so its buffer is listed for HEVC
    // alone, and from version 1.17 on.
    const bool hasVps = context->codec_id == AV_CODEC_ID_HEVC && isAtLeast(qsv->ver, 1, 17);
    const Extras all = hasVps ? Extras::AllAndVps : Extras::All;
    Parameters parameters;
    // Reading with the full set fills the extended buffers as well, so the attempts that list them
    // give the encoder its own settings back along with the new rates.
    if (const mfxStatus status = qsv->getVideoParam(qsv->session, parameters.with(all)); status < MFX_ERR_NONE) {
        QSVLogError("[ChangeEncoderConfig]MFXVideoENCODE_GetVideoParam", *qsv, status, version);
        return false;
    }

    // A shallow copy, whose `ExtParam` still points into `parameters`. It serves to compare and
    // log the plain fields.
    const mfxVideoParam before = parameters.video;
    writeRates(*context, parameters.video.mfx);
    // Rates are compared after rounding: going from 2,000,400 to 2,000,900 bits gives 2000 both
    // times and causes no reset.
    if (ratesOf(parameters.video) == ratesOf(before)) {
        logOutcome("Param Not Changed", *context, parameters.video);
        return false;
    }
    if (!resetWithRates(*qsv, version, parameters, all)) {
        QSVLogVideoParam(*context, before, parameters.video);
        return false;
    }
    logOutcome("SUCCESS", *context, parameters.video);
    return true;
}

bool force_encode_iframe_qsv(AVCodecContext* context, AVFrame* frame) {
    if (!context || !frame) return false;
    // Cleared ahead of the codec check, so an HEVC frame loses its marks too, although the call
    // then returns false.
    frame->key_frame = 0;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (context->codec_id == AV_CODEC_ID_HEVC) return false;

    mfxVersion version{};
    const QsvContext* qsv = reachSession(context, "ForceEncodeIFrame", version);
    if (!qsv) return false;
    // Logs a refused call and turns its status into a bool, so that the chain at the end stops at
    // the first failure and never resets with parameters that the query refused.
    const auto succeeded = [&](const std::string& call, mfxStatus status) {
        if (status < MFX_ERR_NONE) QSVLogError("[ForceEncodeIFrame]MFXVideoENCODE_" + call, *qsv, status, version);
        return status >= MFX_ERR_NONE;
    };

    Parameters parameters;
    if (!succeeded("GetVideoParam", qsv->getVideoParam(qsv->session, parameters.with(Extras::CodingOptions))))
        return false;
    // The same object is used again, so the settings just read go back unchanged, with only the
    // order to start a new sequence added.
    mfxVideoParam* video = parameters.with(Extras::CodingOptionsAndReset);
    return succeeded("Query", qsv->query(qsv->session, video, video)) &&
           succeeded("Reset", qsv->reset(qsv->session, video));
}

void QSVLogError(const std::string& operation, const QsvContext& qsv, mfxStatus status, mfxVersion version) {
    // Reads the codec through `avctx`, so the session must already have its context, which
    // `attachSession` sets.
    QRV_WARN("Codec: %d, Context: %p, %s error: %d, Version: %d.%d\n", qsv.avctx->codec_id, &qsv, operation.c_str(),
             status, version.Major, version.Minor);
}

void QSVLogVideoParam(const AVCodecContext& context, const mfxVideoParam& before, const mfxVideoParam& after) {
    QRV_ERROR("codec id - %d, old params - %s, current params: %s\n", context.codec_id,
              QSVParamToString(before).c_str(), QSVParamToString(after).c_str());
}

std::string QSVParamToString(const mfxVideoParam& parameters) {
    using std::to_string;
    const mfxInfoMFX& mfx = parameters.mfx;
    return "rc method: " + to_string(mfx.RateControlMethod) + ", buffer size: " + to_string(mfx.BufferSizeInKB) +
           ", initial delay: " + to_string(mfx.InitialDelayInKB) + ", target: " + to_string(mfx.TargetKbps) +
           ", max: " + to_string(mfx.MaxKbps) + ", brc: " + to_string(mfx.BRCParamMultiplier);
}
