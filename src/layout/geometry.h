#pragma once

// The one disk shape Sectorsmith knows: the 3.5-inch high-density floppy.
// Every other file takes its numbers from here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sectorsmith {

constexpr int32_t kBytesPerSector = 512;
constexpr int32_t kSectorsPerTrack = 18;  // numbered 1 to 18
constexpr int32_t kHeads = 2;             // numbered 0 and 1
constexpr int32_t kCylinders = 80;        // numbered 0 to 79
constexpr int32_t kSectorsPerCylinder = kHeads * kSectorsPerTrack;
constexpr int32_t kSectorsOnDisk = kCylinders * kSectorsPerCylinder;
constexpr int64_t kDiskBytes = int64_t{kSectorsOnDisk} * kBytesPerSector;

static_assert(kSectorsOnDisk == 2880);
static_assert(kDiskBytes == 1474560);

// A sector's cylinder/head/sector address. Sector counts from 1.
struct SectorAddress {
  int32_t Head = 0;
  int32_t Cylinder = 0;
  int32_t Sector = 1;

  friend bool operator==(const SectorAddress&, const SectorAddress&) = default;
};

// True when the address names a sector of the disk.
bool IsOnDisk(const SectorAddress& address);

// Byte offset of the sector at (head, cylinder, sector) in a raw image:
// ((cylinder * 2 + head) * 18 + sector - 1) * 512, each step in 32-bit
// signed arithmetic. No range check is made (an address off the disk gives
// an offset off the disk); an overflow at any step gives nullopt, never a
// wrapped value.
std::optional<int32_t> PartsToTotal(int32_t head, int32_t cylinder, int32_t sector);

// Turns a byte offset into a sector address. `total` comes in as a byte
// offset and goes out as the linear sector number (offset / 512, rounded
// to nearest with halves to even); head, cylinder and sector go out as that
// sector's address. Their incoming values are ignored.
void TotalToParts(int32_t& total, int32_t& head, int32_t& cylinder, int32_t& sector);

// The offset as the sector map shows it: decimal digits grouped in threes
// from the right with `groupSeparator` between groups, no leading zeros.
// Zero gives the empty text, as the number pattern of the map does.
std::string OffsetText(int32_t offset, std::string_view groupSeparator);

// "H1 C0 S18": how the program names an address in its messages.
std::string AddressText(const SectorAddress& address);

}  // namespace sectorsmith
