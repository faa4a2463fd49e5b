// Create and verify over each disk format: the image's size, where each
// row's bytes land, and an image of another format refused before a byte
// of it changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

using Bytes = std::vector<char>;

Bytes Pattern(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (char& byte : bytes) byte = static_cast<char>(random() | 1);
  return bytes;
}

std::vector<DiskFormat> EveryFormat() {
  std::vector<DiskFormat> formats;
  for (const NamedFormat& named : DiskFormats()) formats.push_back(named.Format);
  formats.push_back({83, 1, 11, 512});
  return formats;
}

// Worked out here rather than taken from the code under test.
int64_t OffsetOf(const DiskFormat& format, const SectorAddress& at) {
  return ((int64_t{at.Cylinder} * format.Heads + at.Head) * format.SectorsPerTrack + at.Sector -
          1) *
         format.BytesPerSector;
}

void Place(const TempDir& dir, Layout& layout, const std::string& name, const Bytes& bytes,
           const SectorAddress& at) {
  const std::string path = dir.Write(name, bytes);
  const PlaceResult placed =
      layout.AddFile(path, "", at.Head, at.Cylinder, at.Sector, ProbeFile(path));
  ASSERT_TRUE(placed.Placed()) << placed.Reason;
}

// A file at the first sector, one at head 1 (or cylinder 1) sector 1, and
// one that ends at the disk's last byte: a full-disk image is the format's
// size with each where the format puts it, and verify finds them there.
TEST(ImageFormats, EachFormatIsCreatedAtItsSizeWithEachRowAtItsOffset) {
  TempDir dir;
  for (const DiskFormat& format : EveryFormat()) {
    SCOPED_TRACE(FormatText(format));
    Layout layout(format);
    const Bytes boot = Pattern(1, 512);
    const Bytes second = Pattern(2, 700);
    const Bytes tail = Pattern(3, 3 * 512);
    const SectorAddress secondAt = format.Heads == 2 ? SectorAddress{1, 0, 1} : SectorAddress{0, 1, 1};
    const SectorAddress tailAt = *AddressOfRow(format, format.SectorsOnDisk() - 2);
    Place(dir, layout, "boot.bin", boot, {0, 0, 1});
    Place(dir, layout, "second.bin", second, secondAt);
    Place(dir, layout, "tail.bin", tail, tailAt);

    for (const bool fullDisk : {true, false}) {
      SCOPED_TRACE(fullDisk ? "full disk" : "runs only");
      const std::string image = dir.Path(std::string("disk-") + (fullDisk ? "full" : "runs"));
      std::filesystem::remove(image);
      CreateOptions options;
      options.FullDisk = fullDisk;
      const CreateResult made = CreateImage(layout, image, {}, options);
      ASSERT_TRUE(made.Created()) << made.Report->Text;
      const Bytes bytes = ReadAll(image);
      // The last file ends at the disk's last byte either way.
      ASSERT_EQ(static_cast<int64_t>(bytes.size()), format.Bytes());
      const auto at = [&](const SectorAddress& address, size_t size) {
        const auto offset = static_cast<size_t>(OffsetOf(format, address));
        return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
                     bytes.begin() + static_cast<ptrdiff_t>(offset + size));
      };
      EXPECT_EQ(at({0, 0, 1}, boot.size()), boot);
      EXPECT_EQ(at(secondAt, second.size()), second);
      EXPECT_EQ(at(tailAt, tail.size()), tail);
      // The rest of the second file's last sector and the sector before
      // the second file are zeros.
      EXPECT_EQ(at(secondAt, 1024).back(), 0);
      EXPECT_EQ(bytes[static_cast<size_t>(OffsetOf(format, secondAt)) - 1], 0);
      EXPECT_TRUE(VerifyImage(layout, image).AllMatch());
    }
  }
}

