#pragma once

// Which of a few shades each placed run wears on the map, so that runs
// stand out from each other. A run keeps its shade while it is placed, and
// no two runs that touch ever wear the same one.

#include <cstdint>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

constexpr int kShadeCount = 6;

class RunShades {
 public:
  // Gives the run of `slot`, just placed, a shade that neither the nearest
  // run before it nor the one after it (touching or not) wears. The shades
  // of other runs stay. A slot with no rows gets none.
  void Assign(const Layout& layout, int slot);

  // Shades every run of `layout` afresh, in one pass over the rows: for a
  // layout that was loaded whole.
  void AssignAll(const Layout& layout);

  // Shade 0 to kShadeCount - 1 of `slot`, or -1 when it was given none.
  int Of(int slot) const;

 private:
  // The shade of the first run met from `row` on in steps of `step` (+1 or
  // -1); -1 when there is none or it has no shade.
  int NearestShade(const Layout& layout, int row, int step) const;
  void Give(int slot, int before, int after);

  std::vector<int8_t> shades_;  // index slot - 1
};

}  // namespace sectorsmith
