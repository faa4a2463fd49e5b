#pragma once

// How the FAT12 reader's fuzzer turns a few kilobytes into a whole disk: a
// blank formatted floppy, with whole sectors laid over it. An input is a
// run of patches, each two bytes naming a sector (little-endian, taken
// modulo the disk's sectors; 0 is row 1) and up to 512 bytes laid from its
// start. So a mutation can reach the parameter block, the FATs, the root
// folder and any cluster, which a plain image of the input's length never
// would.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "layout/geometry.h"

namespace sectorsmith {

constexpr size_t kPatchHeader = 2;
constexpr size_t kPatchSize = kPatchHeader + kBytesPerSector;

// The standard 1.44 MB format: one reserved sector, two FATs of nine
// sectors, 224 root entries, one sector a cluster.
inline std::vector<uint8_t> BlankFloppy() {
  std::vector<uint8_t> disk(static_cast<size_t>(kDiskBytes), 0);
  const auto put16 = [&](size_t at, int value) {
    disk[at] = static_cast<uint8_t>(value), disk[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  disk[0] = 0xEB, disk[1] = 0x3C, disk[2] = 0x90;
  std::copy_n("MSWIN4.1", 8, disk.begin() + 3);
  put16(11, kBytesPerSector);
  disk[13] = 1;  // sectors a cluster
  put16(14, 1);  // reserved sectors
  disk[16] = 2;  // FATs
  put16(17, 224);
  put16(19, kSectorsOnDisk);
  disk[21] = 0xF0;
  put16(22, 9);  // sectors a FAT
  put16(24, kSectorsPerTrack);
  put16(26, kHeads);
  disk[38] = 0x29;
  disk[kBytesPerSector - 2] = 0x55, disk[kBytesPerSector - 1] = 0xAA;
  for (const int fatRow : {2, 11}) {
    const auto at = static_cast<size_t>(OffsetOfRow(fatRow));
    disk[at] = 0xF0, disk[at + 1] = 0xFF, disk[at + 2] = 0xFF;
  }
  return disk;
}

// The rows the patches of `input` touch, each once, and lays them over
// `disk`.
inline std::vector<int> ApplyPatches(std::span<const uint8_t> input, std::vector<uint8_t>& disk) {
  std::vector<int> rows;
  for (size_t at = 0; at + kPatchHeader <= input.size(); at += kPatchSize) {
    const int row = (input[at] | input[at + 1] << 8) % kSectorsOnDisk + 1;
    const size_t length = std::min(input.size() - at - kPatchHeader, size_t{kBytesPerSector});
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at + kPatchHeader), length,
                disk.begin() + OffsetOfRow(row));
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  return rows;
}

// One patch: `bytes` (at most 512) laid at the start of `row`.
inline void AddPatch(std::vector<uint8_t>& input, int row, std::span<const uint8_t> bytes) {
  input.push_back(static_cast<uint8_t>(row - 1));
  input.push_back(static_cast<uint8_t>((row - 1) >> 8));
  std::vector<uint8_t> sector(bytes.begin(), bytes.end());
  sector.resize(kBytesPerSector, 0);
  input.insert(input.end(), sector.begin(), sector.end());
}

}  // namespace sectorsmith
