#pragma once

// The encoder's arithmetic: rates, sizes and the pairing of frames with their contexts.

#include <ravor/video/lmvideoformat.h>
#include <ravor/video/qrvvideoframecontext.h>

#include <atomic>
#include <deque>
#include <memory>

#include "ffmpeg_native/encoderbackend.h"

/// What a codec context's rate control is given, in bits and bits per second.
struct EncoderRates {
    int64_t bitRate = 0;
    int64_t maxRate = 0;
    int bufferSize = 0;

    /// A ceiling below the average, such as 0, stands for none.
    static EncoderRates from(int64_t average, int64_t ceiling);
    void writeTo(AVCodecContext& context) const;

    bool operator==(const EncoderRates&) const = default;
};

/// By how much a software encoder's rate is raised when pictures come more slowly than it was opened for.
/// That makes up in part for libx265's fixed budget per picture; libx264 goes by time stamps and sends this much more.
float getSoftwareBitRateFactor(int expectedFrameRate, uint32_t actualFrameRate);

/// The rate to ask of an encoder for a wanted `bitsPerSecond`.
int64_t getEffectiveBitRate(int bitsPerSecond, EncoderType type, AVCodecID codec, float softwareFactor);

/// Shrinks one side of `output` to the aspect of `input`, and rounds that side up to a multiple of 8.
LMVideoSize fitOutputSize(LMVideoSize input, LMVideoSize output);

/// The contexts of the pictures that are inside the encoder. Not thread-safe, but for `size`.
class PendingFrameContexts {
public:
    void push(int64_t ptsMs, std::shared_ptr<QRVVideoFrameContext> ctx);
    /// Takes the context whose time is nearest, the earlier of two, and discards those before it, whose pictures gave
    /// no frame. Empty when none is left.
    std::shared_ptr<QRVVideoFrameContext> popFrameContext(int64_t ptsMs);
    void clear();
    int size() const { return size_; }

private:
    struct Entry {
        int64_t ptsMs;
        std::shared_ptr<QRVVideoFrameContext> ctx;
    };

    std::deque<Entry> entries_;
    std::atomic<int> size_{0};
};
