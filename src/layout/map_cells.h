#pragma once

// The sector map's columns and the text of each of its cells, taken from
// the layout: what the window's map shows in them. Kept apart from Layout,
// which knows nothing of the view's columns.

#include <string>
#include <string_view>

#include "layout/layout.h"

namespace sectorsmith {

enum class MapColumn { Position, Offset, Filename, H, C, S, Count };

// The text of one cell of `layout`'s map, exactly as the map shows it, for
// `row` 1 to layout.RowCount() (empty for any other). The offset cell groups
// its digits with `groupSeparator`.
std::string CellText(const Layout& layout, int row, MapColumn column,
                     std::string_view groupSeparator);

}  // namespace sectorsmith
