#pragma once

// The map following the user: the row an address names, or a file just
// placed or loaded, brought into lstFiles' view, so that no change is made
// off screen.

#include <QTreeView>
#include <optional>

#include "layout/layout.h"
#include "window/map/sector_map_model.h"

namespace sectorsmith {

// Scrolls `view` (showing `map`) to map row `mapRow` (from 1). With
// `mark`, the row also becomes the current and only selected one, as a
// click would make it; without, the selection stays as it was. A row off
// the map does nothing.
void ShowMapRow(QTreeView& view, const SectorMapModel& map, int mapRow, bool mark);

// The row the first placed run of `layout` starts at: the run of the
// lowest slot in use that fills any row. Nothing when no run is placed.
std::optional<int> FirstPlacedRow(const Layout& layout);

}  // namespace sectorsmith
