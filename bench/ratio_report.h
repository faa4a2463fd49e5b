#pragma once

// Comparisons of our job with its floor, and the benchmark executables'
// shared main, which runs them all and then prints one line for each:
//
//   ratio <name>: <ours> vs <floor> = <x>
//
// A shared machine speeds up and slows down by a fifth from one second to
// the next. Timing the two sides in separate benchmarks lets such a change
// fall on one side only; so each comparison times both sides in turns, one
// call each per iteration, and the ratio comes from the same stretch of
// time. With repetitions, each figure is the median over them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

namespace sectorsmith {

int RunBenchmarksWithRatios(int argc, char** argv);

namespace bench_detail {

// Runs `side` and returns how long it took, in seconds. What it returns
// (a window to close, a layout to clear) is dropped after the clock stops.
template <typename Side>
double TimeOnce(Side& side) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if constexpr (std::is_void_v<std::invoke_result_t<Side&>>) {
    side();
    return std::chrono::duration<double>(Clock::now() - start).count();
  } else {
    [[maybe_unused]] auto leftover = side();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
}

}  // namespace bench_detail

// Times `ours` and `floor`, one call each per iteration, the one to go
// first alternating, and records the seconds each took per iteration
// ("ours", "floor") and their ratio ("ratio") for the report.
template <typename Ours, typename Floor>
void Compare(benchmark::State& state, Ours ours, Floor floor) {
  double oursSeconds = 0, floorSeconds = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      oursSeconds += bench_detail::TimeOnce(ours);
      floorSeconds += bench_detail::TimeOnce(floor);
    } else {
      floorSeconds += bench_detail::TimeOnce(floor);
      oursSeconds += bench_detail::TimeOnce(ours);
    }
    oursFirst = !oursFirst;
  }
  state.counters["ours"] = benchmark::Counter(oursSeconds, benchmark::Counter::kAvgIterations);
  state.counters["floor"] = benchmark::Counter(floorSeconds, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = floorSeconds > 0 ? oursSeconds / floorSeconds : 0;
}

}  // namespace sectorsmith
