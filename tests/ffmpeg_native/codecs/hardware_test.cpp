// The helpers of the hardware encoders, against scripted runtimes.

#include <cstring>

#include "codecfixture.h"
#include "ffmpeg_native/amf_helper.h"
#include "ffmpeg_native/encoderrules.h"
#include "ffmpeg_native/ffmpegencoderreconfighelper.h"
#include "ffmpeg_native/gpucodeccaps.h"
#include "ffmpeg_native/nvenc_helper.h"
#include "ffmpeg_native/pictureconverter.h"
#include "ffmpeg_native/qsv_helper.h"

#define FFNV_LOG_FUNC(context, ...) (void)(context)
#define FFNV_DEBUG_LOG_FUNC(context, ...)
#include <ffnvcodec/dynlink_loader.h>

extern "C" {
#include <libavutil/opt.h>
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Calls = std::vector<std::string>;

namespace {

EncoderContextPtr contextOf(const char* encoder) {
    EncoderContextPtr context(avcodec_alloc_context3(avcodec_find_encoder_by_name(encoder)));
    EncoderRates::from(1'000'000, 2'000'000).writeTo(*context);
    return context;
}

int64_t optionOf(const EncoderContextPtr& context, const char* name) {
    int64_t value = -99;
    av_opt_get_int(context->priv_data, name, 0, &value);
    return value;
}

template <typename Backend>
Backend& attach(AVCodecContext& context) {
    attachBackend(context, std::make_unique<Backend>());
    return static_cast<Backend&>(*static_cast<EncoderBackend*>(context.opaque));
}

TEST(NvencTest, ReconfiguresOnlyForNewRatesAndKeepsTheOldOnesOnFailure) {
    const auto context = contextOf("h264_nvenc");
    ASSERT_TRUE(pre_open_encoder_hw(context.get(), EncoderType::NVENC, VideoContentType::Detailed));
    EXPECT_EQ(context->rc_buffer_size, 4'000'000);
    EXPECT_EQ(context->qmin, 12);
    EXPECT_EQ(optionOf(context, "forced-idr"), 1);

    static std::vector<NV_ENC_RC_PARAMS> asked;
    static NVENCSTATUS status;
    bool compatible = false;
    NvencContext& nvenc = *get_nvenc_context(context.get(), &compatible);
    nvenc.functions.nvEncReconfigureEncoder = [](void*, NV_ENC_RECONFIGURE_PARAMS* parameters) {
        EXPECT_EQ(parameters->version, 0xF1010009);
        EXPECT_FALSE(parameters->resetEncoder || parameters->forceIDR);
        asked.push_back(parameters->reInitEncodeParams.encodeConfig->rcParams);
        return status;
    };
    const auto change = [&](int64_t rate, NVENCSTATUS answer = NV_ENC_SUCCESS) {
        status = answer;
        EncoderRates::from(rate, rate * 2).writeTo(*context);
        return change_encoder_config_hw(context.get(), EncoderType::NVENC);
    };

    EXPECT_TRUE(change(1'000'000));
    EXPECT_THAT(asked, IsEmpty());
    EXPECT_FALSE(change(500'000, NV_ENC_ERR_GENERIC));
    EXPECT_TRUE(change(500'000));
    EXPECT_TRUE(change(500'000));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(std::tuple(asked[1].averageBitRate, asked[1].maxBitRate, asked[1].vbvBufferSize),
              std::tuple(500'000U, 1'000'000U, 2'000'000U));

    nvenc.support_dyn_bitrate = false;
    EXPECT_FALSE(change(700'000));
    nvenc.rc = NV_ENC_PARAMS_RC_CONSTQP;
    EXPECT_TRUE(change(700'000));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(change_encoder_config_nvenc(contextOf("h264_nvenc").get()));
}

/// A Media SDK session that notes each reset by its extended buffers.
struct ScriptedQsv : QsvContext {
    ScriptedQsv() {
        session = reinterpret_cast<mfxSession>(this);
        ver = {{28, 1}};
        running.RateControlMethod = MFX_RATECONTROL_VBR;
        queryVersion = [](mfxSession session, mfxVersion* version) {
            *version = of(session).ver;
            return MFX_ERR_NONE;
        };
        getVideoParam = [](mfxSession session, mfxVideoParam* parameters) {
            parameters->mfx = of(session).running;
            return MFX_ERR_NONE;
        };
        query = [](mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_WRN_INCOMPATIBLE_VIDEO_PARAM; };
        reset = [](mfxSession session, mfxVideoParam* parameters) {
            std::string& ids = of(session).resets.emplace_back();
            for (const mfxExtBuffer* buffer : std::span(parameters->ExtParam, parameters->NumExtParam)) {
                ids.append(reinterpret_cast<const char*>(&buffer->BufferId), 4) += ' ';
            }
            if (of(session).refuses) return MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
            of(session).running = parameters->mfx;
            return MFX_ERR_NONE;
        };
    }
    static ScriptedQsv& of(mfxSession session) { return *reinterpret_cast<ScriptedQsv*>(session); }

    mfxInfoMFX running{};
    bool refuses = false;
    Calls resets;
};

TEST(QsvTest, H264AloneOpensAtAnAverageRateAndWithForcedIdr) {
    const auto context = contextOf("h264_qsv");
    ASSERT_TRUE(pre_open_encoder_hw(context.get(), EncoderType::QSV, VideoContentType::Detailed));
    EXPECT_EQ(context->bit_rate, 1'800'000);
    EXPECT_EQ(context->rc_max_rate, 0);
    EXPECT_EQ(optionOf(context, "avbr_convergence"), 30);
    EXPECT_EQ(optionOf(context, "preset"), MFX_TARGETUSAGE_BEST_QUALITY);
    EXPECT_EQ(optionOf(context, "forced_idr"), 1);

    const auto hevc = contextOf("hevc_qsv");
    ASSERT_TRUE(pre_open_encoder_hw(hevc.get(), EncoderType::QSV, VideoContentType::Detailed));
    EXPECT_EQ(hevc->rc_max_rate, 2'000'000);
    EXPECT_EQ(optionOf(hevc, "forced_idr"), 0);
    EXPECT_EQ(optionOf(hevc, "pic_timing_sei"), 0);
}

TEST(QsvTest, ResetsTheSessionWithScaledRates) {
    const auto context = contextOf("hevc_qsv");
    EXPECT_FALSE(change_encoder_config_hw(context.get(), EncoderType::QSV)) << "without a session";
    auto& qsv = attach<ScriptedQsv>(*context);
    qsv.avctx = context.get();
    const auto change = [&](int64_t rate, int64_t peak) {
        qsv.resets.clear();
        EncoderRates::from(rate, peak).writeTo(*context);
        return change_encoder_config_hw(context.get(), EncoderType::QSV);
    };
    const auto rates = [&] { return QSVParamToString({.mfx = qsv.running}); };

    EXPECT_TRUE(change(10'000'000, 70'000'000));
    EXPECT_EQ(rates(), "rc method: 2, buffer size: 3675, initial delay: 0, target: 5000, max: 35000, brc: 2");
    EXPECT_FALSE(change(10'000'400, 70'000'000));
    EXPECT_THAT(qsv.resets, IsEmpty());

    qsv.running.RateControlMethod = MFX_RATECONTROL_AVBR;
    EXPECT_TRUE(change(2'000'000, 65'535'000));
    EXPECT_EQ(rates(), "rc method: 4, buffer size: 3675, initial delay: 0, target: 2000, max: 35000, brc: 1");

    qsv.refuses = true;
    EXPECT_FALSE(change(500'000, 0));
    EXPECT_THAT(qsv.resets, ElementsAre("", "CDOP CDO2 CDO3 ", "COSP CDOP CDO2 CDO3 COVP "));
    qsv.ver.Minor = 27;
    EXPECT_FALSE(change(500'000, 0));
    EXPECT_EQ(qsv.resets.size(), 2);
}

TEST(QsvTest, ForcesAnIFrameByANewSequenceOrElseByPictureType) {
    for (const auto& [encoder, refuses, resets] :
         {std::tuple{"h264_qsv", false, true}, {"h264_qsv", true, true}, {"hevc_qsv", false, false}}) {
        const auto context = contextOf(encoder);
        auto& qsv = attach<ScriptedQsv>(*context);
        qsv.avctx = context.get();
        qsv.refuses = refuses;
        const FFmpegPtr<AVFrame> frame(av_frame_alloc());
        EXPECT_TRUE(force_encode_iframe_hw(context.get(), frame.get(), EncoderType::QSV));
        EXPECT_EQ(qsv.resets, resets ? Calls{"CDOP CDO2 CDO3 ENRO "} : Calls{});
        EXPECT_EQ(frame->pict_type, resets && !refuses ? AV_PICTURE_TYPE_NONE : AV_PICTURE_TYPE_I);
    }
}

/// All of AMF in one object, which notes the properties written and counts its references.
struct ScriptedAmf final : amf::AMFContext, amf::AMFComponent, amf::AMFSurface, amf::AMFBuffer, amf::AMFPlane {
    long Acquire() override { return ++references; }
    long Release() override { return --references; }
    AMF_RESULT SetProperty(const wchar_t* name, amf::AMFVariantStruct value) override {
        calls.push_back(std::string(name, name + std::wcslen(name)) + "=" + std::to_string(value.int64Value));
        return propertyResult;
    }
    AMF_RESULT GetProperty(const wchar_t*, amf::AMFVariantStruct*) const override { return AMF_OK; }
    void* GetNative() override { return memory.data(); }
    int32_t GetHPitch() override { return 8; }
    void SetPts(int64_t) override {}
    AMF_RESULT SetCrop(int32_t, int32_t, int32_t, int32_t) override { return AMF_OK; }
    size_t GetPlanesCount() override { return 1; }
    amf::AMFPlane* GetPlaneAt(size_t) override { return this; }
    AMF_RESULT AllocBuffer(amf::AMF_MEMORY_TYPE, size_t, amf::AMFBuffer** out) override { return give(out); }
    AMF_RESULT AllocSurface(amf::AMF_MEMORY_TYPE, amf::AMF_SURFACE_FORMAT, int32_t, int32_t,
                            amf::AMFSurface** out) override {
        return give(out);
    }
    AMF_RESULT CreateSurfaceFromDX9Native(void*, amf::AMFSurface** out, amf::AMFSurfaceObserver*) override {
        return give(out);
    }
    AMF_RESULT CreateSurfaceFromDX11Native(void*, amf::AMFSurface** out, amf::AMFSurfaceObserver*) override {
        return give(out);
    }
    AMF_RESULT SubmitInput(amf::AMFSurface*) override { return inputResult; }
    AMF_RESULT Drain() override { return inputResult; }

    template <typename T>
    AMF_RESULT give(T** out) {
        Acquire();
        *out = this;
        return AMF_OK;
    }

    long references = 0;
    Calls calls;
    Bytes memory = Bytes(16);
    AMF_RESULT propertyResult = AMF_OK;
    AMF_RESULT inputResult = AMF_OK;
};

class AmfTest : public ::testing::Test {
protected:
    AmfTest() {
        use(AV_CODEC_ID_H264);
        context->width = 4;
        context->height = 2;
        amf.context.reset(&runtime);
        amf.encoder.reset(&runtime);
        PictureLayout{AV_PIX_FMT_GRAY8, {4, 2}}.fill(*frame, reinterpret_cast<const uint8_t*>("abcdefgh"));
        frame->pts = 40;
        frame->key_frame = 0;
    }
    ~AmfTest() override { context->codec = nullptr; }

    void use(AVCodecID id) {
        codec.name = id == AV_CODEC_ID_H264 ? "h264_amf" : "hevc_amf";
        context->codec_id = codec.id = id;
        context->codec = &codec;
    }
    Calls calls() { return std::exchange(runtime.calls, {}); }
    int send() { return hack_amf_send_frame(context.get(), frame.get()); }

    ScriptedAmf runtime;
    AVCodec codec{};
    const EncoderContextPtr context{avcodec_alloc_context3(nullptr)};
    AmfContext& amf = attach<AmfContext>(*context);
    const FFmpegPtr<AVFrame> frame{av_frame_alloc()};
};

TEST_F(AmfTest, WritesTargetAndPeakByCodecAndMode) {
    const struct {
        AVCodecID codec;
        int mode;
        int64_t peak;
        Calls written;
    } kCases[] = {
        {AV_CODEC_ID_H264, 2, 900, {"TargetBitrate=500", "PeakBitrate=900"}},
        {AV_CODEC_ID_H264, 2, 0, {"TargetBitrate=500"}},
        {AV_CODEC_ID_H264, 1, 900, {"TargetBitrate=500", "PeakBitrate=500", "PeakBitrate=900"}},
        {AV_CODEC_ID_HEVC, 3, 0, {"HevcTargetBitrate=500", "HevcPeakBitrate=500"}},
    };
    for (const auto& test : kCases) {
        use(test.codec);
        amf.rate_control_mode = test.mode;
        EncoderRates{500, test.peak}.writeTo(*context);
        EXPECT_TRUE(change_encoder_config_hw(context.get(), EncoderType::AMF));
        EXPECT_EQ(calls(), test.written);
    }
    runtime.propertyResult = AMF_FAIL;
    EXPECT_FALSE(change_encoder_config_hw(context.get(), EncoderType::AMF));

    AVCodecContext withoutComponent{.codec = &codec};
    EXPECT_FALSE(change_encoder_config_hw(&withoutComponent, EncoderType::AMF));
}

TEST_F(AmfTest, TurnsPictureTypesIntoProperties) {
    ASSERT_TRUE(force_encode_iframe_hw(context.get(), frame.get(), EncoderType::AMF));
    EXPECT_EQ(send(), 0);
    EXPECT_THAT(calls(), ElementsAre("PtsProp=40", "InsertAUD=0", "InsertSPS=1", "InsertPPS=1", "ForcePictureType=3",
                                     "ForcePictureType=2"));
    EXPECT_EQ(std::memcmp(runtime.memory.data(), "abcd\0\0\0\0efgh", 12), 0);

    use(AV_CODEC_ID_HEVC);
    frame->key_frame = 0;
    frame->pict_type = AV_PICTURE_TYPE_B;
    EXPECT_EQ(send(), 0);
    EXPECT_THAT(calls(), ElementsAre("PtsProp=40", "HevcInsertAUD=0"));
    EXPECT_THAT(amf.timestamp_list, ElementsAre(40, 40));
    EXPECT_EQ(runtime.references, 0);
}

TEST_F(AmfTest, FullEncoderDelaysTheSurfaceAndTheDrain) {
    runtime.inputResult = AMF_INPUT_FULL;
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(send(), AVERROR(EAGAIN));
    runtime.inputResult = AMF_OK;
    EXPECT_EQ(hack_amf_send_frame(context.get(), nullptr), 0);
    EXPECT_TRUE(amf.delayed_drain && !amf.eof);
    EXPECT_EQ(runtime.references, 1);

    amf.delayed_surface.reset();
    amf.delayed_drain = false;
    EXPECT_EQ(hack_amf_send_frame(context.get(), nullptr), 0);
    EXPECT_EQ(hack_amf_send_frame(context.get(), nullptr), AVERROR_EOF);
}

TEST_F(AmfTest, HardwareSurfaceCarriesAReferenceToItsFrame) {
    frame->format = AV_PIX_FMT_D3D11;
    EXPECT_EQ(send(), AVERROR(EINVAL)) << "a texture of another pool";

    frame->format = AV_PIX_FMT_DXVA2_VLD;
    frame->buf[0] = av_buffer_alloc(1);
    runtime.inputResult = AMF_FAIL;
    EXPECT_EQ(send(), AVERROR_UNKNOWN);
    EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1);

    runtime.inputResult = AMF_OK;
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(amf.hwsurfaces_in_queue, 1);
    AVFrame* clone = nullptr;
    std::memcpy(static_cast<void*>(&clone), runtime.memory.data(), sizeof(AVFrame*));
    EXPECT_EQ(FFmpegPtr<AVFrame>(clone)->buf[0]->data, frame->buf[0]->data);
    EXPECT_EQ(runtime.references, 0);
}

TEST(AmfIFrameTest, GetsTheLastParameterSetsWhenItHasNone) {
    const Bytes slice{0, 0, 0, 1, 0x65, 1, 2};
    const auto keyFrame = [&](uint8_t variant) {
        return Bytes{0, 0, 0, 1, 0x67, variant, 0, 0, 0, 1, 0x68, 9, 0, 0, 0, 1, 0x65, 1, 2};
    };
    NALUnitInfo known;
    EXPECT_EQ(complete_amf_iframe(slice, true, "main", known), shared_const_buffer(slice));
    for (const uint8_t variant : {1, 2}) {
        const shared_const_buffer whole(keyFrame(variant));
        EXPECT_EQ(complete_amf_iframe(whole.span(), true, "main", known), whole);
        EXPECT_EQ(complete_amf_iframe(slice, true, "main", known), whole);
    }
    EXPECT_EQ(complete_amf_iframe(slice, false, "main", known), shared_const_buffer(slice)) << "another codec's sets";
}

/// Adapters, where vendor 0 and every index past the list fail, and a driver with two CUDA devices of which only the
/// second works.
struct ScriptedGpus final : IDXGIFactory1, IDXGIAdapter {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        vendor = index < vendors.size() ? vendors[index] : 0;
        *adapter = vendor ? this : nullptr;
        return vendor ? S_OK : E_FAIL;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* description) override {
        description->VendorId = vendor;
        return S_OK;
    }

    std::vector<UINT> vendors;
    UINT vendor = 0;
    uint32_t driverVersion = 0;
    /// Libraries, contexts and sessions that are open.
    int open = 0;
} gpus;

/// Gives `value` through `out`, and success.
template <typename Result, typename T, typename Value>
Result answer(T* out, Value value, int opened = 0) {
    if (out) *out = value;
    gpus.open += opened;
    return Result{};
}

int loadCuda(CudaFunctions** out, void*) {
    static CudaFunctions cuda;
    cuda.cuInit = [](unsigned) { return CUDA_SUCCESS; };
    cuda.cuDeviceGetCount = [](int* count) { return answer<CUresult>(count, 2); };
    cuda.cuDeviceGet = [](CUdevice* device, int index) { return answer<CUresult>(device, index); };
    cuda.cuDeviceGetName = [](char* name, int, CUdevice) { return answer<CUresult>(name, 'G'); };
    cuda.cuCtxCreate = [](CUcontext* context, unsigned, CUdevice device) {
        return device == 0 ? CUDA_ERROR_NOT_READY : answer<CUresult>(context, nullptr, 1);
    };
    cuda.cuCtxPopCurrent = [](CUcontext*) { return CUDA_SUCCESS; };
    cuda.cuCtxDestroy = [](CUcontext) { return answer<CUresult, int>(nullptr, 0, -1); };
    return answer<int>(out, &cuda, 1);
}

int loadNvenc(NvencFunctions** out, void*) {
    static NvencFunctions nvenc;
    nvenc.NvEncodeAPIGetMaxSupportedVersion = [](uint32_t* version) {
        return answer<NVENCSTATUS>(version, gpus.driverVersion);
    };
    nvenc.NvEncodeAPICreateInstance = [](NV_ENCODE_API_FUNCTION_LIST* list) {
        list->nvEncOpenEncodeSessionEx = [](NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS*, void** session) {
            return answer<NVENCSTATUS>(session, &gpus, 1);
        };
        list->nvEncGetEncodeGUIDCount = [](void*, uint32_t* count) { return answer<NVENCSTATUS>(count, 1U); };
        list->nvEncGetEncodeGUIDs = [](void*, GUID* codecs, uint32_t, uint32_t*) {
            return answer<NVENCSTATUS>(codecs, NV_ENC_CODEC_H264_GUID);
        };
        list->nvEncDestroyEncoder = [](void*) { return answer<NVENCSTATUS, int>(nullptr, 0, -1); };
        return NV_ENC_SUCCESS;
    };
    return answer<int>(out, &nvenc, 1);
}

TEST(GpuCodecCapsTest, AllowsOnlyEncodersWhoseAdapterAndDriverAreThere) {
    const auto unload = [](auto** functions) { gpus.open -= *functions != nullptr; };
    const GPUCodecCaps::Runtime runtime{
        [](REFIID, void** factory) { return answer<HRESULT>(factory, static_cast<IDXGIFactory1*>(&gpus)); }, loadCuda,
        unload, loadNvenc, unload};
    const struct {
        std::vector<UINT> vendors;
        uint32_t driverVersion;
        bool qsv, nvenc, amf;
    } kCases[] = {
        {{}, 0x91, false, false, false},
        {{0x1234, 0x8086}, 0x91, true, false, false},
        {{0, 0x1002, 0x10DE}, 0x91, false, true, true},
        {{0x10DE}, 0x90, false, false, false},
    };
    for (const auto& test : kCases) {
        gpus.vendors = test.vendors;
        gpus.driverVersion = test.driverVersion;
        const GPUCodecCaps caps(runtime);
        EXPECT_EQ(caps.IsSupported(EncoderType::QSV), test.qsv);
        EXPECT_EQ(caps.IsSupported(EncoderType::NVENC), test.nvenc);
        EXPECT_EQ(caps.IsSupported(EncoderType::AMF), test.amf);
        EXPECT_TRUE(caps.IsSupported(EncoderType::Software));
        EXPECT_EQ(gpus.open, 0);
    }
}

}  // namespace
