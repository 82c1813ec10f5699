#include "ffmpeg_native/audioflow.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <new>

PcmBlock PcmBlock::allocate(int size) {
    auto* bytes = static_cast<char*>(av_mallocz(static_cast<size_t>(size)));
    if (!bytes) throw std::bad_alloc();
    return {{bytes, av_free}, size};
}

AudioFlow& AudioFlow::ofProcess() {
    static AudioFlow flow;
    return flow;
}
