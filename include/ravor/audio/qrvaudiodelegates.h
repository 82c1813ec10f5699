#pragma once

#include <ravor/export.h>
#include <vuder/buffer.h>

#include <cstdint>
#include <memory>
#include <vector>

class QRVAudioFrameContext;

/// Learns how loudly everybody speaks, on the main queue. A level is a smoothed mean magnitude of 16-bit samples.
class RAVOR_API QRVAudioEngineDelegate {
public:
    virtual ~QRVAudioEngineDelegate() = default;
    virtual void onAudioVolume(int level, int64_t uid) = 0;
    virtual void onAudioVolumeOfSelf(int level) = 0;
};

/// Takes played audio: mono 16-bit PCM at the engine's sample rate, valid only during the call.
/// The engine implements it to learn what the host plays by itself, whose echo it then cancels. A host implements it
/// to learn what the engine plays while a screen is shared, and is then called on the playback thread.
class RAVOR_API QRVExternalAudioFilter {
public:
    virtual void onRecvExternalPlaybackbuffer(char* pcm, int bytes) = 0;

protected:
    ~QRVExternalAudioFilter() = default;
};

/// Gets each frame of the microphone's audio after the filters and before the encoder, on the capture thread.
class RAVOR_API QRVAudioRecorderDelegate {
public:
    /// The frame may be kept.
    virtual void onProcessedAudioFrame(shared_const_buffer pcm) = 0;

protected:
    ~QRVAudioRecorderDelegate() = default;
};

/// Where the send session's results go. Called on the capture thread.
class RAVOR_API QRVAudioSessionOutDelegate {
public:
    /// The context changes for the next packet, so it is serialised before this returns.
    virtual int outputAudioData(shared_const_buffer payload, std::shared_ptr<QRVAudioFrameContext> context,
                                short seqid) = 0;
    virtual void reportAudioVolumeOfSelf(int level) = 0;
    virtual ~QRVAudioSessionOutDelegate() = default;
};

/// Where a receive session's playout level goes. Called on the playback thread.
class RAVOR_API QRVAudioSessionInDelegate {
public:
    virtual void reportAudioVolume(int level, int64_t uid) = 0;
    virtual ~QRVAudioSessionInDelegate() = default;
};

/// Where the mixer's input comes from. Called on the playback thread.
class RAVOR_API QRVAudioMixerDelegate {
public:
    /// One buffer of at least `size` bytes for each audible source.
    virtual std::vector<shared_const_buffer> requestDataFromAudioInsOfSize(int size) = 0;
    virtual ~QRVAudioMixerDelegate() = default;
};
