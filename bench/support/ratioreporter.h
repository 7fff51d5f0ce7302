#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// Console output as usual, and the median real time of each benchmark kept, so
// that a program can print each figure as a ratio to its baseline of the same run.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The median real time of a benchmark in its own unit; negative when it did not run.
    // A benchmark with arguments is named "function/arguments" (its last run also
    // answers to the function name alone).
    double time(const std::string& name) const;
    // One line: both times, their ratio and whether it is within the target.
    void printRatio(const char* what, const std::string& measured, const std::string& baseline,
                    double target) const;

private:
    struct Time
    {
        double value;
        const char* unit;
    };
    std::map<std::string, Time> m_times;
};

} // namespace benchsupport
