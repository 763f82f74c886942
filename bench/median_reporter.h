#pragma once
// Keeps the median of each benchmark's repetitions, so that the programs can
// print ratios between them; the usual console lines go to stderr.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace kestrane {

struct Measured {
    double nanoseconds = 0;  // real time per iteration
    std::map<std::string, double> counters;
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter();
    void ReportRuns(const std::vector<Run>& runs) override;

    // The median of the benchmark registered as `name`; null when it did not
    // run (a --benchmark_filter left it out) or stopped with an error.
    const Measured* Find(const std::string& name) const;

    // False when a benchmark stopped with an error; its message went to stderr.
    bool AllRan() const { return allRan_; }

private:
    std::map<std::string, Measured> medians_;
    bool allRan_ = true;
};

// "1.23x".
std::string Ratio(double ratio);

// Whether `ratio`, as Ratio prints it, is at most `target`.
bool Within(double ratio, double target);

}  // namespace kestrane
