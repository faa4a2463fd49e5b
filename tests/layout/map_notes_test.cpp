/*
 * Pins down how the rows of a floppy layout are numbered, how its free rows are added up, and how
 * one placed file is described. Files of chosen sizes are written to a FakeDir, AddFile puts them
 * into a Layout, and FindFreeSpace or RunText is then asked about the result. Rows run from 1 to
 * 2880: the 18 sectors of head 0, those of head 1, then the next cylinder.
 */
#include "layout/map_notes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "model_files.h"

namespace sectorsmith {
// Defined with the geometry tests.
void PrintTo(const SectorAddress& a, std::ostream* os);
// GoogleTest finds PrintTo through the argument's namespace, so these overloads must stay outside
// the unnamed namespace below.
void PrintTo(const RowRange& r, std::ostream* os) { *os << "rows " << r.First << "-" << r.Last; }
void PrintTo(const FreeSpace& s, std::ostream* os) {
  *os << s.FreeSectors << " free, largest ";
  PrintTo(s.Largest, os);
}

namespace {

// The row is 36 * cylinder + 18 * head + sector: 36 * 79 + 18 + 18 = 2880, the last one.
TEST(MapNotes, EachRowHasItsOwnAddress) {
  const struct {
    int Row;
    SectorAddress At;
  } cases[] = {
      {1, {0, 0, 1}},   {18, {0, 0, 18}}, {19, {1, 0, 1}},
      {36, {1, 0, 18}}, {37, {0, 1, 1}},  {2880, {1, 79, 18}},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressOfRow(c.Row), c.At) << "row " << c.Row;
}

struct Placement {
  size_t Size;
  SectorAddress At;
};

struct FreeCase {
  const char* Name;
  std::vector<Placement> Placed;
  FreeSpace Expected;
  const char* Text;
};

// A placement at `row` (from 1) for a file of `sectors` sectors.
Placement At(int row, int sectors) {
  // Widened before multiplying; At(1, 2880) gives 1,474,560 bytes, the whole disk.
  return {static_cast<size_t>(sectors) * kBytesPerSector, AddressOfRow(row)};
}

TEST(MapNotes, FreeSpaceCountsEveryFreeRowAndFindsTheFirstLongestRun) {
  // The total covers gaps on both sides of a file: one on rows 100 to 102 leaves 99 rows before it
  // and 2778 after, 2877 in all.
  const FreeCase cases[] = {
      {"empty disk",
       {},
       {2880, {1, 2880}},
       "2880 sectors free.\nLargest free run: 2880 sectors from H0 C0 S1, rows 1 to 2880."},
      {"full disk", {At(1, 2880)}, {0, {}}, "No sector is free."},
      {"only the last row",
       {At(1, 2879)},
       {1, {2880, 2880}},
       "1 sector free.\nLargest free run: 1 sector from H1 C79 S18, row 2880."},
      {"only the first row",
       {At(2, 2879)},
       {1, {1, 1}},
       "1 sector free.\nLargest free run: 1 sector from H0 C0 S1, row 1."},
      {"the run after a file",
       {At(100, 3)},
       {2877, {103, 2880}},
       "2877 sectors free.\nLargest free run: 2778 sectors from H1 C2 S13, rows 103 to 2880."},
      {"the run before a file",
       {At(2000, 881)},
       {1999, {1, 1999}},
       "1999 sectors free.\nLargest free run: 1999 sectors from H0 C0 S1, rows 1 to 1999."},
      // Gaps of 10, 10 and 2: the first of the two longest.
      {"ties go to the first",
       {At(11, 5), At(26, 2853)},
       {22, {1, 10}},
       "22 sectors free.\nLargest free run: 10 sectors from H0 C0 S1, rows 1 to 10."},
      {"a longer run later",
       {At(3, 5), At(14, 2867)},
       {8, {8, 13}},
       "8 sectors free.\nLargest free run: 6 sectors from H0 C0 S8, rows 8 to 13."},
      {"files that touch",
       {At(1, 2), At(3, 2), At(5, 2870)},
       {6, {2875, 2880}},
       "6 sectors free.\nLargest free run: 6 sectors from H1 C79 S13, rows 2875 to 2880."},
  };
  FakeDir dir;
  for (const FreeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Layout layout;
    int n = 0;
    for (const Placement& p : c.Placed) {
      const std::string path = dir.Write("f" + std::to_string(++n), p.Size);
      ASSERT_TRUE(AddFile(layout, path, "f", p.At.Head, p.At.Cylinder, p.At.Sector).Placed());
    }
    const FreeSpace space = FindFreeSpace(layout);
    EXPECT_EQ(space, c.Expected);
    EXPECT_EQ(FreeSpaceText(space), c.Text);
  }
}

TEST(MapNotes, FreedRowsCountAsFreeAgain) {
  FakeDir dir;
  Layout layout;
  ASSERT_TRUE(AddFile(layout, dir.Write("a", 2048), "a", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout, dir.Write("b", 100), "b", 0, 0, 5).Placed());
  // RemoveFile takes a row, not a slot. Rows 1 to 4 come free again, b keeps row 5, and rows 6 to
  // 2880 stay the longest run.
  layout.RemoveFile(1);
  EXPECT_EQ(FindFreeSpace(layout), (FreeSpace{2879, {6, 2880}}));
}

TEST(MapNotes, RowsTheFileSystemClaimsAreNoRoom) {
  FakeDir dir;
  Layout layout;
  ASSERT_TRUE(AddFile(layout, dir.Write("boot", 512), "boot", 0, 0, 1).Placed());
  // The FATs and root folder, and a file further on: row 1 and the rows
  // between the claims stay free for raw records.
  layout.SetFileSystemClaims({{2, 33, "the file system's FAT"}, {40, 2000, "/BIG.BIN"}});
  // boot holds row 1; rows 34 to 39 give the 6 and rows 2001 to 2880 the 880.
  EXPECT_EQ(FindFreeSpace(layout), (FreeSpace{6 + 880, {2001, 2880}}));
}

TEST(MapNotes, ARunTellsWhereItCameFromAndWhereItLies) {
  FakeDir dir;
  Layout layout;
  const std::string three = dir.Write("three.bin", 1300);
  const std::string one = dir.Write("one.bin", 1);
  ASSERT_TRUE(AddFile(layout, three, "three.bin", 1, 0, 18).Placed());
  ASSERT_TRUE(AddFile(layout, one, "one.bin", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout, one, "again", 1, 79, 18).Placed());

  // The last argument separates thousands. Row 36 starts after 35 sectors, 35 * 512 = 17,920
  // bytes, and 1300 bytes need 3 sectors.
  EXPECT_EQ(RunText(layout, 1, "."), three +
                                         "\n1.300 bytes when placed, 3 sectors reserved\n"
                                         "From H1 C0 S18 (byte 17.920), rows 36 to 38");
  EXPECT_EQ(RunText(layout, 2, ","), one +
                                         "\n1 byte when placed, 1 sector reserved\n"
                                         "From H0 C0 S1 (byte 0), row 1");
  EXPECT_EQ(RunText(layout, 3, ","), one +
                                         "\n1 byte when placed, 1 sector reserved\n"
                                         "From H1 C79 S18 (byte 1,474,048), row 2880");
  // Row 36 is the first row of slot 1. The slot may still be asked about afterwards, but gives an
  // empty text.
  layout.RemoveFile(36);
  EXPECT_EQ(RunText(layout, 1, ","), "") << "a retired slot has no run";
}

}  // namespace
}  // namespace sectorsmith
