/*
 * Keeps running statistics over a stream of values: the count, sums and extremes are updated as
 * each value is added, and averages and deviation are computed from them on request. Only the
 * median needs the values themselves, which come from a random sample of bounded size. One mutex
 * guards all of it, and a result with no value to rest on is -1.
 */
#include <vuder/accumulator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kNoValue = -1;
constexpr size_t kSampleSize = 16384;

}  // namespace

LMMetrixItemHistoryAccumulator::LMMetrixItemHistoryAccumulator(bool withMedian, bool withDeviation)
    : withMedian_(withMedian), withDeviation_(withDeviation) {}

void LMMetrixItemHistoryAccumulator::add_double(double value) {
    std::lock_guard lock(mutex_);
    min_ = count_ == 0 ? value : std::min(min_, value);
    max_ = count_ == 0 ? value : std::max(max_, value);
    sum_ += value;
    sumOfSquares_ += value * value;
    ++count_;
    if (!withMedian_) return;

    // Reservoir sampling: every value so far is equally likely to be in the sample.
    if (sample_.size() < kSampleSize) {
        sample_.push_back(value);
    } else if (const size_t slot = arc4random_uniform(count_); slot < kSampleSize) {
        // `count_` already includes this value, so it enters the sample with a chance of 16384 /
        // `count_`, which is one half for the 32768th.
        sample_[slot] = value;
    }
}

void LMMetrixItemHistoryAccumulator::clear() {
    std::lock_guard lock(mutex_);
    // `min_` and `max_` may keep old values, because the first value added at count 0 overwrites
    // both.
    count_ = 0;
    sum_ = sumOfSquares_ = 0;
    sample_.clear();
}

int LMMetrixItemHistoryAccumulator::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

double LMMetrixItemHistoryAccumulator::min_double() const {
    std::lock_guard lock(mutex_);
    return count_ == 0 ? kNoValue : min_;
}

double LMMetrixItemHistoryAccumulator::max_double() const {
    std::lock_guard lock(mutex_);
    return count_ == 0 ? kNoValue : max_;
}

double LMMetrixItemHistoryAccumulator::avg() const {
    std::lock_guard lock(mutex_);
    return count_ == 0 ? kNoValue : sum_ / count_;
}

double LMMetrixItemHistoryAccumulator::median() const {
    std::unique_lock lock(mutex_);
    auto values = sample_;
    lock.unlock();
    if (values.empty()) return kNoValue;

    const auto middle = values.begin() + std::ssize(values) / 2;
    std::nth_element(values.begin(), middle, values.end());
    // For 1, 2, 3, 4 `middle` points at 3 and the largest value before it is 2, which gives 2.5.
    return values.size() % 2 == 1 ? *middle : (*middle + *std::max_element(values.begin(), middle)) / 2;
}

double LMMetrixItemHistoryAccumulator::deviation() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return kNoValue;
    const double mean = sum_ / count_;
    return withDeviation_ ? std::sqrt(std::max(0.0, sumOfSquares_ / count_ - mean * mean)) : 0;
}
