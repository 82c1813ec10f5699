#pragma once

#include <cstdint>

/// How many parties a call is made for.
enum class QRVCallMode : int32_t {
    OneToOne = 1,
    Multiparty = 2,
};

/// The trade between delay and smoothness. It sets the frame length with which audio sessions begin, and the
/// jitter-buffer profile of each sender who is first heard afterwards.
enum class QRVCallAudioPreferredMode : int32_t {
    Balanced = 1,  ///< 10 ms frames.
    LowDelay = 2,  ///< 5 ms frames and the shortest jitter buffer.
    Smooth = 3,    ///< 20 ms frames and the longest jitter buffer.
};

/// What is done to the microphone's audio before it is sent.
struct LMDefAudioFilterConfig {
    uint8_t aecOn = 1;         ///< Cancels the echo of what the speaker plays.
    uint8_t agcOn = 0;         ///< Automatic gain control.
    float fixGain = 0;         ///< A fixed gain in dB.
    int32_t denoiseLevel = 3;  ///< 1 to 3 suppress noise ever more strongly; 0 bypasses the suppressor, -1 removes it.
};
