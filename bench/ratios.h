// A console reporter for Google Benchmark that, after the usual table, prints
// the ratio of each measured job's median time, and of its fastest time, to
// the same job done by a peer, so that every comparison comes from one run of
// one program.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Benchmarks are named "job/peer" (for instance "searchhit/1M/lexpool"); the
// reporter divides the time of "job/subject" by that of "job/peer" for each
// peer it saw.
struct ratioreporter : benchmark::ConsoleReporter {
    explicit ratioreporter(OutputOptions options) : ConsoleReporter(options) {}
    std::string subject;
    std::map<std::string, std::vector<double>> times;  // full name -> times per iteration

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;
};

// Runs the registered benchmarks with the command line's options, reporting
// the ratios of subject to its peers. Returns false for an option it does not
// know (after saying so).
bool runwithratios(int *argc, char **argv, const char *subject);
