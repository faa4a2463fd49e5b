#include "layout/geometry.h"

#include <cmath>

namespace sectorsmith {

bool IsOnDisk(const SectorAddress& address) {
  return address.Head >= 0 && address.Head < kHeads && address.Cylinder >= 0 &&
         address.Cylinder < kCylinders && address.Sector >= 1 && address.Sector <= kSectorsPerTrack;
}

std::optional<int32_t> PartsToTotal(int32_t head, int32_t cylinder, int32_t sector) {
  int32_t t = 0;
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
  const int32_t inCylinder = total % kSectorsPerCylinder;
  cylinder = total / kSectorsPerCylinder;
  head = inCylinder / kSectorsPerTrack;
  sector = inCylinder % kSectorsPerTrack + 1;
}

std::string OffsetText(int32_t offset, std::string_view groupSeparator) {
  if (offset == 0) return {};
  const std::string digits = std::to_string(offset < 0 ? -int64_t{offset} : int64_t{offset});
  std::string text = offset < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
    text += digits[i];
  }
  return text;
}

std::string AddressText(const SectorAddress& address) {
  return "H" + std::to_string(address.Head) + " C" + std::to_string(address.Cylinder) + " S" +
         std::to_string(address.Sector);
}

}  // namespace sectorsmith
