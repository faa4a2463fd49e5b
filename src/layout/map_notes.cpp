#include "layout/map_notes.h"

#include "layout/text.h"

namespace sectorsmith {
namespace {

std::string RowsText(const RowRange& rows) {
  if (rows.Count() == 1) return "row " + std::to_string(rows.First);
  return "rows " + std::to_string(rows.First) + " to " + std::to_string(rows.Last);
}

std::string GroupedDigits(int64_t value, std::string_view groupSeparator) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
    text += digits[i];
  }
  return text;
}

}  // namespace

SectorAddress AddressOfRow(int row) {
  int32_t total = (row - 1) * kBytesPerSector, head = 0, cylinder = 0, sector = 0;
  TotalToParts(total, head, cylinder, sector);
  return {head, cylinder, sector};
}

FreeSpace FindFreeSpace(const Layout& layout) {
  FreeSpace space;
  int runStart = 0;  // first row of the free run being walked, 0 outside one
  for (int row = 1; row <= kSectorsOnDisk + 1; ++row) {
    // The row past the disk closes the last run.
    const bool free = row <= kSectorsOnDisk && layout.IsFree(row);
    if (free) {
      ++space.FreeSectors;
      if (runStart == 0) runStart = row;
      continue;
    }
    if (runStart != 0 && row - runStart > space.Largest.Count()) {
      space.Largest = {runStart, row - 1};
    }
    runStart = 0;
  }
  return space;
}

std::string FreeSpaceText(const FreeSpace& space) {
  if (space.FreeSectors == 0) return "No sector is free.";
  return CountText(space.FreeSectors, "sector") +
         " free.\nLargest free run: " + CountText(space.Largest.Count(), "sector") + " from " +
         AddressText(AddressOfRow(space.Largest.First)) + ", " + RowsText(space.Largest) + ".";
}

std::string ByteCountText(int64_t bytes, std::string_view groupSeparator) {
  return GroupedDigits(bytes, groupSeparator) + (bytes == 1 ? " byte" : " bytes");
}

std::string RunText(const Layout& layout, int slot, std::string_view groupSeparator) {
  const RowRange run = layout.RunOf(slot);
  if (run.Empty()) return {};
  const FileEntry& entry = layout.Entry(slot);
  const int64_t offset = int64_t{run.First - 1} * kBytesPerSector;
  return entry.Path() + "\n" + ByteCountText(entry.Size, groupSeparator) + " when placed, " +
         CountText(run.Count(), "sector") + " reserved\n" + "From " + AddressText(entry.Start()) +
         " (byte " + GroupedDigits(offset, groupSeparator) + "), " + RowsText(run);
}

}  // namespace sectorsmith
