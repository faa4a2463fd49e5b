#include "layout/run_shades.h"

namespace sectorsmith {

void RunShades::Assign(const Layout& layout, int slot) {
  const RowRange run = layout.RunOf(slot);
  if (run.Empty()) return;
  Give(slot, NearestShade(layout, run.First - 1, -1), NearestShade(layout, run.Last + 1, +1));
}

void RunShades::AssignAll(const Layout& layout) {
  shades_.clear();
  // Each run only has to differ from the one before it: the one after it
  // is shaded next, against this one.
  int before = -1;
  for (int row = 1; row <= layout.RowCount(); ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    Give(slot, before, -1);
    before = Of(slot);
    row = layout.RunOf(slot).Last;
  }
}

int RunShades::Of(int slot) const {
  if (slot < 1 || static_cast<size_t>(slot) > shades_.size()) return -1;
  return shades_[static_cast<size_t>(slot - 1)];
}

int RunShades::NearestShade(const Layout& layout, int row, int step) const {
  for (; row >= 1 && row <= layout.RowCount(); row += step) {
    if (const int slot = layout.OccupantAt(row); slot != 0) return Of(slot);
  }
  return -1;
}

void RunShades::Give(int slot, int before, int after) {
  if (static_cast<size_t>(slot) > shades_.size()) shades_.resize(static_cast<size_t>(slot), -1);
  // Starting from the slot number spreads the shades over files placed
  // apart; the two neighbours leave at least four of six to choose from.
  int shade = (slot - 1) % kShadeCount;
  while (shade == before || shade == after) shade = (shade + 1) % kShadeCount;
  shades_[static_cast<size_t>(slot - 1)] = static_cast<int8_t>(shade);
}

}  // namespace sectorsmith
