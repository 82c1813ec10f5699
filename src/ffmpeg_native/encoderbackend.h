#pragma once

#include <memory>
#include <string_view>

#include "utils/ffmpeghandles.h"

/// What does the encoding behind one of FFmpeg's encoders.
enum class EncoderType {
    Unknown = 0,
    Software = 1,
    VideoToolbox = 2,
    QSV = 3,
    NVENC = 4,
    AMF = 5,
    MediaFoundation = 6
};

/// The handles through which a running hardware encoder is steered. FFmpeg does not give its own out, so each codec
/// context carries ours, in its `opaque` pointer.
struct EncoderBackend {
    virtual ~EncoderBackend() = default;
};

/// Frees an encoder's codec context and then its backend, which the codec uses until it is closed.
struct EncoderContextDeleter {
    void operator()(AVCodecContext* context) const {
        const std::unique_ptr<EncoderBackend> backend(static_cast<EncoderBackend*>(context->opaque));
        avcodec_free_context(&context);
    }
};

using EncoderContextPtr = std::unique_ptr<AVCodecContext, EncoderContextDeleter>;

/// `context` must be held by an `EncoderContextPtr` and have no backend yet.
inline void attachBackend(AVCodecContext& context, std::unique_ptr<EncoderBackend> backend) {
    context.opaque = backend.release();
}

/// The backend of an H.264 or HEVC encoder with `family` in its name. `compatible` tells whether there is one.
template <typename Backend>
Backend* findBackend(const AVCodecContext* context, std::string_view family, bool* compatible) {
    if (!compatible) return nullptr;
    *compatible = false;
    const AVCodec* codec = context ? context->codec : nullptr;
    if (!codec || (codec->id != AV_CODEC_ID_H264 && codec->id != AV_CODEC_ID_HEVC)) return nullptr;
    if (std::string_view(codec->name).find(family) == std::string_view::npos) return nullptr;

    auto* backend = dynamic_cast<Backend*>(static_cast<EncoderBackend*>(context->opaque));
    *compatible = backend != nullptr;
    return backend;
}

struct EncoderOption {
    const char* name;
    int64_t value;
};

/// Sets private options of an encoder that is not open yet. Encoders differ in which they have; the rest is skipped.
void setEncoderOptions(AVCodecContext& context, std::initializer_list<EncoderOption> options);
