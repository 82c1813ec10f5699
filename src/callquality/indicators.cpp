/*
 * Condenses samples into indicators, and the indicators of single users into a spread over all
 * users. `UserSpread` takes one indicator per user and is read out at the end through
 * `fillIndicator`, which also applies the median fallback.
 */
#include "callquality/indicators.h"

#include <cmath>

namespace quality {
namespace {

constexpr double kZeroTolerance = 1e-16;

void updateMaxSize(std::optional<PictureSize>& largest, PictureSize size) {
    if (!largest || largest->area() < size.area()) largest = size;
}

void updateMinSize(std::optional<PictureSize>& smallest, PictureSize size) {
    if (!smallest || smallest->area() > size.area()) smallest = size;
}

}  // namespace

void addSample(Samples& samples, double value) {
    if (value != QRVPublicIndicator::kNoValue) samples.add_double(value);
}

double reportedMedian(const QRVPublicIndicator& indicator) {
    // A median of 0 with an average of 0.4 gives 0.4; a median of 2 stays 2.
    return std::abs(indicator.median) < kZeroTolerance ? indicator.average : indicator.median;
}

void fillIndicator(QRVPublicIndicator& target, const Samples& samples) {
    target = QRVPublicIndicator::of(samples);
    target.median = reportedMedian(target);
}

void UserSpread::addUserSpread(const QRVPublicIndicator& user) {
    // The four values are filtered one by one, so a missing one leaves the others in. Users with
    // maxima 10 and 30 give a `max.average` of 20.
    addSample(medians_, reportedMedian(user));
    addSample(averages_, user.average);
    addSample(minima_, user.min);
    addSample(maxima_, user.max);
}

void UserSpread::fillUserSpreadIndicators(QRVSpreadIndicators& target) const {
    fillIndicator(target.median, medians_);
    fillIndicator(target.average, averages_);
    fillIndicator(target.min, minima_);
    fillIndicator(target.max, maxima_);
}

void SizeRange::add(PictureSize size) {
    updateMaxSize(size_max, size);
    updateMinSize(size_min, size);
}

std::string sizeText(const std::optional<PictureSize>& size) {
    return size ? std::to_string(size->width) + "*" + std::to_string(size->height) : std::string();
}

}  // namespace quality
