#pragma once

#include <ravor/audio/qrvaudiodelegates.h>

#include <memory>

/// Adds up what its delegate offers for one playback block. It lives on the playback thread.
class QRVAudioMixer {
public:
    virtual ~QRVAudioMixer() = default;

    /// Fills `out` with the saturated sum, silence when there is no source. Always 1.
    int requestData(char* out, int size);

    /// Set before the first request.
    std::shared_ptr<QRVAudioMixerDelegate> delegate;
};
