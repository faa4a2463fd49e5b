// What one undo step of the window costs: a snapshot of everything the map
// shows, taken as each Add, Remove and Load is pushed, and putting one back.
// For information: each is held against a plain copy of the layout alone,
// what any snapshot of the layout must cost.

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "layout/geometry.h"
#include "ratio_report.h"
#include "window/map/sector_map_model.h"

namespace sectorsmith {
namespace {

// The heap a snapshot of `layout` holds, in bytes: its table, with each
// entry's padded name and path.
double SnapshotBytes(const Layout& layout) {
  double bytes = sizeof(SectorMapModel::MapState);
  bytes += static_cast<double>(layout.Files().capacity() * sizeof(FileEntry));
  for (const FileEntry& entry : layout.Files()) {
    bytes += static_cast<double>(entry.FileName.capacity() + entry.File.capacity() + 2);
  }
  // One shade and one input check for each slot.
  bytes += static_cast<double>(layout.FileCount()) * (sizeof(int8_t) + sizeof(InputCheck));
  return bytes;
}

// A map of 2880 one-sector files, every sector of the disk its own run.
void UndoSnapshot(benchmark::State& state) {
  Layout layout = FullLayout(kSectorsOnDisk);
  SectorMapModel map(layout);
  map.Rebuild([](Layout&) {});
  Compare(
      state, [&] { return map.Snapshot(); }, [&] { return Layout(layout); });
  state.counters["bytes"] = SnapshotBytes(layout);
}

// Putting back a full map over an empty one and the empty one over it, as
// undo and redo of a Load of a full disk do: the rows are compared and the
// views told of those that differ.
void UndoRestore(benchmark::State& state) {
  Layout layout = FullLayout(kSectorsOnDisk);
  SectorMapModel map(layout);
  map.Rebuild([](Layout&) {});
  const SectorMapModel::MapState full = map.Snapshot();
  map.Rebuild([](Layout& each) { each.Reset(); });
  const SectorMapModel::MapState empty = map.Snapshot();
  Layout copy;
  bool mapToFull = true, copyToFull = true;
  Compare(
      state,
      [&] {
        map.Restore(mapToFull ? full : empty);
        mapToFull = !mapToFull;
      },
      [&] {
        copy = copyToFull ? full.Content : empty.Content;
        copyToFull = !copyToFull;
      });
}

BENCHMARK(UndoSnapshot)->Name("undo-snapshot")->Unit(benchmark::kMicrosecond);
BENCHMARK(UndoRestore)->Name("undo-restore")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sectorsmith
