/*
 * Turns a floppy disk's shape into text, row numbers and byte offsets, and back again. A constant
 * table of named shapes serves both directions: parsing tries its names before it reads a typed
 * shape, and naming searches it for an equal shape. Sector arithmetic goes through a one-based row
 * number that runs through the sectors of a track, then the heads, then the cylinders. A shape for
 * an image size comes from a plausible parameter block first, and from the table otherwise.
 */
#include "layout/disk_format.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// Each row's file system as mtools formats a fresh disk of that shape
// (mformat -t C -h H -s S; the same as mformat -f for the sizes it names).
constexpr std::array<NamedFormat, 10> kFormats{{
    {"160K", "", {40, 1, 8, 512}, {0xFE, 1, 64, 1, 1, 2}},
    {"180K", "", {40, 1, 9, 512}, {0xFC, 1, 64, 2, 1, 2}},
    {"320K", "", {40, 2, 8, 512}, {0xFF, 2, 112, 1, 1, 2}},
    {"360K", "", {40, 2, 9, 512}, {0xFD, 2, 112, 2, 1, 2}},
    {"720K", "", {80, 2, 9, 512}, {0xF9, 2, 112, 3, 1, 2}},
    {"1.2M", "", {80, 2, 15, 512}, {0xF9, 1, 224, 7, 1, 2}},
    {"1.44M", "", {80, 2, 18, 512}, {0xF0, 1, 224, 9, 1, 2}},
    {"1.68M", "DMF", {80, 2, 21, 512}, {0xF0, 1, 224, 10, 1, 2}},
    {"1.72M", "", {82, 2, 21, 512}, {0xF0, 1, 224, 10, 1, 2}},
    {"2.88M", "", {80, 2, 36, 512}, {0xF0, 2, 240, 9, 1, 2}},
}};

// Pins the row at index 6 to kFloppy144: a row put in before it stops the build until the index
// follows.
static_assert(kFormats[6].Format == kFloppy144);

// Folds A to Z only, whatever the locale, so "1.44m" matches "1.44M" and "dmf" matches "DMF".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A decimal number of at most a few digits, or nullopt.
std::optional<int32_t> Decimal(std::string_view text) {
  // Four characters cannot overflow an int32_t. A minus sign gets through, so "-1" is turned down
  // later by the range check, with its reason.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared too: "18x"
  // would otherwise read as 18.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NameList() {
  std::string names;
  for (const NamedFormat& named : kFormats) {
    if (!names.empty()) names += ", ";
    names += named.Name;
    if (!named.Alias.empty()) names += " (" + std::string(named.Alias) + ")";
  }
  return names;
}

// Empty when `value` lies in min..max, else why not.
std::string OutOfRange(const char* what, int32_t value, int32_t min, int32_t max) {
  if (value >= min && value <= max) return {};
  return std::string(what) + " must be " + std::to_string(min) + " to " + std::to_string(max) +
         ", not " + std::to_string(value);
}

}  // namespace

std::span<const NamedFormat> DiskFormats() { return kFormats; }

bool WithinLimits(const DiskFormat& format) {
  const int32_t bytes = format.BytesPerSector;
  return format.Cylinders >= kMinCylinders && format.Cylinders <= kMaxCylinders &&
         format.Heads >= 1 && format.Heads <= kMaxHeads && format.SectorsPerTrack >= 1 &&
         format.SectorsPerTrack <= kMaxSectorsPerTrack &&
         (bytes == 128 || bytes == 256 || bytes == 512 || bytes == 1024);
}

// The pointer leads into the constant table, so it stays valid and the caller frees nothing;
// nullptr means the shape has no name.
const NamedFormat* NamedFormatOf(const DiskFormat& format) {
  for (const NamedFormat& named : kFormats) {
    if (named.Format == format) return &named;
  }
  return nullptr;
}

std::string FormatText(const DiskFormat& format) {
  if (const NamedFormat* named = NamedFormatOf(format)) return std::string(named->Name);
  std::string text = std::to_string(format.Cylinders) + "/" + std::to_string(format.Heads) + "/" +
                     std::to_string(format.SectorsPerTrack);
  // The fourth part shows only for an unusual sector size. ParseDiskFormat takes exactly two
  // slashes, so it does not read that longer form back.
  if (format.BytesPerSector != kBytesPerSector) text += "/" + std::to_string(format.BytesPerSector);
  return text;
}

