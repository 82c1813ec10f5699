#pragma once

#include <ravor/export.h>

#include <cstdint>

/// The network and audio statistics of a connected call, sampled once a second. A sample is shared by all delegates
/// and never changes. Traffic and bandwidth are in the units of `QRVTransportSession`.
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

    int32_t trafficIn;
    int32_t trafficOut;
    int32_t bandwidthDown;
    int32_t bandwidthUp;
    int32_t avgRTT;  ///< Milliseconds.
    int32_t repairRate;
    int32_t audioQuality;
    int32_t reserved0;  ///< Always 0.
    int32_t reserved1;  ///< Always 1.
    int32_t jitterCount;
    int32_t lossRateDown;      ///< Percent.
    int32_t lossRateUp;        ///< Percent.
    int32_t jitterBufferLoss;  ///< Percent of the audio that came too late to be played.
    int32_t networkReachable;  ///< A `Reachability`.
};