// Verify tells where a byte differs by the layout's own addresses.
TEST(ImageFormats, VerifyNamesTheSectorOfADifferenceByTheLayoutsFormat) {
  TempDir dir;
  const DiskFormat format{80, 2, 9, 512};
  Layout layout(format);
  Place(dir, layout, "a.bin", Pattern(4, 512 * 12), {0, 0, 1});
  const std::string image = dir.Path("disk.img");
  ASSERT_TRUE(CreateImage(layout, image, {}).Created());
  Bytes bytes = ReadAll(image);
  bytes[512 * 10 + 3] ^= 0x55;  // row 11: H1 C0 S2 on a 720K disk, H0 C0 S11 on a 1.44M one
  dir.Write("disk.img", bytes);
  const VerifyOutcome outcome = VerifyImage(layout, image);
  ASSERT_EQ(outcome.Runs.size(), 1u);
  EXPECT_EQ(VerdictText(outcome.Runs[0], outcome.ImageSize, ","),
            "differs at byte 5,123 (H1 C0 S2, row 11), byte 5,123 of the file");
}

// Patched over an image of another named format's size, a layout's files
// would land at other sectors: refused, naming both, the image untouched.
// A fresh image replaces it whole, and an image of a size no format has
// (one a short create made) is patched as before.
TEST(ImageFormats, AnImageOfAnotherFormatIsRefusedNamingBoth) {
  TempDir dir;
  const struct {
    const char* Name;
    DiskFormat Layout;
    int64_t ImageBytes;
    bool Fresh;
    std::string Refusal;  // empty: created
  } cases[] = {
      {"a 720K image under a 1.44M layout", kFloppy144, 737280, false,
       "it is 737,280 bytes, a 720K disk, and the layout lays out a 1.44M disk (1,474,560 "
       "bytes): its files would land at other sectors. Lay the layout out as 720K, or make the "
       "image fresh."},
      {"a 1.44M image under a 2.88M layout", {80, 2, 36, 512}, 1474560, false,
       "it is 1,474,560 bytes, a 1.44M disk, and the layout lays out a 2.88M disk (2,949,120 "
       "bytes): its files would land at other sectors. Lay the layout out as 1.44M, or make the "
       "image fresh."},
      {"a 2.88M image under a shape of its own", {83, 1, 11, 512}, 2949120, false,
       "it is 2,949,120 bytes, a 2.88M disk, and the layout lays out a 83/1/11 disk (467,456 "
       "bytes): its files would land at other sectors. Lay the layout out as 2.88M, or make the "
       "image fresh."},
      {"the layout's own size", {80, 2, 9, 512}, 737280, false, ""},
      {"a shape of the same size", {40, 2, 36, 512}, 1474560, false, ""},
      {"a fresh image", kFloppy144, 737280, true, ""},
      {"a size no format has", {80, 2, 9, 512}, 5000, false, ""},
  };
  const Bytes file = Pattern(5, 600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layout layout(c.Layout);
    Place(dir, layout, "f.bin", file, {0, 0, 2});
    const Bytes before = Pattern(6, static_cast<size_t>(c.ImageBytes));
    const std::string image = dir.Write("old.img", before);
    CreateOptions options;
    options.Fresh = c.Fresh;
    const std::optional<std::string> told = OutputRefusal(layout, image, options);
    const CreateResult made = CreateImage(layout, image, {}, options);
    if (c.Refusal.empty()) {
      EXPECT_FALSE(told) << *told;
      EXPECT_TRUE(made.Created()) << made.Report->Text;
      continue;
    }
    EXPECT_EQ(told, c.Refusal);
    EXPECT_EQ(made.Outcome, CreateOutcome::Refused);
    ASSERT_TRUE(made.Report);
    EXPECT_EQ(made.Report->Text,
              std::string(kImageFailedText) + "\n\"" + image + "\": " + c.Refusal);
    EXPECT_EQ(ReadAll(image), before);
  }
}

}  // namespace
}  // namespace sectorsmith
