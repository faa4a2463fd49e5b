#include "files/image/image_verify.h"
#include "files/io/inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "files/image/image_writer.h"
#include "test_files.h"

namespace sectorsmith {
void PrintTo(RunMatch m, std::ostream* os) {
  constexpr const char* kNames[] = {"Matches", "Differs", "ImageShort", "InputGone", "InputGrown"};
  *os << kNames[static_cast<int>(m)];
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Two files: 700 bytes at row 1 (rows 1-2) and 512 bytes at H0 C0 S5
// (row 5); the image written by Create, then spoilt by each case.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = dir_.Write("first.bin", 700);
    second_ = dir_.Write("second.bin", 512);
    ASSERT_TRUE(AddFile(layout_, first_, "", 0, 0, 1).Placed());
    ASSERT_TRUE(AddFile(layout_, second_, "", 0, 0, 5).Placed());
    image_ = dir_.Path("disk.img");
    CreateImage(layout_, image_, {});
    ASSERT_EQ(fs::file_size(image_), 4 * 512 + 512u);
  }

  void SetImage(const Bytes& bytes) { dir_.Write("disk.img", bytes); }

  TempDir dir_;
  Layout layout_;
  std::string first_, second_, image_;
};

TEST_F(VerifyTest, WhatCreateWroteMatches) {
  // Bytes that no file covers are no file's business: the tail of the
  // first file's last sector, and the free rows.
  Bytes image = ReadAll(image_);
  image[700] = 'x';
  image[3 * 512] = 'y';
  SetImage(image);
  const VerifyOutcome outcome = VerifyImage(layout_, image_);
  EXPECT_EQ(outcome.Problem, "");
  EXPECT_TRUE(outcome.AllMatch());
  ASSERT_EQ(outcome.Runs.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome.Runs[i].Slot, i + 1);
    EXPECT_EQ(outcome.Runs[i].Match, RunMatch::Matches);
    EXPECT_EQ(VerdictText(outcome.Runs[i], outcome.ImageSize, ","), "matches");
  }
}

