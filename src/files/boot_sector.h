#pragma once

// Sector 1 read as a FAT12 boot sector: each field of its parameter block
// with its value and meaning, the areas they give the disk, and what is
// wrong with them for this disk. For the sector view and
// `sectorsmith-cli info`; reads the bytes alone.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

struct BootField {
  std::string Name;     // e.g. "Bytes per sector"
  int Offset = 0;       // in the sector
  int Size = 0;         // bytes
  std::string Value;    // as stored, e.g. "512", "\"MSDOS5.0\"", "0xF0"
  std::string Meaning;  // e.g. "3.5-inch floppy, 1.44 MB or 2.88 MB"; may be empty
  friend bool operator==(const BootField&, const BootField&) = default;
};

struct BootArea {
  std::string Name;  // "FAT 1", "FAT 2", "Root folder", "Data"
  RowRange Rows;     // map rows
  friend bool operator==(const BootArea&, const BootArea&) = default;
};

struct BootSectorReport {
  std::vector<BootField> Fields;  // in the order the sector holds them
  std::vector<BootArea> Areas;    // empty when the fields give no areas on this disk
  std::vector<std::string> Problems;  // one sentence each, as the map's warnings say it
};

// `sector` is the first bytes of an image or of what Create would write
// there; a shorter span reads as zeros past its end.
BootSectorReport DescribeBootSector(std::span<const uint8_t> sector);

}  // namespace sectorsmith
