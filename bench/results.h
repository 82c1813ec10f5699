#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario.h"

namespace bench {

struct Result {
    const Scenario* scenario;
    Figures figures;
    std::string error;   ///< Why there are no figures.
    double loadAverage;  ///< Over the last minute, as the scenario ended.
};

/// What the parties read as the machine's load, when it was not the real one.
using CpuReading = std::optional<double>;

/// Markdown tables, as in docs/performance.md. The results are in the order of their tables.
std::string toTables(const std::vector<Result>& results, CpuReading cpuReading);
std::string toJson(const std::vector<Result>& results, CpuReading cpuReading);

}  // namespace bench
