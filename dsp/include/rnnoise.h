#pragma once

/// Noise suppression for frames of 480 samples at 48000 Hz, as floats in the range of 16-bit audio.
///
/// The functions have the shape of RNNoise's, so that it can be linked in their place where it is available. What
/// stands behind them here is a classic spectral suppressor, not the neural model: it removes steady noise, but not
/// keyboards or other voices. One thread at a time uses a state.
extern "C" {

struct DenoiseState;
/// There are no models: pass null.
struct RNNModel;

/// The smallest factor by which noise is multiplied, above 0.000001 and at most 1.
enum { RNNOISE_PARAM_MAX_ATTENUATION = 1 };

DenoiseState* rnnoise_create(RNNModel* model);
/// Forgets what the state has learnt. Returns 0.
int rnnoise_init(DenoiseState* state, RNNModel* model);
/// An unknown parameter or a value out of its range is ignored.
void rnnoise_set_param(DenoiseState* state, int parameter, float value);
/// Returns the probability that the frame holds a voice. `out`, which may be `in`, lags by one frame.
float rnnoise_process_frame(DenoiseState* state, float* out, const float* in);
void rnnoise_destroy(DenoiseState* state);
}
