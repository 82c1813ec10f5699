/*
 * Finds out which hardware encoders the machine could run. The vendor ids of the DXGI adapters are
 * collected first, and only if NVIDIA is among them are its libraries loaded and an encode session
 * opened on each CUDA device. The probe writes the codec flags straight into the GPUCodecCaps that
 * made it and lives for a single statement, so the libraries are released again before the
 * constructor ends. Failures are not passed on to the caller: they leave flags false, and
 * IsSupported() then answers from the flags alone.
 */
#include "ffmpeg_native/gpucodeccaps.h"

#include <vuder/clock.h>
#include <wrl/client.h>

#include <algorithm>

#include "ffmpeg_native/nvencapi.h"
#include "utils/logformat.h"

// The loader would print to the host's standard error.
#define FFNV_LOG_FUNC(context, ...) \
    do {                            \
        (void)(context);            \
        QRV_TRACE(__VA_ARGS__);     \
    } while (false)
// Both macros have to stand ahead of the include, because functions defined in that header expand
// them.
#define FFNV_DEBUG_LOG_FUNC(context, ...)
#include <ffnvcodec/dynlink_loader.h>

using Microsoft::WRL::ComPtr;

namespace {

// PCI vendor ids, as DXGI reports them in VendorId.
enum Vendor : uint32_t { kIntel = 0x8086, kAmd = 0x1002, kNvidia = 0x10DE };

/// A driver that fails for every index never says that it has no more.
constexpr UINT kMaxAdapters = 64;

}  // namespace

/// Asks each CUDA device which codecs it encodes. NVIDIA's libraries are loaded for as long as it lives.
class GPUCodecCaps::NvencProbe {
public:
    NvencProbe(GPUCodecCaps& caps, const Runtime& runtime) : caps(caps), runtime(runtime) {}
    NvencProbe(const NvencProbe&) = delete;
    NvencProbe& operator=(const NvencProbe&) = delete;
    // Runs after a failed load as well, so the free functions must accept the address of a pointer
    // that is still null.
    ~NvencProbe() {
        runtime.freeNvenc(&nvenc);
        runtime.freeCuda(&cuda);
    }

    void CheckNVEncode();

private:
    bool NVEncLoadLibrary();
    void probeDevice(int index);
    bool ProbeNVEncSession(CUcontext context);

    /// Logs a call's failure.
    static bool succeeded(const char* call, int result) {
        if (result != 0) QRV_ERROR("%s error: %d", call, result);
        return result == 0;
    }
    static bool succeeded(const char* call, int result, int device) {
        if (result != 0) QRV_ERROR("%s error: %d, device index: %d", call, result, device);
        return result == 0;
    }

    GPUCodecCaps& caps;
    const Runtime& runtime;
    CudaFunctions* cuda = nullptr;
    NvencFunctions* nvenc = nullptr;
    NV_ENCODE_API_FUNCTION_LIST nvencFunctions{};
};

// The libraries come first because cuda is null until they are loaded, and cuInit() has to precede
// the other CUDA calls. A device that fails ends only its own probe; the next one is still asked.
void GPUCodecCaps::NvencProbe::CheckNVEncode() {
    int count = 0;
    if (!NVEncLoadLibrary() || !succeeded("cuInit", cuda->cuInit(0))) return;
    if (!succeeded("cuDeviceGetCount", cuda->cuDeviceGetCount(&count))) return;
    QRV_TRACE("device count: %d", count);
    for (int index = 0; index < count; ++index) probeDevice(index);
}

bool GPUCodecCaps::NvencProbe::NVEncLoadLibrary() {
    if (!succeeded("cuda_load_functions", runtime.loadCuda(&cuda, nullptr))) return false;
    if (!succeeded("nvenc_load_functions", runtime.loadNvenc(&nvenc, nullptr))) return false;

    uint32_t version = 0;
    if (!succeeded("NvEncodeAPIGetMaxSupportedVersion", nvenc->NvEncodeAPIGetMaxSupportedVersion(&version)))
        return false;
    const uint32_t major = version >> 4;
    const uint32_t minor = version & 0xF;
    // The minor version takes the low 4 bits, so packed versions compare like plain numbers.
    // Version 12.1 is 12 * 16 + 1 = 193, and 11.15 is 191 and thus older.
    if (version < (kNvencMajorVersion << 4 | kNvencMinorVersion)) {
        QRV_ERROR("Driver does not support the required nvenc API version. Required: %d.%d Found: %d.%d",
                  kNvencMajorVersion, kNvencMinorVersion, major, minor);
        return false;
    }

    // The library checks this field to learn which layout the caller was built with, so it must be
    // set before the call.
    nvencFunctions.version = nvencStructVersion(2);
    if (!succeeded("NvEncodeAPICreateInstance", nvenc->NvEncodeAPICreateInstance(&nvencFunctions))) return false;
    QRV_TRACE("Loaded Nvenc version %d.%d", major, minor);
    return true;
}

