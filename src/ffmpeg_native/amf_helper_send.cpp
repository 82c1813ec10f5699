// Hands one frame to an AMF component. Errors go to FFmpeg's log, like those of the encoder that this stands in for.

#include <d3d11.h>

#include <cstring>

#include "ffmpeg_native/amf_helper.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr GUID kTextureArrayIndex{0x28115527, 0xE7C3, 0x4B66, {0x99, 0xD3, 0x4F, 0x2A, 0xE6, 0xB4, 0x7F, 0xAF}};

enum PictureType : int64_t { kSkip = 1, kIdr = 2, kIntra = 3, kPredicted = 4, kBidirectional = 5 };

/// A frame as the component takes it.
struct Input {
    AmfPtr<amf::AMFSurface> surface;
    /// For a hardware surface, the reference that keeps its memory out of the frame pool.
    FFmpegPtr<AVFrame> clone;
};

void setProperty(amf::AMFSurface& surface, const wchar_t* name, int64_t value) {
    surface.SetProperty(name, {amf::AMF_VARIANT_INT64, value});
}

AMF_RESULT amf_set_property_buffer(amf::AMFSurface& surface, const wchar_t* name, amf::AMFBuffer* buffer) {
    return surface.SetProperty(name, {amf::AMF_VARIANT_INTERFACE, 0, buffer});
}

/// The buffer holds the frame's address. Whoever receives the surface's packet frees that frame.
AmfPtr<amf::AMFBuffer> create_buffer_with_frame_ref(amf::AMFContext& context, const AVFrame* frame) {
    amf::AMFBuffer* buffer = nullptr;
    const void* address = frame;
    if (!frame || context.AllocBuffer(amf::AMF_MEMORY_HOST, sizeof address, &buffer) != AMF_OK) return nullptr;
    std::memcpy(buffer->GetNative(), static_cast<const void*>(&address), sizeof address);
    return AmfPtr<amf::AMFBuffer>(buffer);
}

void amf_copy_surface(const AVCodecContext& context, const AVFrame& frame, amf::AMFSurface& surface) {
    constexpr size_t kMaxPlanes = 4;
    uint8_t* planes[kMaxPlanes] = {};
    int pitches[kMaxPlanes] = {};
    for (size_t index = 0; index < std::min(surface.GetPlanesCount(), kMaxPlanes); ++index) {
        planes[index] = static_cast<uint8_t*>(surface.GetPlaneAt(index)->GetNative());
        pitches[index] = surface.GetPlaneAt(index)->GetHPitch();
    }
    av_image_copy(planes, pitches, const_cast<const uint8_t**>(frame.data), frame.linesize,
                  static_cast<AVPixelFormat>(frame.format), context.width, context.height);
}

void timestamp_queue_enqueue(AmfContext& amf, int64_t pts) {
    amf.timestamp_list.push_back(pts);
}

int drain(AVCodecContext& context, AmfContext& amf) {
    if (amf.eof) return AVERROR_EOF;
    if (amf.delayed_surface) amf.delayed_drain = true;
    if (amf.delayed_drain) return 0;

    const AMF_RESULT result = amf.encoder->Drain();
    amf.delayed_drain = result == AMF_INPUT_FULL;
    amf.eof = result == AMF_OK;
    if (amf.delayed_drain || amf.eof) return 0;
    av_log(&context, AV_LOG_ERROR, "Drain() failed with error %d\n", result);
    return AVERROR_UNKNOWN;
}

int createSurface(AVCodecContext& context, AmfContext& amf, const AVFrame& frame, Input& input) {
    amf::AMFSurface* surface = nullptr;
    const char* call = "AllocSurface";
    AMF_RESULT result = AMF_OK;
    if (frame.format == AV_PIX_FMT_DXVA2_VLD) {
        call = "CreateSurfaceFromDX9Native";
        result = amf.context->CreateSurfaceFromDX9Native(frame.data[3], &surface, nullptr);
    } else if (frame.format == AV_PIX_FMT_D3D11) {
        // A texture of another pool may belong to another device.
        const bool isOurs =
            frame.hw_frames_ctx && amf.hw_frames_ctx && frame.hw_frames_ctx->data == amf.hw_frames_ctx->data;
        if (!isOurs) return AVERROR(EINVAL);
        auto* texture = reinterpret_cast<ID3D11DeviceChild*>(frame.data[0]);
        const auto index = static_cast<int>(reinterpret_cast<intptr_t>(frame.data[1]));
        texture->SetPrivateData(kTextureArrayIndex, sizeof index, &index);
        call = "CreateSurfaceFromDX11Native";
        result = amf.context->CreateSurfaceFromDX11Native(texture, &surface, nullptr);
    } else {
        result = amf.context->AllocSurface(amf::AMF_MEMORY_HOST, amf.format, context.width, context.height, &surface);
    }
    input.surface.reset(surface);
    if (result == AMF_OK) return 0;
    av_log(&context, AV_LOG_ERROR, "%s() failed  with error %d\n", call, result);
    return AVERROR(ENOMEM);
}

