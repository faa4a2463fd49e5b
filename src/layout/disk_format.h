#pragma once

// The shape of a floppy as a value: cylinders, heads, sectors per track
// and bytes per sector, with the arithmetic of addresses that follows from
// it. The ten PC floppy formats stand in one table (DiskFormats), each
// with the FAT12 parameters mtools gives a fresh file system of that shape.
// geometry.h keeps the 1.44M disk's constants and functions; for that
// format these functions give the same answers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/geometry.h"

namespace sectorsmith {

// A shape a PC floppy controller, driven through the BIOS, can address.
// Heads: the controller selects one of two. Cylinders: drives step a few
// tracks past their 80 (1.72M formats use 82); 84 is as far as any
// common drive goes. Sectors: int 13h carries the sector number in six
// bits, 1 to 63. Bytes per sector: the controller's sizes 128 << N.
inline constexpr int32_t kMinCylinders = 1;
inline constexpr int32_t kMaxCylinders = 84;
inline constexpr int32_t kMaxHeads = 2;
inline constexpr int32_t kMaxSectorsPerTrack = 63;

struct DiskFormat {
  int32_t Cylinders = kCylinders;
  int32_t Heads = kHeads;
  int32_t SectorsPerTrack = kSectorsPerTrack;
  int32_t BytesPerSector = kBytesPerSector;

  int32_t SectorsPerCylinder() const { return Heads * SectorsPerTrack; }
  int32_t SectorsOnDisk() const { return Cylinders * SectorsPerCylinder(); }
  int64_t Bytes() const { return int64_t{SectorsOnDisk()} * BytesPerSector; }

  friend bool operator==(const DiskFormat&, const DiskFormat&) = default;
};

// The FAT12 file system a fresh floppy of a named format holds, as mtools
// formats it.
struct FatParameters {
  uint8_t MediaDescriptor = 0;
  int32_t SectorsPerCluster = 0;
  int32_t RootEntries = 0;
  int32_t SectorsPerFat = 0;
  int32_t ReservedSectors = 0;
  int32_t Fats = 0;

  friend bool operator==(const FatParameters&, const FatParameters&) = default;
};

struct NamedFormat {
  std::string_view Name;   // "720K", "1.44M", as the user writes it
  std::string_view Alias;  // another name it goes by ("DMF"), or empty
  DiskFormat Format;
  FatParameters Fat;
};

// The ten PC floppy formats, smallest first.
std::span<const NamedFormat> DiskFormats();

// The 3.5-inch high-density floppy, the format a .dlf always has.
inline constexpr DiskFormat kFloppy144{};

// Whether a layout can lay out `format`: cylinders, heads and sectors per
// track within the limits above, and a sector size of 128 << N up to 1024
// bytes, as the controller writes them.
bool WithinLimits(const DiskFormat& format);

// The named format of `format`, or nullptr for a shape of its own.
const NamedFormat* NamedFormatOf(const DiskFormat& format);

// "1.44M" for a named format, "80/2/18" (cylinders/heads/sectors) for any
// other; with another sector size than 512, "/1024" after it.
std::string FormatText(const DiskFormat& format);

struct ParsedFormat {
  std::optional<DiskFormat> Format;
  std::string Error;  // why `text` is no format, when Format is unset
};

// Reads a format as the user gives it: a name of DiskFormats() or its
// alias, letter case aside ("1.44m", "dmf"), or CYLINDERS/HEADS/SECTORS
// in decimal ("80/2/18") within the limits above, with 512-byte sectors.
// Anything else is refused with a message that names what was wrong.
ParsedFormat ParseDiskFormat(std::string_view text);

// Whether the address names a sector of `format`: head 0 to Heads - 1,
// cylinder 0 to Cylinders - 1, sector 1 to SectorsPerTrack.
bool IsOnDisk(const DiskFormat& format, const SectorAddress& address);

// The byte offset in a raw image of the sector at `address`, which must be
// on the disk; nullopt when it is not.
std::optional<int64_t> OffsetOfAddress(const DiskFormat& format, const SectorAddress& address);

// The row of the sector map (from 1, row k being linear sector k - 1) of
// `address`; nullopt when the address is off the disk.
std::optional<int> RowOfAddress(const DiskFormat& format, const SectorAddress& address);

// The address of `row`'s own sector; nullopt when the row is not 1 to
// SectorsOnDisk().
std::optional<SectorAddress> AddressOfRow(const DiskFormat& format, int row);

// Byte offset of the first byte of `row` (from 1) in a raw image of
// `format`: (row - 1) * BytesPerSector. No range check is made.
constexpr int64_t OffsetOfRow(const DiskFormat& format, int row) {
  return int64_t{row - 1} * format.BytesPerSector;
}

// What an image's FAT parameter block says of its shape, when it has one,
// for telling apart two formats of one size.
struct ParameterBlockShape {
  int32_t BytesPerSector = 0;
  int32_t SectorsPerTrack = 0;
  int32_t Heads = 0;
  int64_t TotalSectors = 0;
};

// The formats an image of `bytes` bytes may be: every named one of that
// size. When `block` is given and describes a shape of exactly that size
// within the limits above, that shape alone decides: the named format it
// is, or the shape itself (a 1.44M-sized image laid out as 40/2/36).
// Empty for a size no named format has and no block describes.
std::vector<DiskFormat> FormatsOfSize(int64_t bytes,
                                      const std::optional<ParameterBlockShape>& block = {});

}  // namespace sectorsmith
