#include "window/form/map_follow.h"

#include <QItemSelectionModel>

namespace sectorsmith {

void ShowMapRow(QTreeView& view, const SectorMapModel& map, int mapRow, bool mark) {
  if (mapRow < 1 || mapRow > map.rowCount()) return;
  const QModelIndex cell = map.Cell(mapRow, MapColumn::Position);
  // The view moves no further than it must: a row on screen leaves it still.
  view.scrollTo(cell, QAbstractItemView::EnsureVisible);
  if (!mark) return;
  view.selectionModel()->setCurrentIndex(
      cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::optional<int> FirstPlacedRow(const Layout& layout) {
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const FileEntry& entry = layout.Entry(slot);
    if (entry.InUse && entry.SectorCount > 0) return RowOfAddress(layout.Format(), entry.Start());
  }
  return std::nullopt;
}

}  // namespace sectorsmith
