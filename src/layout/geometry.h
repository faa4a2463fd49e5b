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

// The offset as the sector map shows it: GroupedDigits, except that zero
// gives the empty text, as the number pattern of the map does.
std::string OffsetText(int64_t offset, std::string_view groupSeparator);

// "H1 C0 S18": how the program names an address in its messages.
std::string AddressText(const SectorAddress& address);

// Rows of the sector map count from 1: row k is linear sector k - 1 and
// starts at byte (k - 1) * 512 of the image.

// Byte offset of the first byte of `row`.
constexpr int64_t OffsetOfRow(int row) { return int64_t{row - 1} * kBytesPerSector; }

// The row that starts at `offset`, a whole number of sectors (as
// PartsToTotal gives), so no rounding is involved.
constexpr int RowOfOffset(int64_t offset) { return static_cast<int>(offset / kBytesPerSector) + 1; }

// The row of the sector at `address`; nullopt when its offset overflows.
// An address off the disk gives a row off the map, for the caller to refuse.
std::optional<int> RowOfAddress(const SectorAddress& address);

// The address of `row`'s own sector, through TotalToParts: row 1 is
// H0 C0 S1, row 2880 is H1 C79 S18. `row` must be 1 to kSectorsOnDisk.
SectorAddress AddressOfRow(int row);

}  // namespace sectorsmith
