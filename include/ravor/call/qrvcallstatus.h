#pragma once

#include <ravor/export.h>

#include <cstdint>

/// The network and audio statistics of a connected call, sampled once a second. A sample is shared by all delegates
/// and never changes.
struct RAVOR_API QRVCallStatus {
    /// The values of `networkReachable`.
    enum Reachability : int32_t {
        NothingReceived = -2,  ///< Nothing has arrived for over three seconds.
        ReceiveWarning = -1,   ///< Nothing has arrived for a shorter while.
        Unreachable = 0,
        Reachable = 1,
    };

    /// A score for a signal-strength indicator, from 0 (no usable network) to 100. Any thread may ask.
    int32_t getNetworkQuality() const;

    int32_t trafficIn;         ///< What arrived in the last second, in kbit/s.
    int32_t trafficOut;        ///< What was sent in the last second, in kbit/s.
    int32_t bandwidthDown;     ///< The estimated capacity of the downlink, in kbit/s.
    int32_t bandwidthUp;       ///< The estimated capacity of the uplink, in kbit/s.
    int32_t avgRTT;            ///< Milliseconds; 0 until a round trip has been timed.
    int32_t repairRate;        ///< The share of what was sent that repaired losses, in percent.
    int32_t audioQuality;      ///< The sound encoder's step, from 0 to 10.
    int32_t reserved0;         ///< Always 0.
    int32_t reserved1;         ///< Always 1.
    int32_t jitterCount;       ///< The variation of the downlink's delay, in steps of 10 ms.
    int32_t lossRateDown;      ///< Percent.
    int32_t lossRateUp;        ///< Percent.
    int32_t jitterBufferLoss;  ///< Percent of the audio that came too late to be played.
    int32_t networkReachable;  ///< A `Reachability`.
};
