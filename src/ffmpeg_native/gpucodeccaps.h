#pragma once

#include <dxgi.h>

#include <cstdint>
#include <vector>

#include "ffmpeg_native/encoderbackend.h"

struct CudaFunctions;
struct NvencFunctions;

/// Which hardware encoders can exist on this machine at all, so that the others are never test-opened.
/// It looks once, when it is made, and is read-only from then on.
class GPUCodecCaps {
public:
    /// Where the adapters and NVIDIA's libraries come from; a test scripts them.
    struct Runtime {
        /// Windows' own convention, which on 32 bits is not the default one.
        HRESULT(WINAPI* createFactory)(REFIID, void**);
        int (*loadCuda)(CudaFunctions**, void*);
        void (*freeCuda)(CudaFunctions**);
        int (*loadNvenc)(NvencFunctions**, void*);
        void (*freeNvenc)(NvencFunctions**);

        static Runtime system();
    };

    static const GPUCodecCaps& Instance();
    explicit GPUCodecCaps(const Runtime& runtime);

    /// True also for the types that depend on no adapter.
    bool IsSupported(EncoderType type) const;

private:
    class NvencProbe;

    bool Initialize(const Runtime& runtime);
    static bool EnumAdapters(const Runtime& runtime, std::vector<uint32_t>& vendorIds);

    bool has_intel_gpu = false;
    bool has_amd_gpu = false;
    bool has_nvidia_gpu = false;
    bool nvenc_h264 = false;
    bool nvenc_hevc = false;
};
