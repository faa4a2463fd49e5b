#pragma once

// The sector map read as runs: each placed file's rows and, between them,
// the free stretches, in disk order. What a listing of the map prints.

#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

struct MapRun {
  int Slot = 0;  // the occupying slot; 0 for a free run
  RowRange Rows;

  bool Free() const { return Slot == 0; }
  friend bool operator==(const MapRun&, const MapRun&) = default;
};

// Every run of the map from row 1 to its last, in row order: the placed
// runs, and the free ones too when `withFree`. Runs of two files that touch
// stay apart; free rows between them make one free run. Files with no
// sectors have no run.
std::vector<MapRun> MapRuns(const Layout& layout, bool withFree);

}  // namespace sectorsmith
