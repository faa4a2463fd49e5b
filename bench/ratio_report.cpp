#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sectorsmith {
namespace {

// "18.6 ms": seconds in the unit that reads best.
std::string Duration(double seconds) {
  const char* unit = "s";
  double value = seconds;
  if (seconds < 1e-6) {
    value = seconds * 1e9, unit = "ns";
  } else if (seconds < 1e-3) {
    value = seconds * 1e6, unit = "us";
  } else if (seconds < 1) {
    value = seconds * 1e3, unit = "ms";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", value, unit);
  return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads as plain text.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.counters.count("ratio") == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      // By the name alone: a case that fixes its own repetitions carries them in str().
      Comparison& comparison = comparisons_[run.run_name.function_name];
      if (comparison.FromMedian && !median) continue;
      comparison = {run.counters.at("ours").value, run.counters.at("floor").value,
                    run.counters.at("ratio").value, median};
    }
  }

  void PrintRatios() const {
    for (const auto& [name, comparison] : comparisons_) {
      // Two decimals, unless that would read 0.00: a tiny ratio keeps two digits.
      std::printf(
          comparison.Ratio < 0.1 ? "ratio %s: %s vs %s = %.2g\n" : "ratio %s: %s vs %s = %.2f\n",
          name.c_str(), Duration(comparison.Ours).c_str(), Duration(comparison.Floor).c_str(),
          comparison.Ratio);
    }
    std::fflush(stdout);
  }

 private:
  struct Comparison {
    double Ours = 0, Floor = 0, Ratio = 0;
    bool FromMedian = false;
  };
  std::map<std::string, Comparison> comparisons_;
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
