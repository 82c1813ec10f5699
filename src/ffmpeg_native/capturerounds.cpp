/*
 * Carries out one capture round: it polls for a packet, puts filler in front of it if sound was
 * lost, and delivers both in that order. Real and filler samples are counted against the clock in
 * a period that starts afresh after five seconds, while the recorded bytes go into the shared
 * flow. Rounds that time out raise the count of skipped reads, which helps to choose the filler
 * rule and which each filler lowers by one.
 */
#include "ffmpeg_native/capturerounds.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ffmpeg_native/capturefiller.h"
#include "ffmpeg_native/precisetickedtask.h"
#include "utils/logformat.h"

namespace {

constexpr int kRetryMs = 10;
constexpr int kPatienceMs = AudioInput::kPacketMs;
constexpr int64_t kPeriodMs = 5000;
/// With less than this the microphone has not begun to deliver.
constexpr int64_t kFirstBytes = 10;

int64_t steadyMs() {
    return now_ns() / kNsPerMs;
}

}  // namespace

void CaptureRounds::input_task() {
    for (int waitedMs = 0;; waitedMs += kRetryMs) {
        if (!hooks_.isStarted()) {
            QRV_TRACE("check stop so return");
            return;
        }
        // A packet without sound also ends the round, with nothing delivered and no skipped read
        // counted.
        if (readOnce(waitedMs)) return;

        if (waitedMs > kPatienceMs) {
            QRV_WARN("audio recording failed after wait :%d ms, skip it.", waitedMs);
            ++skippedReads_;
            return;
        }
        if (waitedMs == kPatienceMs && randomDraw() % 20 == 1)
            QRV_WARN("(1/20) audio recording failed :%d, will try another time", waitedMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
}

bool CaptureRounds::readOnce(int waitedMs) {
    // Until sound arrives the period keeps restarting, so the microphone's start-up time is not
    // taken for lost sound.
    if (period_.startMs == 0 || flow_.recordedBytes < kFirstBytes) {
        period_ = {steadyMs()};
        skippedReads_ = 0;
    }

    // Only the last attempt of a round is overdue, since its failure ends the round.
    const auto captured = hooks_.read(waitedMs > kPatienceMs);
    const int64_t nowMs = steadyMs();
    if (captured && captured->block.size > 0) {
        flow_.recordedBytes += captured->block.size;
        // The block must be counted before the gap is measured, or its own samples would seem to
        // be missing.
        period_.samples += captured->block.samples();
        lastPts_ = captured->pts;
        fillGapBefore(*captured, nowMs);
        hooks_.deliver(captured->block);
    }
    endPeriodIfDue(nowMs);
    return captured.has_value();
}

void CaptureRounds::fillGapBefore(const CapturedAudio& captured, int64_t nowMs) {
    // At 48000 Hz, 100 ms into the period, 4800 samples are expected; with 3840 counted, 960 are
    // missing, which is 20 ms.
    const auto expected = static_cast<int>((nowMs - period_.startMs) * rate_ / 1000);
    const CaptureShortfall shortfall{rate_, captured.gapUs, expected - period_.samples - period_.fakeSamples,
                                     flow_.playbackLead(), skippedReads_};
    const int lengthMs = fillerLengthMs(shortfall);
    if (lengthMs == 0) return;

    PcmBlock filler = makeFiller(lengthMs, rate_, captured.block);
    QRV_WARN("Return fake input audio sample size:%d(%dms). %s", filler.size, lengthMs, shortfall.text().c_str());
    skippedReads_ = std::max(skippedReads_ - 1, 0);
    // Filler counts as recorded sound in both balances, otherwise the next round would fill the
    // same gap again.
    flow_.recordedBytes += filler.size;
    period_.fakeSamples += filler.samples();
    hooks_.deliver(std::move(filler));
}

void CaptureRounds::endPeriodIfDue(int64_t nowMs) {
    const int64_t elapsedMs = nowMs - period_.startMs;
    if (elapsedMs < kPeriodMs) return;
    QRV_TRACE("period start time: %lld, time_diff:%lld. total sample:%d (fake:%d). Standard:%lld,%d. Frame time:%lld",
              lld(period_.startMs), lld(elapsedMs), period_.samples + period_.fakeSamples, period_.fakeSamples,
              lld(kPeriodMs), static_cast<int>(rate_ * kPeriodMs / 1000), lld(lastPts_));
    // Any shortfall still open by the clock is forgotten here, but the skipped reads are kept.
    period_ = {nowMs};
}
