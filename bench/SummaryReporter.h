#pragma once
// Collects the throughput (and any other counter) of every iteration run of a
// benchmark program, by benchmark name, so that its summary can print the
// median of alternating rounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace OvixBench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            for (const auto& [counter, value] : run.counters) {
                values[run.run_name.function_name][counter].push_back(value.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of the counter over the rounds of the benchmark; 0 when none.
    double median(const std::string& name, const std::string& counter = "bytes_per_second") const {
        auto byName = values.find(name);
        if (byName == values.end()) return 0;
        auto it = byName->second.find(counter);
        if (it == byName->second.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // benchmark name -> counter name -> one value per round.
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
};

}  // namespace OvixBench
