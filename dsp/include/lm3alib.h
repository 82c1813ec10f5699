#pragma once

#include <cstdint>

/// Echo cancellation and gain for 16-bit audio in blocks of 10 ms. One thread at a time uses a state.
/// The functions that return a number give 0 on success and -1 otherwise, also for a null state.
extern "C" {

struct LM3AState;

enum { LM3A_AGC_OFF = 0, LM3A_AGC_ON = 2 };

/// Null unless `channels` is 1 and the rate lies between 8000 and 192000 Hz. `reserved` is 0.
LM3AState* webrtc_aec_state_init(int sampleRate, int channels, int gainControl, int reserved);

/// Writes `nearEnd`, the microphone's block, to `output` without the echo of `farEnd`, which is what was handed to the
/// speaker meanwhile. The canceller finds the delay between the two by itself, and finds it again when it changes.
int webrtc_aec_cancel(LM3AState* state, const int16_t* nearEnd, const int16_t* farEnd, int16_t* output);

/// Amplifies the output by so many dB, with or without automatic gain control. Samples saturate.
int webrtc_aec_state_fixed_gain(LM3AState* state, float gainDb);

void webrtc_aec_state_destroy(LM3AState* state);
}
