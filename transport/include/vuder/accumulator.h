#pragma once

#include <vuder/export.h>

#include <mutex>
#include <vector>

/// Statistics over a history of values. Thread-safe; adding takes constant time. While it is empty every query but
/// `count` answers -1.
class VUDER_API LMMetrixItemHistoryAccumulator {
public:
    /// `withMedian` keeps the values that `median` needs; `withDeviation` asks for `deviation`, which is 0 otherwise.
    explicit LMMetrixItemHistoryAccumulator(bool withMedian = true, bool withDeviation = false);

    void add(int value) { add_double(value); }
    void add_double(double value);
    void clear();

    int count() const;
    int min() const { return static_cast<int>(min_double()); }
    int max() const { return static_cast<int>(max_double()); }
    double min_double() const;
    double max_double() const;
    double avg() const;
    /// Exact up to 16384 values; beyond that, the median of a uniform sample of that size, so memory stays bounded.
    double median() const;
    /// The population standard deviation.
    double deviation() const;

private:
    const bool withMedian_;
    const bool withDeviation_;
    mutable std::mutex mutex_;
    int count_ = 0;
    double min_ = 0;
    double max_ = 0;
    double sum_ = 0;
    double sumOfSquares_ = 0;
    std::vector<double> sample_;
};
