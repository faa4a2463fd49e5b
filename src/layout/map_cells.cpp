/*
 * Turns one row and column of a layout into the text shown there. Position and offset follow from
 * the row number alone, so free rows have them too; the name and address cells need an entry.
 */
#include "layout/map_cells.h"

#include <string>

#include "layout/disk_format.h"

namespace sectorsmith {

std::string CellText(const Layout& layout, int row, MapColumn column,
                     std::string_view groupSeparator) {
  if (row < 1 || row > layout.RowCount()) return {};
  const FileEntry* entry = layout.EntryAt(row);
  switch (column) {
    case MapColumn::Position:
      return std::to_string(row);
    case MapColumn::Offset:
      // The number pattern shows zero as empty text; the first row says "0".
      return row == 1 ? "0" : OffsetText(OffsetOfRow(layout.Format(), row), groupSeparator);
    case MapColumn::Filename:
      return entry ? entry->DisplayName() : std::string();
    case MapColumn::H:
    case MapColumn::C:
    case MapColumn::S:
      break;
    case MapColumn::Count:
      return {};
  }
  if (!entry) return {};
  // The range check at the top must come first: the address is dereferenced here without a test of
  // its own.
  const SectorAddress at = *AddressOfRow(layout.Format(), row);
  const int32_t value = column == MapColumn::H   ? at.Head
                        : column == MapColumn::C ? at.Cylinder
                                                 : at.Sector;
  return std::to_string(value);
}

}  // namespace sectorsmith
