#pragma once

#include <ravor/export.h>

#include <atomic>
#include <memory>
#include <mutex>

class LMExternalAudioStream;
class QRVRingBuffer;

/// Sound of the host's own that is mixed into a call's playback. Any thread may call it.
class RAVOR_API LMExternalAudioStreamProtocol {
public:
    /// Queues interleaved 16-bit PCM at the stream's rate and channel count. The stream holds 10 seconds.
    /// False, with nothing kept, when the block does not fit, cannot be converted, or the stream is closed.
    virtual bool append(const char* data, unsigned bytes) = 0;
    /// Accepted, but without effect on the stream that the SDK ships.
    virtual bool setVolume(float volume) = 0;
    /// Drops what is queued.
    virtual void clean() = 0;
    /// Makes the stream invalid for good.
    virtual void close() = 0;
    /// False once closed, and for a stream that could not be made.
    virtual bool isValid() = 0;
    /// Unique in the process, from 1.
    virtual int getStreamIndex() const = 0;

    virtual ~LMExternalAudioStreamProtocol() = default;
};

/// The converter behind an external stream. The stream makes one call at a time, except of `isValid`.
class RAVOR_API LMExternalAudioStreamImpl {
public:
    explicit LMExternalAudioStreamImpl(LMExternalAudioStream* /*stream*/) {}
    virtual ~LMExternalAudioStreamImpl() = default;

    virtual void make_sure_buffer_size(unsigned /*bytes*/) {}
    virtual void init_resample(int /*outputRate*/, int /*outputChannels*/, int /*inputRate*/, int /*inputChannels*/) {}
    /// Converts into the buffer, at most `room` bytes, and returns their number. A failure clears `resample_inited`.
    virtual unsigned resample(unsigned /*room*/, const char* /*input*/, unsigned /*inputBytes*/) { return 0; }
    virtual bool resample_inited() { return false; }
    virtual void applyVolume() {}
    virtual bool setVolume(float /*volume*/) { return false; }
    virtual const char* getBufferPtr() const { return nullptr; }
    /// Asked on the playback thread, beside any other call.
    virtual bool isValid() const { return false; }
    virtual void clean() {}
    virtual void close() {}
};

/// Returns a new `LMExternalAudioStreamImpl`, which the stream then owns.
using LMExternalAudioStreamImplFactory = void* (*)(LMExternalAudioStream* stream);

/// Converts what the host appends to mono at the engine's rate and keeps it until the mixer takes it.
class RAVOR_API LMExternalAudioStream : public LMExternalAudioStreamProtocol {
public:
    static constexpr int FMT_SIZE = 2;  ///< The bytes of one sample.

    /// Without a factory, or when it returns null, the stream is invalid.
    LMExternalAudioStream(int outputRate, int inputRate, int inputChannels, LMExternalAudioStreamImplFactory factory);
    ~LMExternalAudioStream() override;

    bool append(const char* data, unsigned bytes) override;
    bool setVolume(float volume) override;
    void clean() override;
    void close() override;
    bool isValid() override;
    int getStreamIndex() const override;

    /// Takes exactly `bytes` bytes; false, with nothing taken, when fewer are queued. Never waits for a conversion.
    virtual bool getData(char* destination, unsigned bytes);

    static unsigned byteSizeBySymCnt(unsigned samples, int channels);
    static unsigned symCntByByteSize(unsigned bytes, int channels);
    /// In whole milliseconds.
    int inputDurationByByteSize(unsigned bytes) const;

private:
    static std::atomic<int> ex_stream_idx;

    const int outputRate_;
    const int inputRate_;
    const int inputChannels_;
    const int index_;
    const std::unique_ptr<QRVRingBuffer> ring_;
    std::mutex mutex_;  ///< For all but the mixer's calls: the ring has a lock of its own.
    std::unique_ptr<LMExternalAudioStreamImpl> impl_;
};
