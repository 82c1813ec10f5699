#include "callquality/qrvcatonparam.h"

namespace {

/// One concealed packet goes unnoticed; from this many on, a run is a stutter.
constexpr int32_t kPiecesOfAStutter = 2;
/// Only longer runs are listed among the durations.
constexpr int64_t kShortRunMs = 100;

void addMs(quality::Samples& samples, int64_t ms) {
    quality::addSample(samples, static_cast<double>(ms));
}

}  // namespace

bool QRVCatonParam::addAudioPiece(int64_t duration, bool weak, int64_t now) {
    if (weak && caton_number < kPiecesOfAStutter) return false;
    if (caton_number == kPiecesOfAStutter && last_caton_time > 0) addMs(audio_caton_intervals, now - last_caton_time);
    ++caton_number;
    if (run_end_level <= 0) return true;

    run_duration += duration;
    // The piece that makes the run a stutter brings in the time before it as well.
    if (caton_number == kPiecesOfAStutter) caton_total_duration += run_duration;
    if (caton_number > kPiecesOfAStutter) caton_total_duration += duration;
    return true;
}

void QRVCatonParam::endAudioRun(int32_t level, int64_t now) {
    if (run_duration > kShortRunMs) {
        addMs(audio_caton_durations, run_duration);
        // The mark never moves: every audio interval is measured from the end of the first long run.
        if (last_caton_time == 0) last_caton_time = now;
    }
    run_end_level = level;
    run_duration = 0;
    caton_number = 0;
}

void QRVCatonParam::addVideoStutter(int64_t duration, int64_t now) {
    addMs(video_caton_durations, duration);
    caton_total_duration += duration;

    // Stutters pair up: the intervals lie between the first and the second, the third and the fourth, and so on.
    if (last_caton_time == 0) {
        last_caton_time = now;
    } else {
        addMs(video_caton_intervals, now - last_caton_time);
        last_caton_time = 0;
    }
}

bool QRVCatonParam::closeSession(int64_t endTime) {
    if (session_start_time <= 0) return false;
    session_total_time += endTime - session_start_time;
    session_start_time = 0;
    return true;
}
