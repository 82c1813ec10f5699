#pragma once

#include <ravor/callquality/qrvpublicindicator.h>
#include <vuder/accumulator.h>

#include <cstdint>
#include <optional>
#include <string>

/// How one measure spreads over the users of a call. Each member holds the statistics, over the users, of that
/// statistic of each user: `max.average` is the average of the users' maxima.
struct QRVSpreadIndicators {
    QRVPublicIndicator median;
    QRVPublicIndicator average;
    QRVPublicIndicator min;
    QRVPublicIndicator max;
};

namespace quality {

/// The samples of one measure. Its memory is bounded, however long the call lasts.
using Samples = LMMetrixItemHistoryAccumulator;

/// Adds `value` unless it is `QRVPublicIndicator::kNoValue`.
void addSample(Samples& samples, double value);

/// The median, or the average where the median is 0: of a rare event such as loss, a zero median would say nothing.
double reportedMedian(const QRVPublicIndicator& indicator);

/// The statistics of `samples`, with the `reportedMedian`.
void fillIndicator(QRVPublicIndicator& target, const Samples& samples);

/// Gathers a spread, user by user.
class UserSpread {
public:
    /// A user without data adds nothing.
    void addUserSpread(const QRVPublicIndicator& user);
    void fillUserSpreadIndicators(QRVSpreadIndicators& target) const;

private:
    Samples medians_, averages_, minima_, maxima_;
};

struct PictureSize {
    int width = 0;
    int height = 0;

    int64_t area() const { return int64_t{width} * height; }
};

/// The largest and the smallest picture of a stream, by area. Of two with the same area, the first stays.
struct SizeRange {
    void add(PictureSize size);

    std::optional<PictureSize> size_max;
    std::optional<PictureSize> size_min;
};

/// Such as "1280*720"; empty for no size.
std::string sizeText(const std::optional<PictureSize>& size);

}  // namespace quality
