// The ratio reporter: collects the time per iteration of every repetition and
// prints median ratios once all benchmarks have run.
#include "bench/ratios.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Splits "job/peer" at its last slash.
std::pair<std::string, std::string> splitname(const std::string &name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {name, ""};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

}  // namespace

void ratioreporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
        if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
}

void ratioreporter::Finalize() {
    ConsoleReporter::Finalize();
    std::set<std::string> jobs;
    for (const auto &[name, values] : times) jobs.insert(splitname(name).first);
    std::printf("\nMedian time of %s over the peer's, same run (below 1 means %s is faster):\n", subject.c_str(),
                subject.c_str());
    for (const std::string &job : jobs) {
        const auto mine = times.find(job + "/" + subject);
        if (mine == times.end()) continue;
        for (const auto &[name, values] : times) {
            const auto [peerjob, peer] = splitname(name);
            if (peerjob != job || peer == subject) continue;
            std::printf("  %-28s %s / %-16s %6.3f\n", job.c_str(), subject.c_str(), peer.c_str(),
                        median(mine->second) / median(values));
        }
    }
}
