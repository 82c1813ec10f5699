/*
 * Declares the Direct3D 11 decoder, which gives FFmpeg a pool of surfaces to decode into and makes
 * host pictures from them. A device has to exist before createDecoder(), and setupAVVAContext()
 * passes on what that call has made. From then on outputFrame() finds the slice behind each frame
 * and either shares it or copies it through the staging texture. If sharing stops working, copying
 * takes over and the copy mode is switched.
 */
#pragma once

#include <vuder/guarded.h>

#include "ffmpeg_native/hardware_surface_decoder/directx/dxsupport.h"
#include "ffmpeg_native/platform/windows/d3d_hw_surface_decoder.h"

extern "C" {
#include <libavcodec/d3d11va.h>
}

/// Decodes with Direct3D 11, on the first adapter that can, into the slices of one texture array. Pictures that
/// cannot be shared with the host are read back through a staging texture.
class VideoDecoderD3D11 final : public VideoDecoderD3D {
public:
    explicit VideoDecoderD3D11(AVCodecContext* context);

    AVPixelFormat hwaccelPixelFormat() const override { return AV_PIX_FMT_D3D11VA_VLD; }
    std::shared_ptr<LMVideoImageBuffer> outputFrame(AVFrame* frame, int pixelFormat, int width, int height) override;
    ~VideoDecoderD3D11() override;
    bool isZeroCopyUsable() const override;

private:
    static constexpr char kLogTag[] = "D3D11VA";

    /// Where a decoded picture lies.
    struct Slice {
        // A reference of its own, so the texture outlasts a change of pool.
        ComPtr<ID3D11Texture2D> texture;
        UINT index;
    };

    void notifyInteropClosing() override;
    bool prepareInterop() override;
    bool createDevice() override;
    void destroyDevice() override;
    std::vector<GUID> getSupportedCodecs() const override;
    void* setupAVVAContext() override;
    bool createDecoder(AVCodecID codec, int width, int height, Surfaces& pool) override;
    void destroyDecoder() override;
    uint32_t fourccFor(const GUID& mode) const override;

    bool createWithDevice(PFN_D3D11_CREATE_DEVICE fCreateDevice, IDXGIAdapter1* adapter);
    bool openDevice(PFN_D3D11_CREATE_DEVICE fCreateDevice, IDXGIAdapter1* adapter);
    bool readAdapter(DXGI_ADAPTER_DESC& desc) const;
    void releaseDevice();

    bool createSurfaces(DXGI_FORMAT format, int width, int height, Surfaces& pool);
    bool createStagingTexture(ID3D11Texture2D& source);
    bool chooseConfig(AVCodecID codec, const D3D11_VIDEO_DECODER_DESC& decoderDesc);

    std::shared_ptr<LMVideoImageBuffer> shareSlice(const AVFrame& frame, LMVideoSize size, const Slice& slice) const;
    std::shared_ptr<LMVideoImageBuffer> copySlice(const AVFrame& frame, LMVideoSize size, const Slice& slice);
    bool prepareCopy(ID3D11Texture2D& source);

    // Declared first and so destroyed last: the interfaces below must be released while the
    // library's code is still loaded.
    const dx::Library d3d11_dll;
    ComPtr<ID3D11Device> d3ddev;
    ComPtr<ID3D11VideoDevice> d3dviddev;
    ComPtr<ID3D11VideoDecoder> d3ddec;
    ComPtr<ID3D11VideoContext> d3dvidctx;
    // A member because hwctx points to it.
    D3D11_VIDEO_DECODER_CONFIG cfg{};
    AVD3D11VAContext hwctx{};
    ComPtr<ID3D11DeviceContext> d3dctx;
    // The staging texture, sized like the texture last copied from; empty until copying is needed.
    ComPtr<ID3D11Texture2D> texture_cpu;
    /// `isZeroCopyUsable` reads it on other threads.
    QRVGuarded<std::shared_ptr<d3d11::InteropResource>> interop_res;
};
