#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "files/io/inputs.h"
#include "bench_files.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "ratio_report.h"

namespace sectorsmith {
namespace {

// The map as texts, as a table of strings would hold it: what building it
// costs at the least.
void MapFloor() {
  std::vector<std::array<std::string, 6>> rows;
  rows.reserve(kSectorsOnDisk);
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    rows.push_back(
        {std::to_string(row), OffsetText((row - 1) * kBytesPerSector, ","), {}, {}, {}, {}});
  }
  rows[0][1] = "0";
  benchmark::DoNotOptimize(rows.data());
}

void Map(benchmark::State& state) {
  Layout layout;
  Compare(
      state,
      [&] {
        layout.Reset();
        benchmark::DoNotOptimize(&layout);
      },
      MapFloor);
}

// Clears a layout once the clock has stopped.
struct ResetAfterwards {
  Layout& Placed;
  ~ResetAfterwards() { Placed.Reset(); }
};

void Place(benchmark::State& state) {
  const BenchFiles& files = OneSectorFiles(kSectorsOnDisk);
  // The addresses are the user's choice, not part of placing.
  std::vector<SectorAddress> starts;
  for (int i = 0; i < kSectorsOnDisk; ++i) {
    int32_t total = i * kBytesPerSector, head = 0, cylinder = 0, sector = 0;
    TotalToParts(total, head, cylinder, sector);
    starts.push_back({head, cylinder, sector});
  }
  Layout layout;
  const auto ours = [&] {
    for (int i = 0; i < kSectorsOnDisk; ++i) {
      const SectorAddress& at = starts[static_cast<size_t>(i)];
      const PlaceResult result =
          AddFile(layout, files.Paths[static_cast<size_t>(i)], "", at.Head, at.Cylinder, at.Sector);
      if (!result.Placed()) state.SkipWithError("placement refused");
    }
    return ResetAfterwards{layout};
  };
  const auto floor = [&] {
    for (const std::string& path : files.Paths) {
      struct stat info {};
      benchmark::DoNotOptimize(::stat(path.c_str(), &info));
    }
  };
  Compare(state, ours, floor);
}

BENCHMARK(Map)->Name("map");
BENCHMARK(Place)->Name("place")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sectorsmith
