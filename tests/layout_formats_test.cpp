// The model laid out over each disk format: rows, placement at the disk's
// last sector and past it, the map's cells, runs and notes.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "layout/disk_format.h"
#include "layout/layout.h"
#include "layout/map_cells.h"
#include "layout/map_notes.h"
#include "layout/map_runs.h"
#include "layout/run_shades.h"
#include "model_files.h"

namespace sectorsmith {
namespace {

// Every named format, and shapes of their own: one with a single head and
// an odd track, and one of 1024-byte sectors.
std::vector<DiskFormat> FormatsToLayOut() {
  std::vector<DiskFormat> formats;
  for (const NamedFormat& named : DiskFormats()) formats.push_back(named.Format);
  formats.push_back({83, 1, 11, 512});
  // This shape holds 80 * 2 * 9 = 1440 sectors of 1024 bytes, 1,474,560 bytes in all. Counting it
  // in 512-byte sectors would give 2880 rows, so a size fixed at 512 shows up in the tests.
  formats.push_back({80, 2, 9, 1024});
  return formats;
}

// Heads and cylinders count from 0 but sectors from 1, so only the first two lose one: 80
// cylinders, 2 heads and 18 sectors end at H1 C79 S18. An address lists the head first, a format
// the cylinders first.
SectorAddress LastAddress(const DiskFormat& format) {
  return {format.Heads - 1, format.Cylinders - 1, format.SectorsPerTrack};
}

TEST(LayoutFormats, ALayoutHasOneRowPerSectorOfItsFormat) {
  for (const DiskFormat& format : FormatsToLayOut()) {
    SCOPED_TRACE(FormatText(format));
    const Layout layout(format);
    EXPECT_EQ(layout.Format(), format);
    EXPECT_EQ(layout.RowCount(), format.SectorsOnDisk());
    // Rows count from 1, so the number of sectors is also the number of the last row.
    const int last = format.SectorsOnDisk();
    EXPECT_EQ(CellText(layout, last, MapColumn::Position, ","), std::to_string(last));
    // Offsets count from 0: row 2880 of 512-byte sectors starts at 2879 * 512 = 1,474,048. The
    // empty separator leaves the digits ungrouped, to match to_string.
    EXPECT_EQ(CellText(layout, last, MapColumn::Offset, ""),
              std::to_string(int64_t{last - 1} * format.BytesPerSector));
    // A row past the end gives an empty cell, not an error.
    EXPECT_EQ(CellText(layout, last + 1, MapColumn::Position, ","), "");
    // Slot 0 stands for free rows, so an empty layout is a single free run over the whole disk.
    EXPECT_EQ(MapRuns(layout, true), (std::vector<MapRun>{{0, {1, last}}}));
    const FreeSpace free = FindFreeSpace(layout);
    EXPECT_EQ(free, (FreeSpace{last, {1, last}}));
  }
  EXPECT_EQ(Layout().Format(), kFloppy144);
  EXPECT_EQ(Layout().RowCount(), 2880);
}

// A file of two sectors placed at the disk's last sector runs past it; one
// sector fits there; the sector after the last of a track and the head or
// cylinder after the last are off the disk.
TEST(LayoutFormats, PlacementReachesTheLastSectorOfEachFormatAndNoFurther) {
  FakeDir dir;
  for (const DiskFormat& format : FormatsToLayOut()) {
    SCOPED_TRACE(FormatText(format));
    const SectorAddress last = LastAddress(format);
    const int32_t sector = format.BytesPerSector;
    const struct {
      const char* Name;
      SectorAddress At;
      int64_t Size;
      Refusal Refused;
    } cases[] = {
        {"one sector at the last", last, sector, Refusal::None},
        {"a byte more at the last", last, sector + 1, Refusal::NoSpace},
        {"the whole disk from the first", {0, 0, 1}, format.Bytes(), Refusal::None},
        {"a byte more than the disk", {0, 0, 1}, format.Bytes() + 1, Refusal::NoSpace},
        {"the sector past a track", {0, 0, format.SectorsPerTrack + 1}, 1, Refusal::OutsideDisk},
        {"the head past the last", {format.Heads, 0, 1}, 1, Refusal::OutsideDisk},
        {"the cylinder past the last", {0, format.Cylinders, 1}, 1, Refusal::OutsideDisk},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      // A new layout for each case, so that rows taken by an earlier file cannot turn an expected
      // placement into a refusal.
      Layout layout(format);
      const std::string file = dir.Write("f", static_cast<size_t>(c.Size));
      const PlaceResult result = AddFile(layout, file, "f", c.At.Head, c.At.Cylinder, c.At.Sector);
      EXPECT_EQ(result.Refused, c.Refused) << result.Reason;
      // A refused file must leave no record behind, whichever refusal it was. The row checks below
      // hold only for a placed file.
      if (!result.Placed()) {
        EXPECT_EQ(layout.FileCount(), 0);
        continue;
      }
      // Dereferenced without a check because only placed cases get here, and their addresses are
      // on the disk.
      const int firstRow = *RowOfAddress(format, c.At);
      // Rounds up to whole sectors: 512 bytes give (512 + 511) / 512 = 1. The range below includes
      // both ends, hence the - 1.
      const int sectors = static_cast<int>((c.Size + sector - 1) / sector);
      EXPECT_EQ(result.Rows, (RowRange{firstRow, firstRow + sectors - 1}));
      EXPECT_EQ(layout.RunOf(result.Slot), result.Rows);
      EXPECT_EQ(layout.OccupantAt(result.Rows.Last), result.Slot);
      // The address is worked back from the last row, so the H, C and S cells are checked at the
      // end of the run and not only where the file was placed.
      const SectorAddress shown = *AddressOfRow(format, result.Rows.Last);
      EXPECT_EQ(CellText(layout, result.Rows.Last, MapColumn::H, ","), std::to_string(shown.Head));
      EXPECT_EQ(CellText(layout, result.Rows.Last, MapColumn::C, ","),
                std::to_string(shown.Cylinder));
      EXPECT_EQ(CellText(layout, result.Rows.Last, MapColumn::S, ","),
                std::to_string(shown.Sector));
    }
  }
}

TEST(LayoutFormats, TheRefusalOffTheDiskNamesTheFormatsLimits) {
  FakeDir dir;
  const std::string file = dir.Write("f", 10);
  const struct {
    DiskFormat Format;
    std::string Limits;
  } cases[] = {
      {kFloppy144, "the head is 0 or 1, the cylinder 0 to 79 and the sector 1 to 18."},
      {{40, 1, 8, 512}, "the head is 0, the cylinder 0 to 39 and the sector 1 to 8."},
      {{80, 2, 36, 512}, "the head is 0 or 1, the cylinder 0 to 79 and the sector 1 to 36."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatText(c.Format));
    Layout layout(c.Format);
    // Cylinder 84 is past the end of all three formats; head 1 is also off the single-headed one.
    const PlaceResult result = AddFile(layout, file, "f", 1, 84, 1);
    // Stops the test here when there is no report, since the next check dereferences it.
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Text,
              "The location H1 C84 S1 of \"f\" is outside the disk: " + c.Limits);
  }
}

// Rows the 1.44M disk does not have are taken by a larger format, and a
// held record's claim is cut at the format's last row, not at 2880.
TEST(LayoutFormats, ClaimsAndRunsFollowTheFormat) {
  const DiskFormat big{80, 2, 36, 512};
  HeldRecord record{"x", "x", 1, 79, 35, {}, Refusal::NoSpace, "why", 5000};
  // H1 C79 S35 is row (79 * 2 + 1) * 36 + 35 = 5759. The 5000 bytes need 10 sectors, but the claim
  // stops at row 5760.
  EXPECT_EQ(ClaimedRows(record, big), (RowRange{5759, 5760}));
  // With 18 sectors to a track, S35 is no address of this disk, so the claim is the empty range.
  EXPECT_EQ(ClaimedRows(record, kFloppy144), (RowRange{}));
  const DiskFormat small{40, 1, 8, 512};
  record = {"x", "x", 0, 39, 7, {}, Refusal::NoSpace, "why", 5000};
  // One head: 39 * 8 + 7 = 319, and the claim is cut at row 320.
  EXPECT_EQ(ClaimedRows(record, small), (RowRange{319, 320}));

  FakeDir dir;
  Layout layout(big);
  // Row 159 * 36 + 27 = 5751, so ten sectors end exactly at row 5760.
  ASSERT_TRUE(AddFile(layout, dir.Write("a", 512 * 10), "a", 1, 79, 27).Placed());
  EXPECT_EQ(MapRuns(layout, true),
            (std::vector<MapRun>{{0, {1, 5750}}, {1, {5751, 5760}}}));
  EXPECT_EQ(FreeSpaceText(FindFreeSpace(layout), layout.Format()),
            "5750 sectors free.\nLargest free run: 5750 sectors from H0 C0 S1, rows 1 to 5750.");
  // Slot 2 takes row 1, so the largest free run now starts at row 2 and both ends of the disk are
  // in use.
  ASSERT_TRUE(AddFile(layout, dir.Write("b", 512), "b", 0, 0, 1).Placed());
  EXPECT_EQ(FreeSpaceText(FindFreeSpace(layout), layout.Format()),
            "5749 sectors free.\nLargest free run: 5749 sectors from H0 C0 S2, rows 2 to "
            "5750.");
  RunShades shades;
  shades.AssignAll(layout);
  // -1 is the answer for a slot without a shade; both files must have one, the one in the last
  // rows included.
  EXPECT_NE(shades.Of(1), -1);
  EXPECT_NE(shades.Of(2), -1);
  // The byte offset is that of the run's first row: 5750 * 512 = 2,944,000.
  EXPECT_EQ(RunText(layout, 1, ","),
            dir.Path("a") + "\n5,120 bytes when placed, 10 sectors reserved\n"
                            "From H1 C79 S27 (byte 2,944,000), rows 5751 to 5760");
}

TEST(LayoutFormats, TheFormatIsChosenOnlyWhileTheLayoutHoldsNoRecord) {
  FakeDir dir;
  const DiskFormat small{40, 1, 8, 512};
  Layout layout;
  layout.SetFolder("/here");
  // Changing the format of an empty layout keeps its folder.
  ASSERT_TRUE(layout.SetFormat(small));
  EXPECT_EQ(layout.RowCount(), 320);
  EXPECT_EQ(layout.Folder(), "/here");
  // No cylinders, a sector size of 500 and 85 cylinders are each refused, and a refusal leaves the
  // format as it was.
  EXPECT_FALSE(layout.SetFormat({0, 2, 18, 512}));
  EXPECT_FALSE(layout.SetFormat({80, 2, 18, 500}));
  EXPECT_FALSE(layout.SetFormat({85, 2, 18, 512}));
  EXPECT_EQ(layout.Format(), small);

  ASSERT_TRUE(AddFile(layout, dir.Write("a", 1), "a", 0, 0, 1).Placed());
  EXPECT_FALSE(layout.SetFormat(kFloppy144));
  layout.RemoveSlot(1);
  // A retired slot is still a record of the table.
  EXPECT_FALSE(layout.SetFormat(kFloppy144));
  EXPECT_EQ(layout.Format(), small);

  Layout held(small);
  // A record held for a file that could not be read fixes the format just as a placed file does.
  ASSERT_TRUE(held.HoldUnbuilt(dir.Path("n"), "n", 0, 0, 1, "No such file").Placed());
  EXPECT_FALSE(held.SetFormat(kFloppy144));

  // Reset drops the records, so the format may change again. Without an argument it goes back to
  // the 1.44M disk, not to the format the layout had.
  layout.Reset();
  EXPECT_EQ(layout.Format(), kFloppy144);
  layout.Reset(small);
  EXPECT_EQ(layout.Format(), small);
  EXPECT_EQ(layout.FileCount(), 0);
  // The constructor has no result to return, so an impossible format throws here where SetFormat
  // returns false.
  EXPECT_THROW(Layout({0, 0, 0, 0}), std::invalid_argument);
}

}  // namespace
}  // namespace sectorsmith