ParsedFormat ParseDiskFormat(std::string_view text) {
  for (const NamedFormat& named : kFormats) {
    // Two empty texts count as the same letters, so without the empty test a row with no alias
    // would match an empty `text`.
    if (SameLetters(text, named.Name) || (!named.Alias.empty() && SameLetters(text, named.Alias))) {
      return {named.Format, {}};
    }
  }
  const size_t first = text.find('/');
  const size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  // Exactly two slashes pass: "80/2" leaves `second` at npos, and "80/2/18/9" has a third.
  if (second == std::string_view::npos || text.find('/', second + 1) != std::string_view::npos) {
    return {std::nullopt, Quoted(text) + " is no floppy format: give one of " + NameList() +
                              ", or CYLINDERS/HEADS/SECTORS such as 80/2/18"};
  }
  const std::optional<int32_t> cylinders = Decimal(text.substr(0, first));
  const std::optional<int32_t> heads = Decimal(text.substr(first + 1, second - first - 1));
  const std::optional<int32_t> sectors = Decimal(text.substr(second + 1));
  if (!cylinders || !heads || !sectors) {
    return {std::nullopt, Quoted(text) + " is no floppy format: CYLINDERS/HEADS/SECTORS are " +
                              "three decimal numbers, such as 80/2/18"};
  }
  // `why` keeps the first failure, so the message names one number even when several are out of
  // range.
  std::string why = OutOfRange("cylinders", *cylinders, kMinCylinders, kMaxCylinders);
  if (why.empty()) why = OutOfRange("heads", *heads, 1, kMaxHeads);
  if (why.empty()) why = OutOfRange("sectors per track", *sectors, 1, kMaxSectorsPerTrack);
  if (!why.empty()) {
    return {std::nullopt, Quoted(text) + " is no floppy format a PC can address: " + why};
  }
  return {DiskFormat{*cylinders, *heads, *sectors, kBytesPerSector}, {}};
}

bool IsOnDisk(const DiskFormat& format, const SectorAddress& address) {
  return address.Head >= 0 && address.Head < format.Heads && address.Cylinder >= 0 &&
         address.Cylinder < format.Cylinders && address.Sector >= 1 &&
         address.Sector <= format.SectorsPerTrack;
}

// Rows count from 1. On 80/2/18, cylinder 1, head 1, sector 5 is (1 * 2 + 1) * 18 + 5 = row 59.
std::optional<int> RowOfAddress(const DiskFormat& format, const SectorAddress& address) {
  if (!IsOnDisk(format, address)) return std::nullopt;
  return (address.Cylinder * format.Heads + address.Head) * format.SectorsPerTrack +
         address.Sector;
}

std::optional<int64_t> OffsetOfAddress(const DiskFormat& format, const SectorAddress& address) {
  const std::optional<int> row = RowOfAddress(format, address);
  if (!row) return std::nullopt;
  // Widened before the multiplication, so the product is 64-bit. Row 59 with 512-byte sectors
  // starts at 58 * 512 = 29,696.
  return int64_t{*row - 1} * format.BytesPerSector;
}

// The inverse of RowOfAddress. On 80/2/18, row 59 is 58 from zero: 58 / 36 gives cylinder 1 with
// 22 left over, 22 / 18 gives head 1, and 22 % 18 + 1 gives sector 5.
std::optional<SectorAddress> AddressOfRow(const DiskFormat& format, int row) {
  if (row < 1 || row > format.SectorsOnDisk()) return std::nullopt;
  const int linear = row - 1;
  const int inCylinder = linear % format.SectorsPerCylinder();
  return SectorAddress{inCylinder / format.SectorsPerTrack, linear / format.SectorsPerCylinder(),
                       inCylinder % format.SectorsPerTrack + 1};
}

std::vector<DiskFormat> FormatsOfSize(int64_t bytes,
                                      const std::optional<ParameterBlockShape>& block) {
  // The block counts only if it accounts for every byte and fills whole cylinders. The range tests
  // come first because they keep the divisor below from being zero.
  if (block && block->SectorsPerTrack >= 1 && block->SectorsPerTrack <= kMaxSectorsPerTrack &&
      block->Heads >= 1 && block->Heads <= kMaxHeads &&
      block->TotalSectors * block->BytesPerSector == bytes &&
      block->TotalSectors % (block->SectorsPerTrack * block->Heads) == 0) {
    // For 1,474,560 bytes, 2,880 sectors with 18 per track and 2 heads give 2,880 / 36 = 80
    // cylinders. The count is capped before the cast so that a huge one cannot wrap into a small,
    // believable number.
    const int64_t cylinders = block->TotalSectors / (block->SectorsPerTrack * block->Heads);
    const DiskFormat shape{static_cast<int32_t>(std::min<int64_t>(cylinders, INT32_MAX)),
                           block->Heads, block->SectorsPerTrack, block->BytesPerSector};
    if (WithinLimits(shape)) return {shape};
  }
  // Without a usable block the size alone decides, and a size no row has gives an empty list.
  std::vector<DiskFormat> formats;
  for (const NamedFormat& named : kFormats) {
    if (named.Format.Bytes() == bytes) formats.push_back(named.Format);
  }
  return formats;
}

}  // namespace sectorsmith
