/*
 * Checks the disk format table and the functions that work on a format: the conversions between
 * row, address and byte offset, the parser for names and shapes, the text form, and the choice of
 * a shape from an image's size and parameter block. Expected values are written out by hand, so a
 * wrong entry in the table cannot confirm itself. The last test goes outside the program: it has
 * mformat make an image of each named format and compares the fields at the start of the image
 * with the table. The tests share only constants, so they can run in any order.
 */
#include "layout/disk_format.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fat_tools.h"

namespace sectorsmith {

// GoogleTest finds PrintTo by argument-dependent lookup, so it is declared in this namespace and
// not in the unnamed one below, where it could not link to its definition.
void PrintTo(const SectorAddress& a, std::ostream* os);  // geometry_test.cpp
// Makes a failed comparison show "1.44M" or "83/2/10" instead of raw bytes. It is not inline, so a
// second definition in another file of the same test program would clash at link time.
void PrintTo(const DiskFormat& f, std::ostream* os) { *os << FormatText(f); }

namespace {

// The ten formats written out here, not taken from the table under test.
struct FormatCase {
  // Spelled exactly as FormatText must return it; the same text must also parse back to the
  // format.
  const char* Name;
  int32_t Cylinders, Heads, Sectors;
  int64_t Bytes;
};
// The order counts, since the rows are compared with DiskFormats() index by index. No two sizes
// are equal, and the check that a size alone yields exactly one format rests on that.
constexpr FormatCase kTen[] = {
    {"160K", 40, 1, 8, 163840},    {"180K", 40, 1, 9, 184320},    {"320K", 40, 2, 8, 327680},
    {"360K", 40, 2, 9, 368640},    {"720K", 80, 2, 9, 737280},    {"1.2M", 80, 2, 15, 1228800},
    {"1.44M", 80, 2, 18, 1474560}, {"1.68M", 80, 2, 21, 1720320}, {"1.72M", 82, 2, 21, 1763328},
    {"2.88M", 80, 2, 36, 2949120},
};

TEST(DiskFormat, TheTenFormatsHaveTheirShapeSizeAndCorners) {
  // An ASSERT, because the loop indexes both tables with the same i and would run past the end of
  // a shorter one.
  ASSERT_EQ(DiskFormats().size(), std::size(kTen));
  for (size_t i = 0; i < std::size(kTen); ++i) {
    const FormatCase& want = kTen[i];
    SCOPED_TRACE(want.Name);
    const NamedFormat& named = DiskFormats()[i];
    EXPECT_EQ(named.Name, want.Name);
    const DiskFormat f = named.Format;
    EXPECT_EQ(f, (DiskFormat{want.Cylinders, want.Heads, want.Sectors, 512}));
    EXPECT_EQ(f.Bytes(), want.Bytes);
    EXPECT_EQ(int64_t{f.SectorsOnDisk()} * 512, want.Bytes);
    EXPECT_EQ(FormatText(f), want.Name);
    EXPECT_EQ(ParseDiskFormat(want.Name).Format, f);
    EXPECT_EQ(FormatsOfSize(want.Bytes), std::vector<DiskFormat>{f});

    const SectorAddress first{0, 0, 1};
    // Addresses are written head, cylinder, sector; the first two count from 0 and the sector from
    // 1. On a 1.44M disk this is {1, 79, 18}, row 80 * 2 * 18 = 2880, at offset 1,474,560 - 512 =
    // 1,474,048.
    const SectorAddress last{want.Heads - 1, want.Cylinders - 1, want.Sectors};
    EXPECT_EQ(RowOfAddress(f, first), 1);
    EXPECT_EQ(OffsetOfAddress(f, first), 0);
    EXPECT_EQ(RowOfAddress(f, last), f.SectorsOnDisk());
    EXPECT_EQ(OffsetOfAddress(f, last), want.Bytes - 512);
    EXPECT_EQ(AddressOfRow(f, 1), first);
    EXPECT_EQ(AddressOfRow(f, f.SectorsOnDisk()), last);
    // The sector after a track's last is the next head's (or cylinder's) first.
    const SectorAddress secondTrack =
        want.Heads == 2 ? SectorAddress{1, 0, 1} : SectorAddress{0, 1, 1};
    // On 1.44M, H1 C0 S1 is row 19; on 160K, with its single head, H0 C1 S1 is row 9.
    EXPECT_EQ(RowOfAddress(f, secondTrack), want.Sectors + 1);

    // Every row to its address and back, in disk order.
    for (int row = 1; row <= f.SectorsOnDisk(); ++row) {
      const std::optional<SectorAddress> at = AddressOfRow(f, row);
      // The test of the optional comes first, so an empty one is never dereferenced. ASSERT ends
      // the test at the first bad row instead of reporting thousands.
      ASSERT_TRUE(at && IsOnDisk(f, *at)) << "row " << row;
      ASSERT_EQ(RowOfAddress(f, *at), row);
    }

    // Just off each edge of the disk, and rows off the map.
    for (const SectorAddress off :
         {SectorAddress{0, 0, 0}, SectorAddress{0, 0, want.Sectors + 1},
          SectorAddress{want.Heads, 0, 1}, SectorAddress{-1, 0, 1},
          SectorAddress{0, want.Cylinders, 1}, SectorAddress{0, -1, 1}}) {
      // An address off the disk must be refused, not carried over: on 1.44M, H0 C0 S19 must not
      // turn into row 19, which belongs to H1 C0 S1.
      EXPECT_FALSE(IsOnDisk(f, off)) << AddressText(off);
      EXPECT_EQ(RowOfAddress(f, off), std::nullopt) << AddressText(off);
      EXPECT_EQ(OffsetOfAddress(f, off), std::nullopt) << AddressText(off);
    }
    // Rows count from 1, so 0 lies off the map just as 2881 does on a 1.44M disk.
    EXPECT_EQ(AddressOfRow(f, 0), std::nullopt);
    EXPECT_EQ(AddressOfRow(f, f.SectorsOnDisk() + 1), std::nullopt);
  }
}

// The 1.44M format answers as the fixed geometry does, row for row.
TEST(DiskFormat, The144FormatAgreesWithTheFixedGeometry) {
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    ASSERT_EQ(AddressOfRow(kFloppy144, row), AddressOfRow(row));
    ASSERT_EQ(RowOfAddress(kFloppy144, AddressOfRow(row)), RowOfAddress(AddressOfRow(row)));
  }
  // The loop stops at the fixed geometry's last row and compares no sizes, so extra cylinders or
  // another sector size would show only here.
  EXPECT_EQ(kFloppy144.Bytes(), kDiskBytes);
}

// Format decides how a case is judged: when set, the text must parse to it with an empty error;
// when nullopt, the error must contain the Error text.
struct ParseCase {
  const char* Text;
  std::optional<DiskFormat> Format;
  const char* Error;  // a part of the message, when refused
};

TEST(DiskFormat, ParsingNamesAndShapes) {
  // Names match in either case, but a missing letter or a leading space refuses them. Shapes take
  // plain digits: "-1" is read as a number and refused by its range, while "+80" and "99999999"
  // get the message about three decimal numbers. 84 and 63 are accepted as the upper limits, 85
  // and 64 refused just past them.
  const ParseCase cases[] = {
      {"1.44m", DiskFormat{80, 2, 18, 512}, ""},
      {"720k", DiskFormat{80, 2, 9, 512}, ""},
      {"DMF", DiskFormat{80, 2, 21, 512}, ""},
      {"dmf", DiskFormat{80, 2, 21, 512}, ""},
      {"80/2/18", DiskFormat{80, 2, 18, 512}, ""},
      {"84/2/63", DiskFormat{84, 2, 63, 512}, ""},
      {"1/1/1", DiskFormat{1, 1, 1, 512}, ""},
      {"83/1/10", DiskFormat{83, 1, 10, 512}, ""},
      {"", std::nullopt, "\"\" is no floppy format: give one of 160K, "},
      {"1.44", std::nullopt, "give one of 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 1.68M (DMF), "
                             "1.72M, 2.88M, or CYLINDERS/HEADS/SECTORS"},
      {" 1.44M", std::nullopt, "is no floppy format"},
      {"1440K", std::nullopt, "is no floppy format"},
      {"80/2", std::nullopt, "give one of"},
      {"80/2/18/512", std::nullopt, "give one of"},
      {"80/2/x", std::nullopt, "three decimal numbers"},
      {"80//18", std::nullopt, "three decimal numbers"},
      {"+80/2/18", std::nullopt, "three decimal numbers"},
      {"80/2/-1", std::nullopt, "sectors per track must be 1 to 63, not -1"},
      {"99999999/2/18", std::nullopt, "three decimal numbers"},
      {"85/2/18", std::nullopt, "a PC can address: cylinders must be 1 to 84, not 85"},
      {"0/2/18", std::nullopt, "cylinders must be 1 to 84, not 0"},
      {"80/3/18", std::nullopt, "heads must be 1 to 2, not 3"},
      {"80/0/18", std::nullopt, "heads must be 1 to 2, not 0"},
      {"80/2/64", std::nullopt, "sectors per track must be 1 to 63, not 64"},
      {"80/2/0", std::nullopt, "sectors per track must be 1 to 63, not 0"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const ParsedFormat parsed = ParseDiskFormat(c.Text);
    EXPECT_EQ(parsed.Format, c.Format);
    if (c.Format) {
      EXPECT_EQ(parsed.Error, "");
    } else {
      // An empty Error would be found in every message, so a refused case needs some text to prove
      // anything.
      EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << parsed.Error;
    }
  }
}

TEST(DiskFormat, AShapeOfItsOwnIsNamedByItsNumbers) {
  EXPECT_EQ(FormatText({83, 2, 10, 512}), "83/2/10");
  // Same counts as 720K but larger sectors, so the name would be wrong; the sector size is added
  // as a fourth number when it is not 512.
  EXPECT_EQ(FormatText({80, 2, 9, 1024}), "80/2/9/1024");
  EXPECT_EQ(NamedFormatOf({80, 2, 9, 1024}), nullptr);
}

TEST(DiskFormat, AParameterBlockTellsASizeWhichShapeItIs) {
  const DiskFormat f720{80, 2, 9, 512};
  struct Case {
    const char* Name;
    int64_t Bytes;
    // Written as bytes per sector, sectors per track, heads, total sectors. Cylinders are not
    // given and follow from the rest: 2880 / (36 * 2) = 40.
    std::optional<ParameterBlockShape> Block;
    std::vector<DiskFormat> Want;
  };
  // A block counts only if it fits the image: 2880 * 512 is not 737,280, and 1440 / (7 * 2) is no
  // whole number of cylinders. A block that fails falls back to the format known by size, whereas
  // 720 sectors of 1024 bytes do make 737,280 and win over 720K.
  const Case cases[] = {
      {"a size no format has", 1000000, std::nullopt, {}},
      {"the 1.44M size, no block", 1474560, std::nullopt, {kFloppy144}},
      {"a block that agrees", 737280, ParameterBlockShape{512, 9, 2, 1440}, {f720}},
      {"a 1.44M-sized block of 36 sectors", 1474560, ParameterBlockShape{512, 36, 2, 2880},
       {DiskFormat{40, 2, 36, 512}}},
      {"a block of another size is not believed", 737280, ParameterBlockShape{512, 18, 2, 2880},
       {f720}},
      {"a block of three heads is not believed", 737280, ParameterBlockShape{512, 9, 3, 1440},
       {f720}},
      {"a block whose total is no whole cylinder", 737280, ParameterBlockShape{512, 7, 2, 1440},
       {f720}},
      {"a block of 1024-byte sectors", 737280, ParameterBlockShape{1024, 9, 1, 720},
       {DiskFormat{80, 1, 9, 1024}}},
      {"a block of an odd sector size", 737280, ParameterBlockShape{500, 9, 2, 1474},
       {f720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FormatsOfSize(c.Bytes, c.Block), c.Want);
  }
}

// The table's file systems are those mtools writes for each shape: the
// parameter block of a fresh `mformat -t C -h H -s S` image, and of
// `mformat -f KB` for the sizes that option names.
TEST(DiskFormat, FileSystemParametersAreThoseMtoolsFormats) {
  if (FindTool("mformat").empty()) GTEST_SKIP() << "mformat (mtools) is not installed";
  // Named for this process: another build's run of this test may be under way.
  const std::string image =
      testing::TempDir() + "disk_format_mformat." + std::to_string(::getpid()) + ".img";
  // Returns the whole image, not just its first sector, so that the caller can check the size too.
  // The previous image is removed first, so nothing of the last format is left in the new one.
  const auto blockOf = [&](const std::vector<std::string>& how) {
    std::remove(image.c_str());
    std::vector<std::string> arguments{"-C", "-i", image};
    arguments.insert(arguments.end(), how.begin(), how.end());
    arguments.push_back("::");
    MustRun("mformat", arguments);
    std::ifstream in(image, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes;
  };
  // Reads two bytes, low byte first: 0x40 0x0B gives 0x0B40, or 2880.
  const auto word = [](const std::vector<unsigned char>& b, size_t at) {
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8));
  };
  for (const NamedFormat& named : DiskFormats()) {
    SCOPED_TRACE(std::string(named.Name));
    const DiskFormat& f = named.Format;
    std::vector<std::vector<std::string>> ways{{"-t", std::to_string(f.Cylinders), "-h",
                                                std::to_string(f.Heads), "-s",
                                                std::to_string(f.SectorsPerTrack)}};
    // mformat -f names every size but the two of 21 sectors.
    if (f.SectorsPerTrack != 21) ways.push_back({"-f", std::to_string(f.Bytes() / 1024)});
    for (const auto& way : ways) {
      SCOPED_TRACE(way.front());
      const std::vector<unsigned char> b = blockOf(way);
      // An ASSERT, because the reads below index up to byte 27 without a bounds check.
      ASSERT_EQ(static_cast<int64_t>(b.size()), f.Bytes());
      EXPECT_EQ(word(b, 11), f.BytesPerSector);
      EXPECT_EQ(b[13], named.Fat.SectorsPerCluster);
      EXPECT_EQ(word(b, 14), named.Fat.ReservedSectors);
      EXPECT_EQ(b[16], named.Fat.Fats);
      EXPECT_EQ(word(b, 17), named.Fat.RootEntries);
      EXPECT_EQ(word(b, 19), f.SectorsOnDisk());
      EXPECT_EQ(b[21], named.Fat.MediaDescriptor);
      EXPECT_EQ(word(b, 22), named.Fat.SectorsPerFat);
      EXPECT_EQ(word(b, 24), f.SectorsPerTrack);
      EXPECT_EQ(word(b, 26), f.Heads);
    }
  }
  std::remove(image.c_str());
}

}  // namespace
}  // namespace sectorsmith
