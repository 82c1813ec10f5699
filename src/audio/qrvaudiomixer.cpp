/*
 * Sums the sources sample by sample in `int` and clamps to ±32767, so loud mixes saturate instead
 * of wrapping. Each source must hold at least `size` bytes.
 */
#include "audio/qrvaudiomixer.h"

#include "audio/pcm.h"

int QRVAudioMixer::requestData(char* out, int size) {
    const std::vector<shared_const_buffer> sources = delegate->requestDataFromAudioInsOfSize(size);
    for (int i = 0; i < size / pcm::kSampleBytes; ++i) {
        int sum = 0;
        for (const shared_const_buffer& source : sources) sum += pcm::sampleAt(source.data(), i);
        pcm::setSample(out, i, static_cast<int16_t>(std::clamp(sum, -INT16_MAX, INT16_MAX)));
    }
    return 1;
}
