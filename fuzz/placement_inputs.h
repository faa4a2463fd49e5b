#pragma once

// The input files that the layout file fuzzer places. The fuzzer makes them
// at start-up, at fixed paths, so that the seeds' records can name them and
// mutations of those records place, overlap and refuse real files.

#include <array>
#include <cstdint>
#include <string_view>

#include "layout/geometry.h"

namespace sectorsmith {

inline constexpr std::string_view kInputFolder = "/tmp/sectorsmith-fuzz";

struct PlacementInput {
  std::string_view Path;
  int64_t Size = 0;  // bytes
};

inline constexpr PlacementInput kOneSector{"/tmp/sectorsmith-fuzz/one-sector.bin", kBytesPerSector};
// Two sectors and a byte: the byte takes a third.
inline constexpr PlacementInput kThreeSectors{"/tmp/sectorsmith-fuzz/three-sectors.bin",
                                              2 * kBytesPerSector + 1};
// Takes no sector at all, so it fits anywhere on the disk.
inline constexpr PlacementInput kEmptyInput{"/tmp/sectorsmith-fuzz/empty.bin", 0};

inline constexpr std::array<PlacementInput, 3> kPlacementInputs = {kOneSector, kThreeSectors,
                                                                   kEmptyInput};

// Named by seeds, and never made: a record whose input is missing.
inline constexpr std::string_view kAbsentInput = "/tmp/sectorsmith-fuzz/absent.bin";

}  // namespace sectorsmith
