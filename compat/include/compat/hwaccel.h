#pragma once

// FFmpeg's side of D3D11VA and DXVA2 decoding, which its Linux builds lack. Each function is the FFmpeg function of
// that name, unless the context's owner has installed its own `get_buffer2` to lend surfaces of an emulated device
// before the first packet. Then the stream is decoded in a private context, the hardware formats are offered to
// `get_format`, and each picture is written into a lent surface.

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace compat {

int sendPacket(AVCodecContext* context, const AVPacket* packet);
int receiveFrame(AVCodecContext* context, AVFrame* frame);
/// A context that went through the two above is freed with this, which also returns the surfaces still lent.
void freeContext(AVCodecContext** context);

}  // namespace compat
