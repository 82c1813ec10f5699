#pragma once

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

/// Markdown tables, as in docs/performance.md. The results are in the order of their tables.
std::string toTables(const std::vector<Result>& results);
std::string toJson(const std::vector<Result>& results);

}  // namespace bench