TEST_F(VerifyTest, EachKindOfMismatchIsToldForItsFileAlone) {
  const Bytes original = ReadAll(image_);
  const struct {
    const char* Name;
    std::function<void()> Spoil;
    int Slot;  // the one slot that no longer matches
    RunMatch Match;
    const char* Text;
  } cases[] = {
      {"a changed byte in the first run",
       [&] {
         Bytes image = original;
         image[600] ^= 1;
         SetImage(image);
       },
       1, RunMatch::Differs, "differs at byte 600 (H0 C0 S2, row 2), byte 600 of the file"},
      {"a changed byte in the second run",
       [&] {
         Bytes image = original;
         image[4 * 512 + 511] ^= 0x40;
         SetImage(image);
       },
       2, RunMatch::Differs, "differs at byte 2,559 (H0 C0 S5, row 5), byte 511 of the file"},
      {"an image that ends inside the last run",
       [&] { SetImage(Bytes(original.begin(), original.begin() + 4 * 512 + 100)); }, 2,
       RunMatch::ImageShort,
       "the image is too short: it is 2,148 bytes long, and the file reaches to byte 2,559"},
      {"an input changed since",
       [&] {
         Bytes input = ReadAll(second_);
         input[0] ^= 1;
         dir_.Write("second.bin", input);
       },
       2, RunMatch::Differs, "differs at byte 2,048 (H0 C0 S5, row 5), byte 0 of the file"},
      {"an input gone", [&] { fs::remove(second_); }, 2, RunMatch::InputGone,
       "the file cannot be read now: No such file or directory"},
      {"an input grown past its sectors", [&] { dir_.Write("first.bin", 1025); }, 1,
       RunMatch::InputGrown,
       "the file is 1,025 bytes now, more than its 2 sectors hold: create would refuse it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    const VerifyOutcome outcome = VerifyImage(layout_, image_);
    EXPECT_FALSE(outcome.AllMatch());
    ASSERT_EQ(outcome.Runs.size(), 2u);
    for (const RunVerdict& run : outcome.Runs) {
      EXPECT_EQ(run.Match, run.Slot == c.Slot ? c.Match : RunMatch::Matches) << run.Slot;
    }
    EXPECT_EQ(VerdictText(outcome.Runs[c.Slot - 1], outcome.ImageSize, ","), c.Text);
    // Put everything back for the next case.
    SetImage(original);
    dir_.Write("first.bin", 700);
    dir_.Write("second.bin", 512);
  }
}

TEST_F(VerifyTest, AnImageThatCannotBeReadIsOneProblem) {
  const struct {
    const char* Name;
    std::string Path;
    const char* Problem;
  } cases[] = {
      {"missing", dir_.Path("none.img"), ": No such file or directory."},
      {"a folder", dir_.Path(""), ": it is a folder."},
  };
  for (const auto& c : cases) {
    const VerifyOutcome outcome = VerifyImage(layout_, c.Path);
    EXPECT_EQ(outcome.Problem, "Cannot read the image \"" + c.Path + "\"" + c.Problem) << c.Name;
    EXPECT_TRUE(outcome.Runs.empty()) << c.Name;
    EXPECT_FALSE(outcome.AllMatch()) << c.Name;
  }
}

// A loader installed with create --keep-bpb onto a mkfs.fat floppy, and a
// second file at row 100; each case spoils the image and tells what verify
// finds at row 1 with KeepParameterBlock, then without.
class VerifyFloppyTest : public FatImageTest {};

TEST_F(VerifyFloppyTest, KeepingTheParameterBlockHoldsRowOneAgainstTheSectorCreateWrote) {
  struct Verdicts {
    RunMatch Match;
    int64_t At;  // for Differs
  };
  const struct {
    const char* Name;
    bool FileSystem;  // the image is a floppy, else 6000 bytes of noise
    size_t Loader;    // bytes of the file at row 1
    int64_t Spoilt;   // the byte of the image changed after Create; -1 for none
    Verdicts Kept, Plain;
    bool SecondMatches = true;  // the run at row 100
  } cases[] = {
      {"as create wrote it", true, 700, -1, {RunMatch::Matches, 0}, {RunMatch::Differs, 3}},
      {"the jump's last byte", true, 700, 2, {RunMatch::Differs, 2}, {RunMatch::Differs, 2}},
      {"the OEM name's first byte", true, 700, 3, {RunMatch::Matches, 0}, {RunMatch::Differs, 3}},
      {"the file-system type's last byte",
       true,
       700,
       61,
       {RunMatch::Matches, 0},
       {RunMatch::Differs, 3}},
      {"the boot code's first byte",
       true,
       700,
       62,
       {RunMatch::Differs, 62},
       {RunMatch::Differs, 3}},
      {"the loader's last byte", true, 700, 699, {RunMatch::Differs, 699}, {RunMatch::Differs, 3}},
      // Sectors per track: the block no longer describes this disk, so
      // create --keep-bpb would write the file as it is.
      {"a block of another disk", true, 700, 24, {RunMatch::Differs, 3}, {RunMatch::Differs, 3}},
      {"a loader shorter than the block",
       true,
       40,
       -1,
       {RunMatch::Matches, 0},
       {RunMatch::Differs, 3}},
      {"past a short loader's end", true, 40, 300, {RunMatch::Matches, 0}, {RunMatch::Differs, 3}},
      // Only the run at row 1 is held against a kept block.
      {"byte 5 of the run at row 100",
       true,
       700,
       OffsetOfRow(100) + 5,
       {RunMatch::Matches, 0},
       {RunMatch::Differs, 3},
       false},
      {"no file system: nothing to keep",
       false,
       700,
       -1,
       {RunMatch::Matches, 0},
       {RunMatch::Matches, 0}},
      {"no file system, the OEM name",
       false,
       700,
       5,
       {RunMatch::Differs, 5},
       {RunMatch::Differs, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = dir_.Path("disk.img");
    std::filesystem::remove(image);
    if (c.FileSystem) {
      MakeFat(image);
    } else {
      WriteBytes(image, Noise(4, 6000));
    }
    // A jump, a blank block, code and 55 AA: nothing of it is the image's.
    std::vector<uint8_t> loader = Noise(6, c.Loader);
    std::fill(loader.begin() + 3, loader.begin() + std::min<size_t>(62, c.Loader), 0);
    const std::string boot = dir_.Path("boot.bin");
    WriteBytes(boot, loader);
    const std::string other = dir_.Write("other.bin", 1000);
    Layout layout;
    ASSERT_TRUE(AddFile(layout, boot, "", 0, 0, 1).Placed());
    const SectorAddress at = AddressOfRow(100);
    ASSERT_TRUE(AddFile(layout, other, "", at.Head, at.Cylinder, at.Sector).Placed());
    CreateOptions create;
    create.KeepParameterBlock = true;
    ASSERT_TRUE(CreateImage(layout, image, {}, create).Created());
    if (c.Spoilt >= 0) {
      std::vector<uint8_t> bytes = ReadBytes(image);
      bytes[static_cast<size_t>(c.Spoilt)] ^= 0x20;
      WriteBytes(image, bytes);
    }

    for (const bool keep : {true, false}) {
      SCOPED_TRACE(keep ? "kept" : "plain");
      const Verdicts& expected = keep ? c.Kept : c.Plain;
      const VerifyOutcome outcome = VerifyImage(layout, image, {keep});
      ASSERT_EQ(outcome.Problem, "");
      ASSERT_EQ(outcome.Runs.size(), 2u);
      EXPECT_EQ(outcome.Runs[0].Match, expected.Match);
      if (expected.Match == RunMatch::Differs) {
        EXPECT_EQ(outcome.Runs[0].At, expected.At);
      }
      const RunVerdict& second = outcome.Runs[1];
      EXPECT_EQ(second.Match, c.SecondMatches ? RunMatch::Matches : RunMatch::Differs);
      if (!c.SecondMatches) {
        EXPECT_EQ(second.At, OffsetOfRow(100) + 5);
      }
    }
  }
}

}  // namespace
}  // namespace sectorsmith
