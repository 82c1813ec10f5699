/*
 * Decides how much filler to put before a captured block, and builds it. The timestamps' gap is
 * weighed against the clock and the playback balance, under one of two rules: one when earlier
 * rounds came back empty, a more cautious one when only the timestamps tell of a loss. Nothing is
 * kept between calls; the caller supplies the measures and does the counting.
 */
#include "ffmpeg_native/capturefiller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utils/logformat.h"

namespace {

constexpr int64_t kTimestampJitterUs = 2000;
constexpr int kNegligibleMs = 5;
constexpr int kShortestAudibleMs = 10;
constexpr int kPacketMs = 20;

/// The gap in whole steps of 10 ms.
int lostPacketsMs(const CaptureShortfall& shortfall) {
    // The remainder is dropped: a gap of 27 ms counts as 20, one of 9 ms as 0.
    return shortfall.gapMs() / 10 * 10;
}

int skip(const char* reason, const CaptureShortfall& shortfall) {
    QRV_TRACE("Skip fake input fill by %s. %s", reason, shortfall.text().c_str());
    return 0;
}

/// The rounds have seen the gap too, so the timestamps are believed unless capture is ahead already.
int lengthAfterSkippedReads(const CaptureShortfall& shortfall) {
    if (shortfall.sizeDiffMs() < -80 || shortfall.sampleDiffMs() < -20)
        return skip("g_size diff too small or period sample diff to small", shortfall);
    if (lostPacketsMs(shortfall) > 500) return skip("pkt time too large", shortfall);
    return lostPacketsMs(shortfall);
}

/// Only the timestamps show the gap, so the clock has to agree.
int lengthWithoutSkippedReads(const CaptureShortfall& shortfall) {
    const int lostMs = lostPacketsMs(shortfall);
    const int behindClockMs = shortfall.sampleDiffMs();
    if (behindClockMs < 0) return 0;
    if (shortfall.sizeDiffMs() < -60)
        return lostMs >= kPacketMs ? skip("g_size diff too small and input_skipped_cnt == 0", shortfall) : 0;
    if (lostMs > 300) return 0;
    // The clock wins when the timestamps show no whole step, or claim over 40 ms more than it
    // does: a 90 ms gap with the clock 30 ms behind gives 30.
    if (lostMs == 0 || lostMs - behindClockMs > 40) return behindClockMs;

    const int lengthMs = std::max(shortfall.gapMs(), behindClockMs);
    const bool playbackFarAhead = shortfall.sizeDiffMs() > 100;
    // Short filler is rounded up to a 10 ms step here, so 12 ms becomes 20.
    return playbackFarAhead && lengthMs < 30 ? (lengthMs + 9) / 10 * 10 : lengthMs;
}

}  // namespace

std::string CaptureShortfall::text() const {
    char line[160];
    std::snprintf(line, sizeof line, "pkt time diff:%lld; sample diff:%d (%dms), g_size diff:%lld (%dms)", lld(gapMs()),
                  sampleDiff, sampleDiffMs(), lld(sizeDiff), sizeDiffMs());
    return line;
}

int fillerLengthMs(const CaptureShortfall& shortfall) {
    // A gap within the jitter ends the matter, whatever the other two measures say.
    if (shortfall.gapUs <= kTimestampJitterUs) return 0;
    const bool roundsSawIt = lostPacketsMs(shortfall) >= kPacketMs && shortfall.skippedReads > 0;
    const int lengthMs = roundsSawIt ? lengthAfterSkippedReads(shortfall) : lengthWithoutSkippedReads(shortfall);
    // Lengths of 5 ms or less are dropped, under either rule.
    return lengthMs > kNegligibleMs ? lengthMs : 0;
}

PcmBlock makeFiller(int lengthMs, int rate, const PcmBlock& block) {
    // Whole samples: at 22500 Hz a millisecond is an odd number of bytes.
    PcmBlock filler = PcmBlock::allocate(pcmBytesPerMs(rate) * lengthMs / kPcmSampleBytes * kPcmSampleBytes);
    if (lengthMs < kShortestAudibleMs) return filler;
    // The copy is aligned at the ends. A 50 ms filler before a 20 ms block keeps its first 30 ms
    // as allocated and then repeats the block; a 10 ms filler takes the block's last 10 ms.
    const int copied = std::min(filler.size, block.size);
    std::memcpy(filler.bytes.get() + filler.size - copied, block.bytes.get() + block.size - copied,
                static_cast<size_t>(copied));
    return filler;
}
