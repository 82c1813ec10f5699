#pragma once

#include <vuder/accumulator.h>

#include <cstdint>

/// The statistics of one measure. A default record stands for "no data".
struct QRVPublicIndicator {
    /// Marks a sample or a statistic that is not known. It enters no statistic.
    static constexpr double kNoValue = -1;

    /// The statistics of `history`, each divided by `unit` (1024 turns bit/s into kbit/s).
    /// An empty history gives the default record.
    static QRVPublicIndicator of(const LMMetrixItemHistoryAccumulator& history, double unit = 1) {
        if (history.count() == 0) return {};
        return {.median = history.median() / unit,
                .average = history.avg() / unit,
                .min = history.min_double() / unit,
                .max = history.max_double() / unit,
                .count = history.count(),
                .extra = history.deviation() / unit,
                .empty = false};
    }

    double median = kNoValue;
    double average = kNoValue;
    double min = kNoValue;
    double max = kNoValue;
    /// The number of samples. Producers whose count nobody needs leave it 0, and `empty` true.
    int32_t count = 0;
    /// The standard deviation, where it is measured. Never reported.
    double extra = 0;
    bool empty = true;
};
