#pragma once

#include "callquality/indicators.h"

#include <cstdint>

/// The stutters ("caton") of one user's audio or video, and how long it played. Times are in milliseconds.
///
/// Audio stutters arrive in pieces of a packet's length; the pieces between two `endAudioRun`s are one run.
struct QRVCatonParam {
    /// False when the piece was ignored: a `weak` one, in a run that has fewer than two.
    bool addAudioPiece(int64_t duration, bool weak, int64_t now);
    /// `level` is how loud the user is at this moment.
    void endAudioRun(int32_t level, int64_t now);
    void addVideoStutter(int64_t duration, int64_t now);

    /// Adds the open session to `session_total_time`. False when none was open.
    bool closeSession(int64_t endTime);

    /// The pieces of the current run.
    int32_t caton_number = 0;
    /// The level at the end of the previous run. A gap after silence is not heard, so at 0 the run does not count.
    int32_t run_end_level = 0;
    int64_t run_duration = 0;
    int64_t caton_total_duration = 0;
    /// 0 while no session is open.
    int64_t session_start_time = 0;
    int64_t session_total_time = 0;
    /// False while the user is out of the call.
    bool valid = true;
    /// What the next interval is measured from; 0 for nothing.
    int64_t last_caton_time = 0;
    quality::Samples audio_caton_durations;
    quality::Samples video_caton_durations;
    quality::Samples audio_caton_intervals;
    quality::Samples video_caton_intervals;
};
