// A benchmark program's main: runs the benchmarks, shows them as usual, then
// prints each figure as a ratio to its floor.
//
// A figure named "X" is paired with the floor named "X.floor", measured in the
// same run. With repetitions the median of each is taken, otherwise the single
// measurement. Each pair gives one line:
//   ratio <TAB> X <TAB> figure/floor <TAB> figure ns <TAB> floor ns
// A figure whose floor is missing (filtered out, or failed) gives no line.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace frustum_sync::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            const double ns = run.GetAdjustedRealTime() * nanoseconds_per_unit(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = ns;
            } else {
                singles_[name].push_back(ns);
            }
        }
    }

    // Prints the ratio lines once every benchmark has run.
    void print_ratios() const {
        std::set<std::string> names;
        for (const auto& entry : medians_)
            names.insert(entry.first);
        for (const auto& entry : singles_)
            names.insert(entry.first);
        const std::string suffix = ".floor";
        std::fflush(stdout);
        for (const std::string& name : names) {
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                continue;
            const double figure = time_of(name);
            const double floor = time_of(name + suffix);
            if (figure <= 0 || floor <= 0) continue;
            std::printf("ratio\t%s\t%.2f\t%.1f\t%.1f\n", name.c_str(), figure / floor, figure,
                        floor);
        }
        std::fflush(stdout);
    }

private:
    static double nanoseconds_per_unit(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }

    // The median over the repetitions, or the one measurement.
    double time_of(const std::string& name) const {
        if (const auto median = medians_.find(name); median != medians_.end())
            return median->second;
        const auto single = singles_.find(name);
        if (single == singles_.end() || single->second.empty()) return 0;
        double sum = 0;
        for (const double ns : single->second)
            sum += ns;
        return sum / static_cast<double>(single->second.size());
    }

    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> singles_;
};

inline int run_with_ratios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}

} // namespace frustum_sync::bench
