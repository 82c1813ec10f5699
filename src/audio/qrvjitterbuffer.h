#pragma once

#include <vuder/buffer.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "audio/packethistory.h"

class QRVAudioFrameContext;
class QRVCallQuality;

/// One received packet, and what the jitter buffer decided about it when it was handed out.
struct QRVBufferFrame {
    shared_const_buffer payload;
    uint16_t seqid = 0;
    /// The packet before it is missing and is to be rebuilt from this one's redundancy.
    bool useFec = false;
    /// To be skipped, to drain a backlog.
    bool drop = false;
    /// From 0 to 6: how hard its audio may be shortened.
    int fastPlayFactor = 0;
    /// How often it was asked to stand in for a missing packet.
    int repeatCount = 0;
    std::shared_ptr<QRVAudioFrameContext> context;
};

/// Puts one sender's packets in order and hands out one for each playback step. Its length, counted in packets, grows
/// when it runs empty and shrinks while the network is calm. The transport's thread puts and the playback thread gets.
class QRVJitterBuffer {
public:
    using Frame = std::shared_ptr<QRVBufferFrame>;

    enum State { Waiting = 0, Playing = 1, FastPlaying = 2 };

    QRVJitterBuffer();
    /// Writes the AudioLog, which shows what became of every packet.
    virtual ~QRVJitterBuffer();

    /// Late packets and duplicates are discarded.
    void putFrame(Frame frame);
    /// The next packet, or the last one again to cover a gap. Null while the buffer fills or when the decoder has to
    /// conceal the gap. The caller skips a packet that is marked `drop` and asks again.
    Frame getFrame();

    /// Shrinks a buffer that was never near empty since the last time. `putFrame` calls it every few seconds.
    void timerAction();
    /// Allows up to 20 packets more for the sake of lip sync. The allowance decays by one with each timer action.
    void setExtraForVideoDelay(int extra);
    /// A `QRVCallAudioPreferredMode`; other values change nothing.
    void setAudioPreferredMode(int mode);

    int getState() const;
    int isWaiting() const { return getState() == Waiting; }
    int isFastPlaying() const { return getState() == FastPlaying; }

    /// The owner sets these two before the first packet. The collector may be null.
    int64_t uid = 0;
    std::shared_ptr<QRVCallQuality> callQuality;
    /// The smoothed percentage of packets that never came.
    std::atomic<int> lossRate{0};

private:
    struct Profile {
        int maxLength;
        int minLength;
        int emptiesBeforeGrowth;
        int timerPeriodSeconds;
    };

    static constexpr int kInitialLength = 6;
    static constexpr int kNoRunSeen = 10000;

    void insertInOrder(Frame frame);
    void pollTimer();

    void measureLoss();
    void keepWaiting();
    int runOfConsecutivePackets() const;
    Frame coverGap(uint16_t nextSeqid);
    Frame takeFront();
    void hurry(QRVBufferFrame& frame, int queueLength);
    Frame runEmpty();
    Frame repeatLastFrame();
    void grow();
    void shrink();
    void reportLength() const;

    mutable std::recursive_mutex mutex;
    std::deque<Frame> queue;
    State state = Waiting;
    Profile profile{30, 2, 3, 5};
    int targetLength = kInitialLength;
    int videoExtra = 0;

    /// Any value is a valid seqid, 0 too, hence the flag.
    bool hasLastSeqid = false;
    uint16_t lastSeqid = 0;
    Frame lastFrame;
    PacketHistory history;

    /// The fewest consecutive packets that any pull found since the last timer action: the reserve never needed.
    int minimumRun = kNoRunSeen;
    int emptyCount = 0;
    int growthStep = 0;
    int pullCount = 0;
    int idleCount = 0;
    int64_t lastTimerMs = 0;
};
