#pragma once

// What the encoder and the decoder both make of their cost statistics.

#include <ravor/callquality/qrvpublicindicator.h>
#include <vuder/clock.h>

#include <string>

#include "utils/lmcodeccosttimemetrix.h"

/// Times the consecutive stages of one picture, in milliseconds.
class StageClock {
public:
    /// The time since the previous lap.
    int lap() {
        const int64_t previous = mark_;
        mark_ = currentTimeMs();
        return static_cast<int>(mark_ - previous);
    }
    /// The time from the start to the latest lap.
    int total() const { return static_cast<int>(mark_ - start_); }

private:
    const int64_t start_ = currentTimeMs();
    int64_t mark_ = start_;
};

/// The current interval of a stage as its label, maximum and median: "recv: 3, 1.0; ".
std::string intervalCosts(const char* label, const CostTimeMetrix& stage);
/// The same for the total stage, with its average too.
std::string intervalTotalCosts(const LMCodecCostTimeMetrix& metrix);
/// Nothing for a stage that got no cost in the interval.
std::string intervalCostsIfActive(const char* label, const CostTimeMetrix& stage);

/// The whole history of a stage as its name, minimum, maximum, average and median: " recv: 0,3,1.2,1.0;".
std::string historyCosts(const char* name, const CostTimeMetrix& stage);

/// The history of the conversions or, when there were none, of the copies.
QRVPublicIndicator pictureTransferCosts(const LMCodecCostTimeMetrix& metrix);
