#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sectorsmith {
namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads as plain text.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Time& time = times_[run.run_name.str()];
      if (time.FromMedian && !median) continue;
      time = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit), median};
    }
  }

  void PrintRatios() const {
    const std::string suffix = "/ours";
    for (const auto& [name, ours] : times_) {
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::string base = name.substr(0, name.size() - suffix.size());
      const auto floor = times_.find(base + "/floor");
      if (floor == times_.end()) continue;
      std::printf("ratio %s: %.1f %s vs %.1f %s = %.2f\n", base.c_str(), ours.Value,
                  ours.Unit.c_str(), floor->second.Value, floor->second.Unit.c_str(),
                  ours.Value / floor->second.Value);
    }
    std::fflush(stdout);
  }

 private:
  struct Time {
    double Value = 0;
    std::string Unit;
    bool FromMedian = false;
  };
  std::map<std::string, Time> times_;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatios();
  return 0;
}

}  // namespace sectorsmith
