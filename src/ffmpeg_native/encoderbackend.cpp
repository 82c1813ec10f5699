#include "ffmpeg_native/encoderbackend.h"

extern "C" {
#include <libavutil/opt.h>
}

void setEncoderOptions(AVCodecContext& context, std::initializer_list<EncoderOption> options) {
    for (const auto& [name, value] : options) av_opt_set_int(context.priv_data, name, value, 0);
}
