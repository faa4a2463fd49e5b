#include "layout/map_runs.h"

namespace sectorsmith {

std::vector<MapRun> MapRuns(const Layout& layout, bool withFree) {
  std::vector<MapRun> runs;
  const int rowCount = layout.RowCount();
  int row = 1;
  while (row <= rowCount) {
    const int slot = layout.OccupantAt(row);
    // A placed run is one slot's rows; a free run lasts until the next placed row.
    RowRange rows = slot != 0 ? layout.RunOf(slot) : RowRange{row, row};
    while (slot == 0 && rows.Last < rowCount && layout.IsFree(rows.Last + 1)) ++rows.Last;
    if (slot != 0 || withFree) runs.push_back({slot, rows});
    row = rows.Last + 1;
  }
  return runs;
}

}  // namespace sectorsmith
