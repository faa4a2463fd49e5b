#pragma once

// Where sector 1's parameter block holds each field, what a FAT12 folder
// entry holds where, and what its FAT's entries mean: the on-disk format's
// own offsets and values, for reading and writing alike.

#include <cstddef>
#include <cstdint>

namespace sectorsmith::fat12_entries {

// Sector 1's parameter block, the fields at these offsets; the extended
// block after it (signature, serial, label, type) as a fresh disk has it.
inline constexpr size_t kOemNameAt = 3;
inline constexpr size_t kBytesPerSectorAt = 11;
inline constexpr size_t kSectorsPerClusterAt = 13;
inline constexpr size_t kReservedSectorsAt = 14;
inline constexpr size_t kFatCountAt = 16;
inline constexpr size_t kRootEntriesAt = 17;
inline constexpr size_t kTotalSectors16At = 19;
inline constexpr size_t kMediaAt = 21;
inline constexpr size_t kSectorsPerFatAt = 22;
inline constexpr size_t kSectorsPerTrackAt = 24;
inline constexpr size_t kHeadsAt = 26;
inline constexpr size_t kTotalSectors32At = 32;
inline constexpr size_t kExtendedSignatureAt = 38;
inline constexpr uint8_t kExtendedSignature = 0x29;  // serial, label and type follow
inline constexpr size_t kSerialAt = 39;
inline constexpr size_t kLabelAt = 43;
inline constexpr size_t kTypeAt = 54;
inline constexpr size_t kTypeBytes = 8;

// A folder entry: 32 bytes, its fields at these offsets.
inline constexpr size_t kEntryBytes = 32;
inline constexpr size_t kNameBytes = 8;
inline constexpr size_t kExtensionBytes = 3;
inline constexpr size_t kAttributesAt = 11;
inline constexpr size_t kFirstClusterAt = 26;
inline constexpr size_t kSizeAt = 28;

inline constexpr uint8_t kEndOfFolder = 0x00;
inline constexpr uint8_t kDeleted = 0xE5;
// A name whose first byte is 0xE5 is stored with 0x05 there, since 0xE5
// means deleted.
inline constexpr uint8_t kLeadingE5 = 0x05;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kSubFolder = 0x10;
// Windows NT keeps a short name that is all lower case (in its name, its
// extension or both) as upper case with these flags, rather than with a
// long name.
inline constexpr size_t kCaseFlagsAt = 12;
inline constexpr uint8_t kLowerName = 0x08;
inline constexpr uint8_t kLowerExtension = 0x10;

// A part of a long name: an entry with these attributes (of the low six
// bits), holding 13 of the name's UCS-2 characters. The parts stand before
// the short entry, the last first: its sequence byte has kLastPart set,
// and the numbers run down to 1. Each holds the checksum of the short name.
inline constexpr uint8_t kLongNamePart = 0x0F;
inline constexpr uint8_t kAttributeBits = 0x3F;
inline constexpr uint8_t kLastPart = 0x40;
inline constexpr uint8_t kPartNumber = 0x1F;
inline constexpr int kMaxLongParts = 20;  // 260 characters, past the 255 a name may have
inline constexpr size_t kCharsPerPart = 13;
inline constexpr size_t kPartChecksumAt = 13;
inline constexpr size_t kPartCharsAt[kCharsPerPart] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

inline constexpr int kFirstCluster = 2;
// FAT12 entry values: 0 free, 0xFF7 bad, 0xFF8 and up the end of a chain;
// 0xFF0 to 0xFF6 are reserved and name no cluster.
inline constexpr uint16_t kFreeEntry = 0x000;
inline constexpr uint16_t kReservedValues = 0xFF0;
inline constexpr uint16_t kBadEntry = 0xFF7;
inline constexpr uint16_t kEndOfChain = 0xFF8;
// The fields a written entry fills besides those a reader needs.
inline constexpr size_t kCreatedTimeAt = 14;
inline constexpr size_t kCreatedDateAt = 16;
inline constexpr size_t kReadDateAt = 18;
inline constexpr size_t kWrittenTimeAt = 22;
inline constexpr size_t kWrittenDateAt = 24;
// The end of a chain as FAT12 writers mark it.
inline constexpr uint16_t kEndOfChainMark = 0xFFF;

}  // namespace sectorsmith::fat12_entries
