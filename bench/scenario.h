#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

/// The bound that a figure should keep. One without a bound is only for information.
struct Reach {
    std::optional<double> least;
    std::optional<double> most;

    bool isBounded() const { return least || most; }
    /// A figure that is not a number, since what it times never happened, holds no bound.
    bool holds(double value) const { return (!least || value >= *least) && (!most || value <= *most); }
};

constexpr Reach atMost(double bound) {
    return {.most = bound};
}

constexpr Reach atLeast(double bound) {
    return {.least = bound};
}

struct Figure {
    std::string what;
    double value;
    std::string unit;
    Reach reach;
};

using Figures = std::vector<Figure>;

/// In the order in which they are run and printed.
enum class Table { CleanLink, BadLink, Parts };

/// One set-up and what is measured on it. Define one at namespace scope to add it.
struct Scenario {
    enum Runs { Always, OnRequest };

    Scenario(std::string name, Table table, Figures (*measure)(), Runs runs = Always);
    static std::vector<Scenario>& all();

    std::string name;
    Table table;
    Figures (*measure)();  ///< Throws when it cannot.
    Runs runs;
};

}  // namespace bench
