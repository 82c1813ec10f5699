#pragma once

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"
#include "ffmpeg_native/platform/windows/d3d_hw_surface_decoder.h"

extern "C" {
#include <libavcodec/dxva2.h>
}

/// Decodes with DXVA2 on the default adapter's Direct3D 9 device. Its zero-copy pictures say that they are BGRA,
/// since that is what the host converts the surface to when it maps one. A lost device is not made again.
class VideoDecoderDXVA final : public VideoDecoderD3D {
public:
    explicit VideoDecoderDXVA(AVCodecContext* context);

    AVPixelFormat hwaccelPixelFormat() const override { return AV_PIX_FMT_DXVA2_VLD; }
    std::shared_ptr<LMVideoImageBuffer> outputFrame(AVFrame* frame, int pixelFormat, int width, int height) override;
    ~VideoDecoderDXVA() override;

private:
    static constexpr char kLogTag[] = "DXVA2";

    /// Frees a list that the decoder service has returned.
    struct TaskMemoryDeleter {
        void operator()(void* memory) const;
    };
    using TaskMemory = std::unique_ptr<void, TaskMemoryDeleter>;

    void notifyInteropClosing() override;
    bool prepareInterop() override;
    bool createDevice() override;
    void destroyDevice() override;
    bool checkDevice() override;
    std::vector<GUID> getSupportedCodecs() const override;
    void* setupAVVAContext() override;
    bool createDecoder(AVCodecID codec, int width, int height, Surfaces& pool) override;
    void destroyDecoder() override;
    uint32_t fourccFor(const GUID& mode) const override;

    bool loadDll();
    bool createDirect3DDevice();
    bool openDecoderService();

    bool canCreateDecoder(UINT surfaceCount) const;
    bool createSurfaces(int width, int height, IDirect3DSurface9** list, Surfaces& pool);
    bool chooseConfig(AVCodecID codec, const DXVA2_VideoDesc& dsc);

    std::shared_ptr<LMVideoImageBuffer> shareSurface(const AVFrame& frame, LMVideoSize size,
                                                     IDirect3DSurface9* surface) const;
    std::shared_ptr<LMVideoImageBuffer> copySurface(const AVFrame& frame, LMVideoSize size, IDirect3DSurface9* surface);

    dx::Library d3d9_dll;
    dx::Library dxva2_dll;
    ComPtr<IDirect3D9> d3d9;
    ComPtr<IDirect3DDevice9> d3ddev;
    UINT token = 0;
    ComPtr<IDirect3DDeviceManager9> devmng;
    HANDLE device = nullptr;
    ComPtr<IDirectXVideoDecoderService> vs;
    DXVA2_ConfigPictureDecode cfg{};
    ComPtr<IDirectXVideoDecoder> decoder;
    dxva_context hwctx{};
    std::string vendor;
    std::shared_ptr<::d3d9::InteropResource> interop_res;
};
