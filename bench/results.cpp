/*
 * Turns the results of the scenarios into Markdown tables for people and into JSON for programs.
 * Both walk the results in the order given and share no state. The tables pass each value through
 * rounding, a description of its reach and a verdict, while the JSON keeps values unrounded and
 * leaves out bounds that are not set. A failed scenario shows its error in both, beside any
 * figures it has.
 */
#include "results.h"

#include <cmath>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace bench {
namespace {

const char* titleOf(Table table) {
    constexpr const char* kTitles[] = {"On a clean loopback link", "On a bad link", "The parts alone"};
    return kTitles[static_cast<int>(table)];
}

std::string amount(double value, const std::string& unit) {
    if (std::isnan(value)) return "not found";
    const double size = std::abs(value);
    // Keeps about three digits: 123.4 becomes 123, 12.34 becomes 12.3 and 1.234 becomes 1.23.
    // Adding 0.0 below turns a negative zero, such as -0.001 rounds to, into a plain 0.
    const double scale = size >= 100 ? 1 : size >= 10 ? 10 : 100;
    std::ostringstream text;
    text << std::round(value * scale) / scale + 0.0 << (unit.empty() ? "" : " ") << unit;
    return text.str();
}

std::string reachOf(const Figure& figure) {
    const auto [least, most] = figure.reach;
    if (least && most) return amount(*least, "") + " to " + amount(*most, figure.unit);
    if (least) return "at least " + amount(*least, figure.unit);
    if (most) return *most == 0 ? "none" : "at most " + amount(*most, figure.unit);
    return "";
}

const char* verdictOf(const Figure& figure) {
    if (!figure.reach.isBounded()) return "";
    return figure.reach.holds(figure.value) ? "holds" : "**missed**";
}

}  // namespace

std::string toTables(const std::vector<Result>& results, CpuReading cpuReading) {
    std::ostringstream text;
    std::optional<Table> table;
    for (const auto& [scenario, figures, error, load] : results) {
        // An empty optional equals no table, so the first result also writes a header. Results of
        // one table must stand together, or its header is repeated.
        if (table != scenario->table) {
            table = scenario->table;
            text << "\n| Scenario | " << titleOf(*table) << " | Measured | Reach | |\n|---|---|--:|---|---|\n";
        }
        const std::string name = "`" + scenario->name + "`";
        if (!error.empty()) text << "| " << name << " | " << error << " | | | **failed** |\n";
        for (const Figure& figure : figures) {
            text << "| " << (&figure == &figures.front() ? name : "") << " | " << figure.what << " | "
                 << amount(figure.value, figure.unit) << " | " << reachOf(figure) << " | " << verdictOf(figure)
                 << " |\n";
        }
    }

    text << "\nLoad average on " << std::thread::hardware_concurrency() << " cores after each scenario:";
    for (const Result& result : results) text << ' ' << std::fixed << std::setprecision(1) << result.loadAverage;
    if (cpuReading) text << "\nThe parties took the machine for " << *cpuReading << "% busy, whatever its load.";
    return text.str() + "\n";
}

std::string toJson(const std::vector<Result>& results, CpuReading cpuReading) {
    nlohmann::ordered_json all{{"cores", std::thread::hardware_concurrency()}};
    if (cpuReading) all["cpuReading"] = *cpuReading;
    for (const auto& [scenario, figures, error, load] : results) {
        auto& entry = all["scenarios"][scenario->name] = {{"loadAverage", load}};
        if (!error.empty()) entry["error"] = error;
        for (const auto& [what, value, unit, reach] : figures) {
            // `emplace_back` turns the missing entry into an array, so a scenario without figures
            // has no "figures" key. A NaN value is written as null.
            auto& figure = entry["figures"].emplace_back();
            figure = {{"what", what}, {"value", value}, {"unit", unit}};
            if (reach.least) figure["least"] = *reach.least;
            if (reach.most) figure["most"] = *reach.most;
            if (reach.isBounded()) figure["holds"] = reach.holds(value);
        }
    }
    return all.dump(2) + "\n";
}

}  // namespace bench
