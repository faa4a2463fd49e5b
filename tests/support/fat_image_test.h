#pragma once

// The fixture of the tests that read real FAT12 floppies: mkfs.fat and
// mtools make them in a folder of the test's own, and a test that cannot
// have them says which tool is missing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "test_files.h"

namespace sectorsmith {

class FatImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = MissingTool(); !tool.empty()) {
      GTEST_SKIP() << tool << " not found: scripts/install-deps installs dosfstools and mtools";
    }
  }

  // Every time the tools write from now on, in UTC: `epoch`, seconds
  // since 1970, as SOURCE_DATE_EPOCH tells them (and Create is told).
  static void FixToolsTime(int64_t epoch) {
    ::setenv("SOURCE_DATE_EPOCH", std::to_string(epoch).c_str(), 1);
    ::setenv("TZ", "UTC", 1);
  }

  // Writes `size` bytes of noise to a file of its own and copies it onto
  // `image` at `path`; the bytes.
  std::vector<uint8_t> Put(const std::string& image, const std::string& path, size_t size) {
    const std::vector<uint8_t> bytes =
        Noise(static_cast<uint32_t>(std::hash<std::string>{}(path) + size), size);
    const std::string host = dir_.Path("host-" + std::to_string(hostFiles_++));
    WriteBytes(host, bytes);
    CopyIn(image, host, path);
    return bytes;
  }

  // The file system of `image`, which must have one.
  DiskFileSystem Read(const std::string& image) {
    ImageRead read = ReadImageFileSystem(image);
    if (read.Outcome != ImageReadOutcome::FileSystem) {
      throw std::runtime_error(image + " read without a file system: " + read.Problem);
    }
    return std::move(*read.FileSystem);
  }

  TempDir dir_;

 private:
  int hostFiles_ = 0;
};

}  // namespace sectorsmith
