/*
 * Passes each batch of runs on to the console reporter and keeps one time per benchmark for later
 * lookup. With several repetitions that is the library's median aggregate, otherwise the single
 * run. A failed run stores nothing and clears the flag for good.
 */
#include "bench/median_reporter.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace kestrane {

MedianReporter::MedianReporter() : benchmark::ConsoleReporter(OO_None) { SetOutputStream(&std::cerr); }

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            allRan_ = false;
            continue;
        }
        // With one repetition there is no aggregate; the run is its own median.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!median && !(run.run_type == Run::RT_Iteration && run.repetitions <= 1)) continue;
        // The key is the registered name without the suffixes the console shows: "warm/shim", not
        // "warm/shim/manual_time".
        Measured& measured = medians_[run.run_name.function_name];
        measured.nanoseconds = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters) measured.counters[name] = counter.value;
    }
}

const Measured* MedianReporter::Find(const std::string& name) const {
    auto found = medians_.find(name);
    return found == medians_.end() ? nullptr : &found->second;
}

std::string Ratio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

// Both sides are rounded to hundredths, so against 1.1 a ratio of 1.104 passes (110 <= 110) and
// 1.106 does not (111).
bool Within(double ratio, double target) { return std::round(ratio * 100) <= std::round(target * 100); }

}  // namespace kestrane
