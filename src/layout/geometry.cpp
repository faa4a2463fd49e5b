/*
 * Converts between sector addresses, byte offsets and sector map rows for the fixed floppy shape.
 * Rows and addresses meet through the byte offset: RowOfAddress goes through PartsToTotal,
 * AddressOfRow through TotalToParts. The conversions make no range check, which is left to
 * IsOnDisk and the caller.
 */
#include "layout/geometry.h"

#include <cmath>

#include "layout/base/text.h"

namespace sectorsmith {

bool IsOnDisk(const SectorAddress& address) {
  return address.Head >= 0 && address.Head < kHeads && address.Cylinder >= 0 &&
         address.Cylinder < kCylinders && address.Sector >= 1 && address.Sector <= kSectorsPerTrack;
}

std::optional<int32_t> PartsToTotal(int32_t head, int32_t cylinder, int32_t sector) {
  int32_t t = 0;
  // The chain stops at the first step that overflows, and the wrapped t is then dropped. H1 C79
  // S18 runs 158, 159, 2862, 2880, 2879 and ends at 1474048.
  if (__builtin_mul_overflow(cylinder, kHeads, &t) || __builtin_add_overflow(t, head, &t) ||
      __builtin_mul_overflow(t, kSectorsPerTrack, &t) || __builtin_add_overflow(t, sector, &t) ||
      __builtin_sub_overflow(t, 1, &t) || __builtin_mul_overflow(t, kBytesPerSector, &t)) {
    return std::nullopt;
  }
  return t;
}

void TotalToParts(int32_t& total, int32_t& head, int32_t& cylinder, int32_t& sector) {
  // The default floating-point rounding mode rounds halves to the even
  // neighbour; the quotient of any 32-bit total fits 32 bits again.
  total = static_cast<int32_t>(std::nearbyint(static_cast<double>(total) / kBytesPerSector));
  // Linear sector 2879 leaves 35 in cylinder 79; 35 / 18 is head 1, and 35 % 18 + 1 is sector 18.
  const int32_t inCylinder = total % kSectorsPerCylinder;
  cylinder = total / kSectorsPerCylinder;
  head = inCylinder / kSectorsPerTrack;
  sector = inCylinder % kSectorsPerTrack + 1;
}

std::string OffsetText(int64_t offset, std::string_view groupSeparator) {
  return offset == 0 ? std::string() : GroupedDigits(offset, groupSeparator);
}

std::string AddressText(const SectorAddress& address) {
  return "H" + std::to_string(address.Head) + " C" + std::to_string(address.Cylinder) + " S" +
         std::to_string(address.Sector);
}

std::optional<int> RowOfAddress(const SectorAddress& address) {
  const std::optional<int32_t> offset =
      PartsToTotal(address.Head, address.Cylinder, address.Sector);
  if (!offset) return std::nullopt;
  return RowOfOffset(*offset);
}

SectorAddress AddressOfRow(int row) {
  // A local copy, since TotalToParts overwrites it with the sector number. Rows on the disk give
  // offsets that fit 32 bits.
  auto total = static_cast<int32_t>(OffsetOfRow(row));
  SectorAddress address;
  TotalToParts(total, address.Head, address.Cylinder, address.Sector);
  return address;
}

}  // namespace sectorsmith
