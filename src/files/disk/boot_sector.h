#pragma once

// Sector 1 read as a FAT12 boot sector: each field of its parameter block
// with its value and meaning, the areas they give the disk, and what is
// wrong with them for this disk. For the sector view and
// `sectorsmith-cli info`; reads the bytes alone.
//
// Any bytes at all describe: a field that is 0 where the format divides
// by it gives no area and a problem, never a fault.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

inline constexpr std::string_view kNoJumpText =
    "A system may not take this for a boot sector: it does not begin with a jump, EB xx 90 or E9 "
    "xx xx.";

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
  // Map rows, as the block places them: past kSectorsOnDisk when it puts
  // the area past the disk's end (which Problems then says).
  RowRange Rows;
  friend bool operator==(const BootArea&, const BootArea&) = default;
};

struct BootSectorReport {
  std::vector<BootField> Fields;  // in the order the sector holds them
  // Empty when the fields give no areas on this disk: sectors of another
  // size than 512 bytes, or no reserved sector, FAT or sector a FAT.
  std::vector<BootArea> Areas;
  std::vector<std::string> Problems;  // one sentence each, as the map's warnings say it
  // Whether the FAT12 reader takes the block as this disk's (see
  // ReadParameterBlock in fat12.h): the map then knows its file system.
  bool FileSystemKnown = false;
};

// The byte of the sector, from 0, that the jump it begins with lands on:
// 2 + xx for EB xx (with its NOP, 90, or without), 3 + xx xx for E9 xx xx
// (signed, so it may lie outside the sector). nullopt when it begins with
// neither, or is shorter than the jump.
std::optional<int64_t> JumpTarget(std::span<const uint8_t> sector);

// An ISO 9660 file (a CD image; El Torito's bootable ones among them) keeps
// its volume descriptors from byte 32768 on, 2048 bytes each; its first 32
// KiB are free for other uses and mostly zeros, which read as a boot
// sector tell nothing of it.
constexpr int64_t kIsoDescriptorsAt = 32768;
constexpr size_t kIsoDescriptorBytes = 2048;
// Descriptors looked at for El Torito's boot record, which follows the
// primary one as a rule.
constexpr size_t kIsoDescriptorsRead = 8;

struct IsoFile {
  bool ElTorito = false;  // it holds El Torito's boot record: a bootable CD image
};

// What `descriptors`, the bytes of a file from kIsoDescriptorsAt on (at
// most kIsoDescriptorsRead descriptors are looked at), say of the file:
// an ISO 9660 file when the first is a volume descriptor (a type byte,
// "CD001", version 1), with ElTorito when one before the set's terminator
// is that record; nullopt when the first is no volume descriptor.
std::optional<IsoFile> ReadIsoDescriptors(std::span<const uint8_t> descriptors);

// `sector` is the first bytes of an image or of what Create would write
// there; a shorter span reads as zeros past its end, and only the first
// 512 bytes are looked at. Byte counts in the meanings are grouped with
// `groupSeparator` ("1,474,560 bytes").
BootSectorReport DescribeBootSector(std::span<const uint8_t> sector,
                                    std::string_view groupSeparator = ",");

}  // namespace sectorsmith
