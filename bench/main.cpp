// ravor-bench [--out DIRECTORY] [--cpu-reading PERCENT] [--list] [scenario...]
//
// With --cpu-reading the parties take the machine for so busy, whatever its real load.
// Exits with 1 when a scenario could not be measured. A figure that misses its bound is a result, not a failure.

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include "e2e/harness/party.h"
#include "results.h"
#include "rig/meeting.h"

namespace bench {

Scenario::Scenario(std::string name, Table table, Figures (*measure)(), Runs runs)
    : name(std::move(name)), table(table), measure(measure), runs(runs) {
    all().push_back(*this);
}

std::vector<Scenario>& Scenario::all() {
    static std::vector<Scenario> scenarios;
    return scenarios;
}

namespace {

/// Sends a standard stream of this process and of those that it starts to the end of a file.
class Diversion {
public:
    Diversion(int stream, const std::filesystem::path& file) : stream_(stream) {
        replaceWith(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
    }
    ~Diversion() { replaceWith(original_); }

private:
    void replaceWith(int file) const {
        std::fflush(nullptr);
        dup2(file, stream_);
        close(file);
    }

    const int stream_;
    const int original_ = dup(stream_);
};

Result run(const Scenario& scenario, const std::filesystem::path& log) {
    std::cerr << "Measuring " << scenario.name << "\n";
    // What the server and the SDK print does not belong among the tables.
    const Diversion output(STDOUT_FILENO, log), errors(STDERR_FILENO, log);
    Result result{&scenario};
    try {
        result.figures = scenario.measure();
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    getloadavg(&result.loadAverage, 1);
    return result;
}

void list(std::ostream& out) {
    for (const Scenario& scenario : Scenario::all())
        out << scenario.name << (scenario.runs == Scenario::OnRequest ? " (only when named)\n" : "\n");
}

int runChosen(const std::vector<std::string>& names, const std::filesystem::path& directory) {
    const auto log = directory / "output.log";
    std::filesystem::create_directories(directory);
    std::filesystem::remove(log);
    e2e::Party::program = "ravor-bench-party";
    av_log_set_level(AV_LOG_ERROR);

    std::vector<Result> results;
    for (const Scenario& scenario : Scenario::all()) {
        if (names.empty() ? scenario.runs == Scenario::Always : std::ranges::count(names, scenario.name) > 0)
            results.push_back(run(scenario, log));
    }
    std::cout << toTables(results, Meeting::cpuReading);
    support::writeFile(directory / "results.json", toJson(results, Meeting::cpuReading));
    return std::ranges::all_of(results, &std::string::empty, &Result::error) ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using bench::Scenario;
    std::ranges::stable_sort(Scenario::all(), {}, &Scenario::table);

    std::vector<std::string> names;
    std::string directory = ".";
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--out" && index + 1 < argc) {
            directory = argv[++index];
        } else if (argument == "--cpu-reading" && index + 1 < argc) {
            const std::string percent = argv[++index];
            char* end = nullptr;
            const double reading = std::strtod(percent.c_str(), &end);
            if (percent.empty() || *end != '\0' || !(reading >= 0 && reading <= 100)) {
                std::cerr << "--cpu-reading wants a percentage from 0 to 100, not \"" << percent << "\"\n";
                return 2;
            }
            bench::Meeting::cpuReading = reading;
        } else if (argument == "--list") {
            bench::list(std::cout);
            return 0;
        } else if (std::ranges::count(Scenario::all(), argument, &Scenario::name) > 0) {
            names.push_back(argument);
        } else {
            bench::list(std::cerr << "There is no scenario \"" << argument << "\". These there are:\n");
            return 2;
        }
    }
    return bench::runChosen(names, directory);
}
