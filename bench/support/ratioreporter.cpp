/*
 * Before the usual console output, keeps one real time per benchmark name, taken from plain
 * iteration runs or from the median aggregate, and skips runs with errors. time() and printRatio()
 * only look these up, so they have data only after RunSpecifiedBenchmarks has passed the runs
 * through ReportRuns.
 */
#include "bench/support/ratioreporter.h"

#include <cstdio>

namespace benchsupport {

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        // With repetitions and aggregates only, the median is the run that arrives. Without
        // repetitions, each iteration run is kept, and a later run overwrites an earlier one under
        // the same name.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median)
            continue;
        const Time time{run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
        m_times[run.run_name.function_name] = time;
        // A benchmark run with arguments is also kept under "name/arguments".
        if (!run.run_name.args.empty())
            m_times[run.run_name.function_name + "/" + run.run_name.args] = time;
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::time(const std::string& name) const
{
    const auto it = m_times.find(name);
    // -1 marks a name that was never reported.
    return it == m_times.end() ? -1 : it->second.value;
}

void RatioReporter::printRatio(const char* what, const std::string& measured, const std::string& baseline,
                               double target) const
{
    const auto m = m_times.find(measured);
    const auto b = m_times.find(baseline);
    // Nothing is printed when either time is missing or the baseline is not positive, so the
    // division below never divides by zero.
    if (m == m_times.end() || b == m_times.end() || b->second.value <= 0)
        return;
    const double ratio = m->second.value / b->second.value;
    std::printf("  %-45s %10.2f %s / %10.2f %s = %5.2fx (target <= %.1fx) %s\n", what, m->second.value,
                m->second.unit, b->second.value, b->second.unit, ratio, target,
                ratio <= target ? "ok" : "MISSED");
}

} // namespace benchsupport
