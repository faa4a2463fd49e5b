#pragma once

// What the sector map tells at a glance beyond its cells: how much room is
// left, and the details of a placed run. The
// texts are the ones the window shows as tooltips.

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/disk_format.h"
#include "layout/geometry.h"
#include "layout/layout.h"

namespace sectorsmith {

struct FreeSpace {
  int FreeSectors = 0;
  // The longest run of free rows, the first of them when several tie;
  // empty when no row is free.
  RowRange Largest;

  friend bool operator==(const FreeSpace&, const FreeSpace&) = default;
};

// One pass over the rows. A row the file system claims
// (Layout::FileSystemClaims) is not free.
FreeSpace FindFreeSpace(const Layout& layout);

// "2880 sectors free.", then on a line of its own "Largest free run: 2880
// sectors from H0 C0 S1, rows 1 to 2880.", the address as on a disk of
// `format` (the layout's; a .dlf's when not given).
std::string FreeSpaceText(const FreeSpace& space, const DiskFormat& format = kFloppy144);

// The details of the run of `slot`, one line each: the source path; its
// size when placed and the sectors reserved; its start address, the byte
// offset there and the rows it covers. Empty for a slot with no rows.
std::string RunText(const Layout& layout, int slot, std::string_view groupSeparator);

}  // namespace sectorsmith
