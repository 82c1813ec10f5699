#pragma once

#include <mutex>
#include <vector>

/// A byte ring between a producer of mono 16-bit PCM and its consumer. All sizes are in bytes.
/// One byte always stays free, so that a full ring is not taken for an empty one. Each operation is atomic.
class QRVRingBuffer {
public:
    static constexpr int kDefaultSize = 0x40000;

    QRVRingBuffer() { init(); }
    explicit QRVRingBuffer(int size) { initWithBufferSize(size); }
    virtual ~QRVRingBuffer() = default;

    /// Starts over with this capacity, or with 10 bytes when it is not positive. Forgets the sample rate too.
    void initWithBufferSize(int size);
    /// Only the pitch search needs it.
    void setSampleRate(int rate);
    int getSampleRate() const;

    int get_buffer_size() const;
    int availableDataSize() const;
    int hasFrameOfSize(int size) const { return availableDataSize() >= size; }

    /// All or nothing: false unless more than `size` bytes are free.
    bool putData(const char* source, int size);
    /// All or nothing: 0 unless `size` bytes are queued, else 1.
    int getData(char* destination, int size);

    /// Makes room, when there is none, by dropping as many of the oldest bytes as the frame has.
    void putFrame(const char* source, int size);
    /// For callers that have asked `hasFrameOfSize`. Always 1.
    int getFrame(char* destination, int size);

    void clean();

    /// The length of one pitch period of the newest audio, 0 when it has none.
    /// A higher `level`, 0 to 6, accepts a looser match.
    int findPitch(int level) const;
    /// Cuts that period off the frame that was just put, which is hardly audible, and returns its length.
    int tryFastPlay(int level);

private:
    void init() { initWithBufferSize(kDefaultSize); }
    char* get_buffer_head() { return storage.empty() ? nullptr : storage.data(); }

    // The lock is held for these.
    int capacity() const { return static_cast<int>(storage.size()); }
    int queued() const { return (writePosition - readPosition + capacity()) % capacity(); }

    int readPosition = 0;
    int writePosition = 0;
    int lastFrameSize = 0;
    /// The bytes of 20 ms.
    int pitchWindow = 0;
    std::vector<char> storage;
    int sampleRate = 0;
    mutable std::recursive_mutex mutex;
};
