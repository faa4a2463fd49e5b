/*
 * Words the map's free space and placed runs. FindFreeSpace marks the claimed rows first, then
 * walks the rows once to count and measure; FreeSpaceText puts its result into words, while
 * RunText reads a slot straight from the layout.
 */
#include "layout/map_notes.h"

#include <algorithm>
#include <vector>

#include "layout/base/text.h"

namespace sectorsmith {

FreeSpace FindFreeSpace(const Layout& layout) {
  FreeSpace space;
  int runStart = 0;  // first row of the free run being walked, 0 outside one
  const int rowCount = layout.RowCount();
  // Rows the planned file system takes are no room for a raw record.
  std::vector<bool> claimed(static_cast<size_t>(rowCount) + 1);
  for (const FileSystemClaim& claim : layout.FileSystemClaims()) {
    // Clamped to the map's rows, because claimed ends at index rowCount; index 0 stays unused.
    for (int row = std::max(claim.First, 1); row <= std::min(claim.Last, rowCount); ++row) {
      claimed[static_cast<size_t>(row)] = true;
    }
  }
  for (int row = 1; row <= rowCount + 1; ++row) {
    // The row past the disk closes the last run.
    const bool free = row <= rowCount && layout.IsFree(row) && !claimed[static_cast<size_t>(row)];
    if (free) {
      ++space.FreeSectors;
      if (runStart == 0) runStart = row;
      continue;
    }
    // With rows 5 to 9 free and row 10 taken, the run is 10 - 5 = 5 sectors, kept as {5, 9}. The
    // strict comparison keeps the first of equal runs.
    if (runStart != 0 && row - runStart > space.Largest.Count()) {
      space.Largest = {runStart, row - 1};
    }
    runStart = 0;
  }
  return space;
}

std::string FreeSpaceText(const FreeSpace& space, const DiskFormat& format) {
  // Returns before Largest is used: with nothing free it has no first row to give an address for.
  if (space.FreeSectors == 0) return "No sector is free.";
  return CountText(space.FreeSectors, "sector") +
         " free.\nLargest free run: " + CountText(space.Largest.Count(), "sector") + " from " +
         AddressText(*AddressOfRow(format, space.Largest.First)) + ", " + RowsText(space.Largest) + ".";
}

std::string RunText(const Layout& layout, int slot, std::string_view groupSeparator) {
  const RowRange run = layout.RunOf(slot);
  if (run.Empty()) return {};
  const FileEntry& entry = layout.Entry(slot);
  return entry.Path() + "\n" + ByteCountText(entry.Size, groupSeparator) + " when placed, " +
         CountText(run.Count(), "sector") + " reserved\n" + "From " + AddressText(entry.Start()) +
         " (byte " + GroupedDigits(OffsetOfRow(layout.Format(), run.First), groupSeparator) + "), " + RowsText(run);
}

}  // namespace sectorsmith