int fillSurface(AVCodecContext& context, AmfContext& amf, const AVFrame& frame, Input& input) {
    if (frame.format != AV_PIX_FMT_DXVA2_VLD && frame.format != AV_PIX_FMT_D3D11) {
        amf_copy_surface(context, frame, *input.surface);
        return 0;
    }
    input.surface->SetCrop(0, 0, frame.width, frame.height);
    input.clone.reset(av_frame_clone(&frame));
    const auto buffer = create_buffer_with_frame_ref(*amf.context, input.clone.get());
    if (!buffer) {
        av_log(&context, AV_LOG_ERROR, "create_buffer_with_frame_ref() returned NULL\n");
        return AVERROR(ENOMEM);
    }
    if (const AMF_RESULT result = amf_set_property_buffer(*input.surface, L"av_frame_ref", buffer.get())) {
        av_log(&context, AV_LOG_ERROR, "SetProperty failed for \"av_frame_ref\" with error %d\n", result);
        return AVERROR_UNKNOWN;
    }
    return 0;
}

void describeFrame(AVCodecContext& context, const AmfContext& amf, const AVFrame& frame, amf::AMFSurface& surface) {
    const bool is264 = context.codec_id == AV_CODEC_ID_H264;
    surface.SetPts(frame.pts);
    setProperty(surface, L"PtsProp", frame.pts);
    setProperty(surface, is264 ? L"InsertAUD" : L"HevcInsertAUD", amf.aud);

    const auto force = [&](PictureType type) {
        setProperty(surface, is264 ? L"ForcePictureType" : L"HevcForcePictureType", type);
    };
    switch (frame.pict_type) {
        case AV_PICTURE_TYPE_I:
            if (is264) setProperty(surface, L"InsertSPS", 1);
            if (is264) setProperty(surface, L"InsertPPS", 1);
            force(kIntra);
            break;
        case AV_PICTURE_TYPE_P: force(kPredicted); break;
        case AV_PICTURE_TYPE_B:
            if (is264) force(kBidirectional);
            if (!is264) av_log(&context, AV_LOG_WARNING, "Ignoring B-Frame, unsupported by AMD AMF H.265 Encoder.");
            break;
        case AV_PICTURE_TYPE_S: force(kSkip); break;
        default: break;
    }
    if (frame.key_frame) force(kIdr);
}

int submit(AVCodecContext& context, AmfContext& amf, const AVFrame& frame, Input input) {
    const AMF_RESULT result = amf.encoder->SubmitInput(input.surface.get());
    if (result == AMF_OK) {
        timestamp_queue_enqueue(amf, frame.pts);
    } else if (result == AMF_INPUT_FULL) {
        amf.delayed_surface = std::move(input.surface);
        if (frame.format == AV_PIX_FMT_D3D11) amf.delayed_frame.reset(av_frame_clone(&frame));
    } else {
        av_log(&context, AV_LOG_ERROR, "SubmitInput() failed with error %d\n", result);
        return AVERROR_UNKNOWN;
    }
    // The clone now travels with the surface.
    if (input.clone.release()) ++amf.hwsurfaces_in_queue;
    return 0;
}

}  // namespace

int hack_amf_send_frame(AVCodecContext* context, const AVFrame* frame) {
    bool compatible = false;
    AmfContext* amf = get_amf_context(context, &compatible);
    if (!compatible || !amf->encoder) return AVERROR(EINVAL);
    if (!frame) return drain(*context, *amf);
    if (amf->delayed_surface) return AVERROR(EAGAIN);

    Input input;
    if (const int ret = createSurface(*context, *amf, *frame, input); ret < 0) return ret;
    if (const int ret = fillSurface(*context, *amf, *frame, input); ret < 0) return ret;
    describeFrame(*context, *amf, *frame, *input.surface);
    return submit(*context, *amf, *frame, std::move(input));
}
