#pragma once

// A fresh FAT12 file system as bytes: the boot sector with its parameter
// block, the FATs, an empty root folder (with the volume label's entry
// when there is a label) and a zeroed data area, for a disk of a given
// format. Pure: nothing is read or written here; Create writes the bytes.
//
// What is not given takes the format's own parameters (DiskFormats(),
// disk_format.h). The sectors of one FAT are always worked out: the fewest
// that hold an entry for every cluster the rest of the disk leaves room
// for. Laid out this way, every byte outside the boot code (bytes 62 to
// 509 of sector 1, which start a disk that holds no system) is what
// `mkfs.fat -C` writes for the same parameters, serial and label.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk/fat12.h"
#include "layout/disk_format.h"
#include "layout/file_system.h"

namespace sectorsmith {

// The name sector 1 gives the system that formatted the disk when the
// user names none: the one old systems check for and trust.
inline constexpr std::string_view kDefaultOemName = "MSWIN4.1";

// Bytes 62 to 509 of sector 1: the boot code, ours and no other's.
inline constexpr size_t kBootCodeAt = 62;
inline constexpr size_t kBootCodeEnd = 510;

struct FatFormatOptions {
  std::string Label;             // up to 11 characters; empty: no label
  std::optional<uint32_t> Serial;  // unset: derived from the rest (FormatSerial)
  std::string Oem;               // up to 8 characters; empty: kDefaultOemName
  std::optional<int32_t> RootEntries;
  std::optional<int32_t> SectorsPerCluster;
  std::optional<int32_t> Fats;
  std::optional<int32_t> ReservedSectors;
  // The label entry's time, in seconds since 1970 UTC; 1980 to 2107, the
  // years a folder entry can hold.
  int64_t Time = 315532800;  // 1980-01-01 00:00:00
};

// The options a layout's `format` settings (FileSystemFormat) stand for,
// the label's entry at `time`: for every caller that lays or judges the
// file system a layout formats.
FatFormatOptions FormatOptionsOf(const FileSystemFormat& format,
                                 int64_t time = FatFormatOptions{}.Time);

struct FatLayout {
  FatShape Shape;
  uint8_t MediaDescriptor = 0xF0;
  std::string Error;  // why no FAT12 has these parameters; Shape unset then
};

// The shape a fresh file system of `format` takes with `options`: the
// format's parameters where the options give none, the sectors per FAT
// worked out. Error says, in words a user can act on, why the parameters
// make no FAT12 a system can read: a sector size other than 512, a
// cluster size that is no power of two from 1 to 128, root entries that
// do not fill whole sectors, no room left for one cluster, more clusters
// than FAT12 numbers (kMaxFat12Clusters), one FAT or two, ... For a
// shape of its own (no named format) the 1.44M parameters are the start.
FatLayout LayFat12(const DiskFormat& format, const FatFormatOptions& options);

struct FormattedDisk {
  std::vector<uint8_t> Bytes;  // format.Bytes() of them; empty when Error is set
  std::string Error;           // LayFat12's, or why the label, OEM name or time cannot be
};

// The whole image of a fresh FAT12 file system of `format`, as the header
// says. Label and OEM name: printable ASCII; the label upper or lower case
// as given, without the characters a DOS name cannot hold
// (" * + , . / : ; < = > ? [ \ ] |) and not starting with a space.
FormattedDisk FormatFat12(const DiskFormat& format, const FatFormatOptions& options);

// The serial a disk gets when the user gives none: worked out from the
// shape, the label and the time alone, so that the same inputs always
// give the same disk.
uint32_t FormatSerial(const FatLayout& layout, const FatFormatOptions& options);

// What of a file put into the fresh disk its serial is worked out from.
struct SerialPart {
  std::string_view Path;  // where it goes, "/BOOT/KERNEL.BIN"; a folder's too
  uint64_t Size = 0;      // bytes; 0 for a folder
  int64_t Time = 0;       // its entry's time, seconds since 1970 UTC
};

// FormatSerial for a disk that then takes `files`, in their order: the
// OEM name and each file's path, size and time count too, so that two
// layouts with other files get other serials, and the same layout always
// the same.
uint32_t FormatSerial(const FatLayout& layout, const FatFormatOptions& options,
                      std::span<const SerialPart> files);

// "1234-ABCD" as the volume serial 0x1234ABCD: two groups of four hex
// digits, either case, joined by "-"; nullopt for anything else.
std::optional<uint32_t> ParseVolumeSerial(std::string_view text);
// 0x1234ABCD as "1234-ABCD".
std::string VolumeSerialText(uint32_t serial);

// The date and time fields of a folder entry for `seconds` since 1970
// UTC: the date as (year - 1980) << 9 | month << 5 | day, the time as
// hour << 11 | minute << 5 | seconds / 2. nullopt outside 1980 to 2107.
struct EntryTime {
  uint16_t Date = 0;
  uint16_t Time = 0;
  friend bool operator==(const EntryTime&, const EntryTime&) = default;
};
std::optional<EntryTime> EntryTimeOf(int64_t seconds);

}  // namespace sectorsmith
