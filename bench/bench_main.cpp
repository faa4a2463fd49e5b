// Runs every benchmark, then prints one line per pair "<name>/ours" and
// "<name>/floor": the ratio of their real times.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      units_[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
    }
  }

  void PrintRatios() const {
    for (const auto& [name, ours] : times_) {
      const std::string suffix = "/ours";
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::string base = name.substr(0, name.size() - suffix.size());
      const auto floor = times_.find(base + "/floor");
      if (floor == times_.end()) continue;
      std::printf("ratio %s: %.1f %s vs %.1f %s = %.2f\n", base.c_str(), ours,
                  units_.at(name).c_str(), floor->second, units_.at(floor->first).c_str(),
                  ours / floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::string> units_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatios();
  return 0;
}
