/*
 * Checks how MapRuns cuts the disk's 2880 rows into runs, in disk order whatever the order of
 * placing. Each case fills a new Layout through AddFile, takes some files off by row, and reads
 * the runs twice, with the free ones and without.
 */
#include "layout/map_runs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "layout/map_notes.h"
#include "model_files.h"

namespace sectorsmith {
void PrintTo(const MapRun& run, std::ostream* os) {
  *os << (run.Free() ? "free" : "slot " + std::to_string(run.Slot)) << " rows " << run.Rows.First
      << "-" << run.Rows.Last;
}

namespace {

TEST(MapRuns, PlacedAndFreeRunsInDiskOrder) {
  struct Placement {
    int Row;  // first row
    size_t Size;
  };
  const struct {
    const char* Name;
    std::vector<Placement> Placed;  // slots 1, 2, ... in this order
    std::vector<int> Removed;       // rows whose file is removed afterwards
    // Slot 0 stands for a free run. A removed slot's number is not given out again here: the file
    // on row 3 stays slot 3.
    std::vector<MapRun> All;        // with the free runs
  } cases[] = {
      {"empty disk", {}, {}, {{0, {1, 2880}}}},
      {"one file at the start", {{1, 513}}, {}, {{1, {1, 2}}, {0, {3, 2880}}}},
      {"placed out of order, touching",
       {{3, 512}, {1, 1024}},
       {},
       {{2, {1, 2}}, {1, {3, 3}}, {0, {4, 2880}}}},
      {"a gap between, and a file on the last row",
       {{10, 100}, {2880, 512}},
       {},
       {{0, {1, 9}}, {1, {10, 10}}, {0, {11, 2879}}, {2, {2880, 2880}}}},
      {"the whole disk", {{1, 2880 * 512}}, {}, {{1, {1, 2880}}}},
      {"a removed file's rows join the free run",
       {{1, 512}, {2, 512}, {3, 512}},
       {2},
       {{1, {1, 1}}, {0, {2, 2}}, {3, {3, 3}}, {0, {4, 2880}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeDir dir;
    Layout layout;
    for (size_t i = 0; i < c.Placed.size(); ++i) {
      const SectorAddress at = AddressOfRow(c.Placed[i].Row);
      const std::string file = dir.Write("f" + std::to_string(i), c.Placed[i].Size);
      ASSERT_TRUE(AddFile(layout, file, "", at.Head, at.Cylinder, at.Sector).Placed());
    }
    for (const int row : c.Removed) layout.RemoveFile(row);
    EXPECT_EQ(MapRuns(layout, true), c.All);
    std::vector<MapRun> placed;
    // The list without free runs is derived from the full one, so a new case needs a single table
    // entry for both calls.
    for (const MapRun& run : c.All) {
      if (!run.Free()) placed.push_back(run);
    }
    EXPECT_EQ(MapRuns(layout, false), placed);
  }
}

}  // namespace
}  // namespace sectorsmith
