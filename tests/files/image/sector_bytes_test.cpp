#include "files/image/sector_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "files/io/inputs.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes Random(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The image there before Create.
enum class Old {
  None,
  Short,   // 20,000 bytes of random: it ends 32 bytes into row 40
  Floppy,  // the same, with a floppy's parameter block in sector 1
};

constexpr size_t kOldLength = 20000;
constexpr int kKernelRow = 10;
constexpr size_t kKernelSize = 1300;  // rows 10 to 12, 276 bytes of the last

struct Case {
  const char* Name;
  Old Before;
  size_t BootSize;  // bytes placed at row 1; 0 for none
  CreateOptions Options;
  int Row;
  int WrittenLength;  // what the view must say, worked out by hand
  int NowLength;
};

CreateOptions Fresh() {
  CreateOptions options;
  options.Fresh = true;
  return options;
}
CreateOptions FullDisk() {
  CreateOptions options;
  options.FullDisk = true;
  return options;
}
CreateOptions KeepBlock() {
  CreateOptions options;
  options.KeepParameterBlock = true;
  return options;
}

// Each row is held against what Create then really writes there: the
// bytes, how many the image has there, and which of them changed.
TEST(SectorBytes, EachRowIsWhatCreateThenWritesThere) {
  const Case cases[] = {
      {"the boot row of a new image", Old::None, 512, {}, 1, 512, 0},
      {"a file's middle sector over an image", Old::Short, 512, {}, 11, 512, 512},
      {"a file's last partial sector over an image", Old::Short, 512, {}, 12, 512, 512},
      {"a file's last partial sector in a new image", Old::None, 512, {}, 12, 276, 0},
      {"a file's last partial sector, fresh over an image", Old::Short, 512, Fresh(), 12, 276, 512},
      {"a free row over an image", Old::Short, 512, {}, 5, 512, 512},
      {"a free row of a fresh image", Old::Short, 512, Fresh(), 5, 512, 512},
      {"the row a short image ends in", Old::Short, 512, {}, 40, 32, 32},
      {"a free row past a short image's end", Old::Short, 512, {}, 45, 0, 0},
      {"the row a short image ends in, full disk", Old::Short, 512, FullDisk(), 40, 512, 32},
      {"the last row of a new full disk", Old::None, 512, FullDisk(), kSectorsOnDisk, 512, 0},
      {"a free row past the files of a new image", Old::None, 512, {}, 13, 0, 0},
      {"a short boot file over a floppy, its block kept", Old::Floppy, 300, KeepBlock(), 1, 512,
       512},
      {"a short boot file over a floppy", Old::Floppy, 300, {}, 1, 512, 512},
      {"a short boot file, its block kept, over no block", Old::Short, 300, KeepBlock(), 1, 512,
       512},
      {"a short boot file, its block kept, over no image", Old::None, 300, KeepBlock(), 1, 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Layout layout;
    if (c.BootSize > 0) {
      const std::string boot = dir.Write("boot.bin", Random(1, c.BootSize));
      ASSERT_TRUE(AddFile(layout, boot, "", 0, 0, 1).Placed());
    }
    const std::string kernel = dir.Write("kernel.bin", Random(2, kKernelSize));
    ASSERT_TRUE(AddFile(layout, kernel, "", 0, 0, kKernelRow).Placed());
    const std::string output = dir.Path("disk.img");
    Bytes before;
    if (c.Before != Old::None) {
      before = Random(3, kOldLength);
      if (c.Before == Old::Floppy) {
        const Bytes boot = FloppyBootSector();
        std::copy(boot.begin(), boot.end(), before.begin());
      }
      dir.Write("disk.img", before);
    }

    const SectorBytes shown = WouldWrite(layout, c.Row, output, c.Options);
    EXPECT_FALSE(shown.Problem) << *shown.Problem;
    EXPECT_EQ(shown.Row, c.Row);
    EXPECT_EQ(shown.Slot, layout.OccupantAt(c.Row));
    EXPECT_EQ(shown.WrittenLength, c.WrittenLength);
    EXPECT_EQ(shown.NowLength, c.NowLength);
    EXPECT_EQ(shown.ImageExists, c.Before != Old::None);

    ASSERT_TRUE(CreateImage(layout, output, {}, c.Options).Created());
    const Bytes after = ReadAll(output);
    const auto at = static_cast<size_t>(OffsetOfRow(c.Row));
    const auto within = [at](const Bytes& image) {
      const size_t first = std::min(at, image.size());
      const size_t end = std::min(at + kBytesPerSector, image.size());
      return std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(first),
                                  image.begin() + static_cast<ptrdiff_t>(end));
    };
    const std::vector<uint8_t> written = within(after);
    const std::vector<uint8_t> now = within(before);
    EXPECT_EQ(std::vector<uint8_t>(shown.WrittenBytes().begin(), shown.WrittenBytes().end()),
              written);
    EXPECT_EQ(std::vector<uint8_t>(shown.NowBytes().begin(), shown.NowBytes().end()), now);
    int changed = 0;
    for (size_t i = 0; i < kBytesPerSector; ++i) {
      const bool changes = i < written.size() && (i >= now.size() || now[i] != written[i]);
      EXPECT_EQ(shown.Changes(static_cast<int>(i)), changes) << "byte " << i;
      changed += changes ? 1 : 0;
    }
    EXPECT_EQ(shown.ChangeCount(), changed);
  }
}

