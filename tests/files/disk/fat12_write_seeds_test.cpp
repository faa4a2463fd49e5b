// The FAT12 writer's fuzz seeds, played again (fat12_write_play.h), each
// image they leave judged by fsck.fat as well: the fuzzer checks what our
// own reader reads back, fsck.fat what another reader makes of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fat12_write_play.h"
#include "fat_tools.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(SECTORSMITH_FAT12_WRITE_SEEDS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path().string());
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

TEST(Fat12WriteSeeds, LeaveImagesFsckAccepts) {
  if (FindTool("fsck.fat").empty()) {
    GTEST_SKIP() << "fsck.fat not found: scripts/install-deps installs dosfstools";
  }
  const std::vector<std::string> seeds = Seeds();
  ASSERT_FALSE(seeds.empty()) << "no seed in " << SECTORSMITH_FAT12_WRITE_SEEDS;
  TempDir dir;
  int judged = 0;
  for (const std::string& seed : seeds) {
    const std::vector<uint8_t> input = ReadBytes(seed);
    const std::vector<uint8_t> image = fat12_write_play::Play(input);
    if (image.empty()) continue;  // settings no FAT12 takes
    const std::string path = dir.Path("seed.img");
    WriteBytes(path, image);
    const ToolRun fsck = RunTool("fsck.fat", {"-n", path});
    EXPECT_EQ(fsck.Status, 0) << seed << ":\n" << fsck.Output;
    ++judged;
  }
  // A corpus of refused settings alone would judge nothing.
  EXPECT_GT(judged, 0);
}

}  // namespace
}  // namespace sectorsmith
