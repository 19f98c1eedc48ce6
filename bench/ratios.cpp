// The ratio reporter: collects the time per iteration of every repetition and
// prints the ratios of the medians and of the fastest repetitions once all
// benchmarks have run.
#include "bench/ratios.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double fastest(const std::vector<double> &values) {
    return *std::min_element(values.begin(), values.end());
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
    // Beside the medians, the fastest repetitions: on a machine whose memory
    // makes the same job's time jump between runs, the best of several runs
    // is the steadier figure.
    std::printf("\nTime of %s over the peer's, same run (below 1 means %s is faster):\n", subject.c_str(),
                subject.c_str());
    std::printf("  %-28s %-29s %6s %8s\n", "job", "", "median", "fastest");
    for (const std::string &job : jobs) {
        const auto mine = times.find(job + "/" + subject);
        if (mine == times.end()) continue;
        for (const auto &[name, values] : times) {
            const auto [peerjob, peer] = splitname(name);
            if (peerjob != job || peer == subject) continue;
            std::printf("  %-28s %s / %-16s %6.3f %8.3f\n", job.c_str(), subject.c_str(), peer.c_str(),
                        median(mine->second) / median(values), fastest(mine->second) / fastest(values));
        }
    }
}

bool runwithratios(int *argc, char **argv, const char *subject) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
    // Colours only on a terminal: the reporter is the program's own, which
    // the library's --benchmark_color does not reach.
    ratioreporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    reporter.subject = subject;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
