#pragma once

#include <ravor/ffmpeg_native/hardware_surface_decoder/lmsurfaceinteropfactory.h>
#include <vuder/log.h>

#include <span>

#include "ffmpeg_native/hardware_surface_decoder/ffmpeg_hw_surface_decoder.h"
#include "ffmpeg_native/platform/windows/dxvaformats.h"
#include "ffmpeg_native/platform/windows/dxvamodes.h"

/// What decoding with Direct3D 11 and with DXVA2 have in common: the choice of a decoder mode and an output format,
/// and the pool of surfaces, which is made anew for each coded size and profile.
class VideoDecoderD3D : public ffmpeg_hw_surface_decoder {
public:
    bool open() override;
    void close() override;
    void* setup(AVCodecContext* context) override;
    /// When FFmpeg holds every surface, the one that it has held longest is lent again.
    std::shared_ptr<va_surface_t> getBuffer() override;
    void releaseBuffer(va_surface_t& surface) override;

protected:
    using Surfaces = std::vector<std::shared_ptr<va_surface_t>>;

    using ffmpeg_hw_surface_decoder::ffmpeg_hw_surface_decoder;

    virtual void notifyInteropClosing() {}
    virtual bool prepareInterop() { return true; }
    virtual bool createDevice() = 0;
    virtual void destroyDevice() = 0;
    /// False when the device can no longer be used.
    virtual bool checkDevice() { return true; }
    /// The device's decoder modes; none on failure.
    virtual std::vector<GUID> getSupportedCodecs() const = 0;
    /// Returns the `hwaccel_context` for the decoder and `handles`.
    virtual void* setupAVVAContext() = 0;
    /// Makes the decoder for a coded size, and a surface for each entry of `pool`.
    virtual bool createDecoder(AVCodecID codec, int width, int height, Surfaces& pool) = 0;
    virtual void destroyDecoder() = 0;
    /// The best output format of a mode; 0 when it has none that can be used.
    virtual uint32_t fourccFor(const GUID& mode) const = 0;

    /// The output format of the best of the `offered` modes for the context's stream, or null. That mode goes to
    /// `chosen`, which may be null.
    const dxva::FourccInfo* getFormat(const AVCodecContext* context, std::span<const GUID> offered, GUID* chosen) const;
    /// The best of a device's formats, or 0.
    static uint32_t getSupportedFourcc(std::span<const D3DFORMAT> formats);
    /// The width or height of a surface for that coded width or height.
    int align(int size) const;
    void dropSurfaces();

    /// Fills in what FFmpeg's two kinds of hardware context have in common.
    template <typename Context>
    void describePool(Context& context, QRVLog::Level workaroundLogLevel) {
        context.workaround = workaroundFlags(workaroundLogLevel);
        context.surface_count = static_cast<unsigned>(handles.size());
        context.surface = handles.empty() ? nullptr : reinterpret_cast<decltype(context.surface)>(handles.data());
    }

    uint32_t fourcc = 0;
    GUID codec_guid{};

private:
    bool streamFitsFourcc(const AVCodecContext& context) const;
    uint64_t workaroundFlags(QRVLog::Level logLevel) const;

    int surface_count = 0;
    /// Those of `surfaces`, as the array that FFmpeg reads.
    std::vector<void*> handles;
    int aligned_width = 0;
    int aligned_height = 0;
    int surface_order = 0;
    Surfaces surfaces;
};

namespace dxva {

/// How well a decoder configuration suits FFmpeg; 0 when not at all.
int configScore(AVCodecID codec, UINT bitstreamRaw, const GUID& encryption);

/// Copies the first of the best configurations to `chosen`, and returns its score.
template <typename Config>
int SelectConfig(AVCodecID codec, std::span<const Config> configs, Config& chosen) {
    QRV_DETAIL("Decoder configurations: %d", static_cast<int>(configs.size()));
    int best = 0;
    for (int index = 0; const Config& config : configs) {
        QRV_DETAIL("configuration[%d] ConfigBitstreamRaw %d", index++, static_cast<int>(config.ConfigBitstreamRaw));
        const int score = configScore(codec, config.ConfigBitstreamRaw, config.guidConfigBitstreamEncryption);
        if (score <= best) continue;
        chosen = config;
        best = score;
    }
    if (best == 0) QRV_WARN("Failed to find a supported decoder configuration");
    return best;
}

/// The builder that is registered for `type`, or null with a line that uses the two names.
template <typename Builder>
Builder* registeredBuilder(LMSurfaceInterop::Type type, const char* typeName, const char* builderName) {
    LMSurfaceInterop::SurfaceInterOpBuilder* const registered = LMSurfaceInterop::get_creator(type);
    auto* const builder = dynamic_cast<Builder*>(registered);
    if (!registered) {
        QRV_ERROR("should not happen, should be checked that %s builder is not null, but null get.\n", typeName);
    } else if (!builder) {
        QRV_ERROR("should not happen, should be checked that %s builder is a subtype of %s , but not.\n", typeName,
                  builderName);
    }
    return builder;
}

}  // namespace dxva