void GPUCodecCaps::NvencProbe::probeDevice(int index) {
    CUdevice device{};
    if (!succeeded("cuDeviceGet", cuda->cuDeviceGet(&device, index), index)) return;
    char name[256] = {};
    if (!succeeded("cuDeviceGetName", cuda->cuDeviceGetName(name, sizeof name, device), index)) return;
    QRV_TRACE("device index: %d, name: %s", index, name);

    CUcontext context = nullptr;
    if (!succeeded("cuCtxCreate", cuda->cuCtxCreate(&context, 0, device), index)) return;
    // cuCtxCreate() makes the new context current on this thread. It is popped to leave the thread
    // as it was, and the session gets it as an explicit parameter instead. If the pop fails the
    // device is not probed, but its context is still destroyed.
    if (CUcontext popped = nullptr; cuda->cuCtxPopCurrent(&popped) == CUDA_SUCCESS) ProbeNVEncSession(context);
    cuda->cuCtxDestroy(context);
}

bool GPUCodecCaps::NvencProbe::ProbeNVEncSession(CUcontext context) {
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS parameters{};
    parameters.version = nvencStructVersion(1);
    parameters.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
    parameters.device = context;
    parameters.apiVersion = kNvencApiVersion;
    void* session = nullptr;
    if (nvencFunctions.nvEncOpenEncodeSessionEx(&parameters, &session) != NV_ENC_SUCCESS) return false;

    uint32_t count = 0;
    // The count is asked first to size the vector, which the second call then fills.
    if (nvencFunctions.nvEncGetEncodeGUIDCount(session, &count) == NV_ENC_SUCCESS) {
        std::vector<GUID> codecs(count);
        nvencFunctions.nvEncGetEncodeGUIDs(session, codecs.data(), count, &count);
        for (const GUID& codec : codecs) {
            // The flags gather what any device can do: if the first encodes HEVC and the second
            // does not, nvenc_hevc stays true.
            caps.nvenc_h264 |= codec == NV_ENC_CODEC_H264_GUID;
            caps.nvenc_hevc |= codec == NV_ENC_CODEC_HEVC_GUID;
        }
    }
    nvencFunctions.nvEncDestroyEncoder(session);
    return true;
}

GPUCodecCaps::Runtime GPUCodecCaps::Runtime::system() {
    return {CreateDXGIFactory1, cuda_load_functions, cuda_free_functions, nvenc_load_functions, nvenc_free_functions};
}

const GPUCodecCaps& GPUCodecCaps::Instance() {
    // Made on the first call, which therefore takes as long as the probing does. Other threads
    // that call meanwhile wait for it.
    static const GPUCodecCaps instance(Runtime::system());
    return instance;
}

GPUCodecCaps::GPUCodecCaps(const Runtime& runtime) {
    const int64_t start = steadyTimeMs();
    Initialize(runtime);
    QRV_TRACE("Initialize duration: %lldms", lld(steadyTimeMs() - start));
}

// An NVIDIA adapter alone is not enough for NVENC, since its driver may be too old or offer
// neither codec. For QSV and AMF the adapter's vendor decides.
bool GPUCodecCaps::IsSupported(EncoderType type) const {
    switch (type) {
        case EncoderType::QSV: return has_intel_gpu;
        case EncoderType::NVENC: return has_nvidia_gpu && (nvenc_h264 || nvenc_hevc);
        case EncoderType::AMF: return has_amd_gpu;
        default: return true;
    }
}

bool GPUCodecCaps::Initialize(const Runtime& runtime) {
    std::vector<uint32_t> vendorIds;
    // With no adapter of the three vendors, all flags keep their initial false.
    if (!EnumAdapters(runtime, vendorIds)) return false;

    const auto has = [&](Vendor vendor) { return std::ranges::find(vendorIds, vendor) != vendorIds.end(); };
    has_intel_gpu = has(kIntel);
    has_amd_gpu = has(kAmd);
    has_nvidia_gpu = has(kNvidia);
    if (has_nvidia_gpu) NvencProbe(*this, runtime).CheckNVEncode();

    QRV_TRACE("has_intel_gpu: %d, has_amd_gpu: %d, has_nvidia_gpu: %d", has_intel_gpu, has_amd_gpu, has_nvidia_gpu);
    QRV_TRACE("nvenc_h264: %d, nvenc_hevc: %d", nvenc_h264, nvenc_hevc);
    return true;
}

// Collects the vendor ids of interest and returns false if there are none. Two adapters of one
// vendor give two entries, which does not matter as the list is only searched.
bool GPUCodecCaps::EnumAdapters(const Runtime& runtime, std::vector<uint32_t>& vendorIds) {
    vendorIds.clear();
    ComPtr<IDXGIFactory1> factory;
    if (runtime.createFactory(IID_PPV_ARGS(factory.GetAddressOf())) != S_OK || !factory) return false;

    for (UINT index = 0; index < kMaxAdapters; ++index) {
        ComPtr<IDXGIAdapter> adapter;
        const HRESULT result = factory->EnumAdapters(index, adapter.GetAddressOf());
        if (result == DXGI_ERROR_NOT_FOUND) break;
        DXGI_ADAPTER_DESC description{};
        // An adapter that cannot be read is skipped and the next index tried. The result is tested
        // first because a failed call gives no adapter to ask.
        if (FAILED(result) || FAILED(adapter->GetDesc(&description))) continue;

        const uint32_t vendor = description.VendorId;
        if (vendor == kIntel || vendor == kAmd || vendor == kNvidia) vendorIds.push_back(vendor);
    }
    return !vendorIds.empty();
}
