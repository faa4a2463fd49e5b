// libFuzzer target for the FAT12 writer: a fresh disk of a random format
// and settings, then a random run of files, folders and removes put into
// it. Each change is refused with the image left as it was, or made; the
// image the changes leave must read back with no damage and with every
// file put holding its bytes (see fat12_write_play.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "fat12_write_play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sectorsmith::fat12_write_play::Play(std::span<const uint8_t>(data, size));
  return 0;
}