// The cases above where the answer is known without Create, so that both
// cannot be wrong together.
TEST(SectorBytes, PastAFilesEndTheRowIsTheImagesOwnOrZeros) {
  TempDir dir;
  Layout layout;
  const Bytes kernel = Random(2, kKernelSize);
  ASSERT_TRUE(AddFile(layout, dir.Write("kernel.bin", kernel), "", 0, 0, kKernelRow).Placed());
  const Bytes old = Random(3, kOldLength);
  const std::string output = dir.Write("disk.img", old);
  constexpr size_t kTail = kKernelSize - 2 * kBytesPerSector;  // 276
  const size_t rowStart = (kKernelRow + 1) * size_t{kBytesPerSector};

  const SectorBytes patched = WouldWrite(layout, kKernelRow + 2, output);
  const SectorBytes fresh = WouldWrite(layout, kKernelRow + 2, output, Fresh());
  for (size_t i = 0; i < kBytesPerSector; ++i) {
    SCOPED_TRACE(i);
    const auto own = static_cast<uint8_t>(old[rowStart + i]);
    EXPECT_EQ(patched.Now[i], own);
    if (i < kTail) {
      EXPECT_EQ(patched.Written[i], static_cast<uint8_t>(kernel[2 * kBytesPerSector + i]));
      EXPECT_EQ(fresh.Written[i], patched.Written[i]);
    } else {
      EXPECT_EQ(patched.Written[i], own);
      EXPECT_FALSE(patched.Changes(static_cast<int>(i)));
    }
  }
  EXPECT_EQ(fresh.WrittenLength, static_cast<int>(kTail));
}

TEST(SectorBytes, WhatStopsCreateIsSaidAndNothingIsShownAsWritten) {
  TempDir dir;
  Layout layout;
  const std::string kernel = dir.Write("kernel.bin", Random(2, kKernelSize));
  ASSERT_TRUE(AddFile(layout, kernel, "", 0, 0, kKernelRow).Placed());
  const std::string output = dir.Write("disk.img", Random(3, kOldLength));

  struct Case {
    const char* Name;
    std::function<void()> Spoil;
    std::string Said;  // part of the problem
    bool ImageShown;   // the image's own bytes are still there to see
  };
  const Case cases[] = {
      {"the file gone", [&] { fs::remove(kernel); },
       "\"" + kernel + "\" (placed at H0 C0 S10): the file is gone.", true},
      {"the file grown past its sectors",
       [&] { dir.Write("kernel.bin", Random(2, 3 * kBytesPerSector + 1)); },
       "\"" + kernel + "\" (placed at H0 C0 S10): it is 1537 bytes now", true},
      {"a folder where the image was",
       [&] {
         fs::remove(output);
         fs::create_directory(output);
       },
       "\"" + output + "\": it is a folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    const SectorBytes shown = WouldWrite(layout, kKernelRow + 1, output);
    ASSERT_TRUE(shown.Problem);
    EXPECT_NE(shown.Problem->find(c.Said), std::string::npos) << *shown.Problem;
    EXPECT_EQ(shown.WrittenLength, 0);
    EXPECT_EQ(shown.ChangeCount(), 0);
    EXPECT_EQ(shown.NowLength, c.ImageShown ? kBytesPerSector : 0);
    // Create agrees that it would write nothing.
    EXPECT_FALSE(CreateImage(layout, output, {}).Created());
    // A free row needs neither file, only the image.
    EXPECT_EQ(WouldWrite(layout, 1, output).Problem.has_value(), !c.ImageShown);
    // Mended for the next case.
    if (fs::is_directory(output)) fs::remove(output);
    dir.Write("kernel.bin", Random(2, kKernelSize));
    if (!fs::exists(output)) dir.Write("disk.img", Random(3, kOldLength));
  }
}

TEST(SectorBytes, AnImageAloneIsReadAsItIs) {
  TempDir dir;
  const Bytes old = Random(3, kOldLength);
  const std::string image = dir.Write("disk.img", old);
  const SectorBytes first = ImageBytes(image, 1);
  EXPECT_FALSE(first.Problem);
  ASSERT_EQ(first.NowLength, kBytesPerSector);
  EXPECT_TRUE(std::equal(first.Now.begin(), first.Now.end(), old.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
  EXPECT_EQ(ImageBytes(image, 40).NowLength, 32);
  EXPECT_EQ(ImageBytes(image, 41).NowLength, 0);
  EXPECT_FALSE(ImageBytes(image, 41).Problem) << "a short image is no error";
  const SectorBytes missing = ImageBytes(dir.Path("none.img"), 1);
  ASSERT_TRUE(missing.Problem);
  EXPECT_EQ(*missing.Problem, "\"" + dir.Path("none.img") + "\": No such file or directory");
}

}  // namespace
}  // namespace sectorsmith
