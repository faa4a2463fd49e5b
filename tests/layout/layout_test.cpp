#include "layout/layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>

#include "layout/base/text.h"
#include "layout/map_cells.h"
#include "model_files.h"

namespace sectorsmith {
void PrintTo(Refusal r, std::ostream* os) {
  constexpr const char* kNames[] = {"None",         "NoSpace",     "OutsideDisk",
                                    "Unmeasurable", "PathTooLong", "TableFull",
                                    "EdgeSpace",    "NameTooLong", "Unencodable",
                                    "EmptyFile"};
  *os << kNames[static_cast<int>(r)];
}

namespace {

// Every cell of the map and every field of the table: what "unchanged"
// means for a refused placement.
struct Snapshot {
  std::vector<std::string> Cells;
  std::vector<FileEntry> Files;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const Layout& layout) {
  Snapshot s;
  s.Cells.reserve(kSectorsOnDisk * 6);
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    for (int c = 0; c < static_cast<int>(MapColumn::Count); ++c) {
      s.Cells.push_back(CellText(layout, row, static_cast<MapColumn>(c), ","));
    }
  }
  s.Files = layout.Files();
  return s;
}

std::vector<std::string> Row(const Layout& layout, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < static_cast<int>(MapColumn::Count); ++c) {
    cells.push_back(CellText(layout, row, static_cast<MapColumn>(c), ","));
  }
  return cells;
}

using Cells = std::vector<std::string>;

class LayoutTest : public ::testing::Test {
 protected:
  FakeDir dir_;
  Layout layout_;

  std::string File(const std::string& name, size_t size) { return dir_.Write(name, size); }
};

TEST_F(LayoutTest, StartsWithAnEmptyTableAndFreeRowsThatShowOnlyPositionAndOffset) {
  EXPECT_EQ(layout_.FileCount(), 0);
  EXPECT_EQ(Row(layout_, 1), (Cells{"1", "0", "", "", "", ""}));
  EXPECT_EQ(Row(layout_, 2), (Cells{"2", "512", "", "", "", ""}));
  EXPECT_EQ(Row(layout_, 3), (Cells{"3", "1,024", "", "", "", ""}));
  EXPECT_EQ(Row(layout_, 2880), (Cells{"2880", "1,474,048", "", "", "", ""}));
  EXPECT_EQ(CellText(layout_, 2880, MapColumn::Offset, "."), "1.474.048");
  for (int row = 1; row <= kSectorsOnDisk; ++row) ASSERT_TRUE(layout_.IsFree(row)) << row;
  EXPECT_TRUE(layout_.IsFree(0));
  EXPECT_TRUE(layout_.IsFree(2881));
}

TEST_F(LayoutTest, PlacementsAcceptedAndRefused) {
  struct Step {
    const char* Name;
    size_t Size;
    SectorAddress At;
    Refusal Expected;
    RowRange Rows;  // filled on success
  };
  // One layout built step by step; each refusal must leave it as it was.
  const Step steps[] = {
      {"one-sector", 512, {0, 0, 1}, Refusal::None, {1, 1}},
      {"two-sectors", 513, {0, 0, 2}, Refusal::None, {2, 3}},
      {"right-after", 1024, {0, 0, 4}, Refusal::None, {4, 5}},  // starts on the row after the last
      {"last-hits", 1024, {0, 0, 17}, Refusal::None, {17, 18}},
      {"overlaps-end", 513, {1, 0, 17}, Refusal::None, {35, 36}},  // crosses into cylinder 1
      {"lands-on-start", 1, {0, 0, 3}, Refusal::NoSpace, {}},
      {"last-sector-hits", 2048, {0, 0, 14}, Refusal::NoSpace, {}},  // rows 14-16 free, 17 taken
      {"fits-before", 1536, {0, 0, 14}, Refusal::None, {14, 16}},
      {"empty-on-free", 0, {0, 1, 1}, Refusal::EmptyFile, {}},  // no row could show it
      {"last-row", 512, {1, 79, 18}, Refusal::None, {2880, 2880}},
      {"past-the-end", 1025, {1, 79, 17}, Refusal::NoSpace, {}},  // would need row 2881
      {"head-2", 1, {2, 0, 1}, Refusal::OutsideDisk, {}},
      {"head-minus", 1, {-1, 0, 1}, Refusal::OutsideDisk, {}},
      {"cylinder-80", 1, {0, 80, 1}, Refusal::OutsideDisk, {}},
      {"sector-0", 1, {0, 0, 0}, Refusal::OutsideDisk, {}},
      {"sector-19", 1, {0, 0, 19}, Refusal::OutsideDisk, {}},
      {"int-min", 1, {INT_MIN, INT_MIN, INT_MIN}, Refusal::OutsideDisk, {}},
      {"int-max", 1, {INT_MAX, INT_MAX, INT_MAX}, Refusal::OutsideDisk, {}},
      {"sector-int-max", 0, {0, 0, INT_MAX}, Refusal::OutsideDisk, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    const std::string path = File(step.Name, step.Size);
    const Snapshot before = Take(layout_);
    const PlaceResult result =
        AddFile(layout_, path, step.Name, step.At.Head, step.At.Cylinder, step.At.Sector);
    ASSERT_EQ(result.Refused, step.Expected);
    if (step.Expected == Refusal::None) {
      EXPECT_FALSE(result.Report);
      EXPECT_EQ(result.Rows, step.Rows);
      EXPECT_EQ(result.Slot, layout_.FileCount());
      const FileEntry& entry = layout_.Entry(result.Slot);
      EXPECT_EQ(entry.Size, static_cast<int32_t>(step.Size));
      EXPECT_EQ(entry.SectorCount, step.Rows.Count());
      EXPECT_EQ(entry.Start(), step.At);
      EXPECT_TRUE(entry.InUse);
      for (int row = step.Rows.First; row <= step.Rows.Last; ++row) {
        EXPECT_EQ(CellText(layout_, row, MapColumn::Filename, ","), step.Name);
      }
      continue;
    }
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Icon, MessageIcon::Critical);
    EXPECT_EQ(result.Report->Title, "Error");
    if (step.Expected == Refusal::NoSpace) {
      EXPECT_EQ(result.Report->Text, kNoSpaceText);
    } else if (step.Expected == Refusal::EmptyFile) {
      EXPECT_EQ(result.Report->Text,
                "Cannot place \"empty-on-free\": it is empty: there is nothing to place.");
      EXPECT_EQ(result.Reason, "it is empty: there is nothing to place");
    } else {
      EXPECT_NE(result.Report->Text.find("is outside the disk"), std::string::npos)
          << result.Report->Text;
    }
    EXPECT_TRUE(Take(layout_) == before) << "a refused placement changed the layout";
  }
}

TEST_F(LayoutTest, AnEmptyFileIsRefusedAndAByteIsOneSector) {
  // Refused by its own name, the one the map would have shown.
  const PlaceResult empty = AddFile(layout_, File("empty.bin", 0), "", 0, 0, 1);
  EXPECT_EQ(empty.Refused, Refusal::EmptyFile);
  ASSERT_TRUE(empty.Report);
  EXPECT_EQ(empty.Report->Text,
            "Cannot place \"empty.bin\": it is empty: there is nothing to place.");
  EXPECT_EQ(layout_.FileCount(), 0);
  EXPECT_TRUE(layout_.Records().empty());

  const PlaceResult one = AddFile(layout_, File("one", 1), "one", 0, 0, 1);
  ASSERT_TRUE(one.Placed());
  EXPECT_EQ(one.Rows, (RowRange{1, 1}));
}

TEST_F(LayoutTest, EachRowShowsItsOwnSectorAcrossATrackAndACylinder) {
  const PlaceResult result = AddFile(layout_, File("three", 3 * 512), "three", 1, 0, 18);
  ASSERT_TRUE(result.Placed());
  EXPECT_EQ(result.Rows, (RowRange{36, 38}));
  EXPECT_EQ(Row(layout_, 35), (Cells{"35", "17,408", "", "", "", ""}));
  EXPECT_EQ(Row(layout_, 36), (Cells{"36", "17,920", "three", "1", "0", "18"}));
  EXPECT_EQ(Row(layout_, 37), (Cells{"37", "18,432", "three", "0", "1", "1"}));
  EXPECT_EQ(Row(layout_, 38), (Cells{"38", "18,944", "three", "0", "1", "2"}));
  EXPECT_EQ(Row(layout_, 39), (Cells{"39", "19,456", "", "", "", ""}));
}

TEST_F(LayoutTest, FilesThatShareANameStayIndependent) {
  FakeDir other;
  const std::string first = dir_.Write("boot.bin", 512);
  const std::string second = other.Write("boot.bin", 1024);
  ASSERT_TRUE(AddFile(layout_, first, "boot.bin", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout_, second, "boot.bin", 0, 0, 5).Placed());

  // Both runs read "boot.bin", but each row knows its own file.
  EXPECT_EQ(CellText(layout_, 1, MapColumn::Filename, ","), "boot.bin");
  EXPECT_EQ(CellText(layout_, 5, MapColumn::Filename, ","), "boot.bin");
  ASSERT_NE(layout_.EntryAt(1), nullptr);
  ASSERT_NE(layout_.EntryAt(6), nullptr);
  EXPECT_EQ(layout_.EntryAt(1)->Path(), first);
  EXPECT_EQ(layout_.EntryAt(6)->Path(), second);

  // Removing the second run frees only its rows and retires only its slot.
  EXPECT_EQ(layout_.RemoveFile(6), (RowRange{5, 6}));
  EXPECT_FALSE(layout_.IsFree(1));
  EXPECT_TRUE(layout_.IsFree(5));
  EXPECT_TRUE(layout_.IsFree(6));
  EXPECT_TRUE(layout_.Entry(1).InUse);
  EXPECT_FALSE(layout_.Entry(2).InUse);
  EXPECT_EQ(layout_.EntryAt(1)->Path(), first);
}

TEST_F(LayoutTest, RemovalFreesTheRunAndKeepsTheRetiredSlot) {
  ASSERT_TRUE(AddFile(layout_, File("a", 1500), "a", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout_, File("b", 100), "b", 0, 0, 4).Placed());

  const Snapshot before = Take(layout_);
  EXPECT_TRUE(layout_.RemoveFile(10).Empty()) << "a free row removes nothing";
  EXPECT_TRUE(layout_.RemoveFile(std::nullopt).Empty());
  EXPECT_TRUE(layout_.RemoveFile(0).Empty());
  EXPECT_TRUE(layout_.RemoveFile(2881).Empty());
  EXPECT_TRUE(Take(layout_) == before);

  EXPECT_EQ(layout_.RemoveFile(2), (RowRange{1, 3}));
  EXPECT_EQ(Row(layout_, 2), (Cells{"2", "512", "", "", "", ""}));
  EXPECT_EQ(layout_.FileCount(), 2);
  EXPECT_FALSE(layout_.Entry(1).InUse);
  EXPECT_EQ(layout_.Entry(1).Path(), dir_.Path("a"));
  EXPECT_EQ(CellText(layout_, 4, MapColumn::Filename, ","), "b");

  // The freed rows take a new placement, which gets a new slot.
  const PlaceResult again = AddFile(layout_, File("c", 1536), "c", 0, 0, 1);
  ASSERT_TRUE(again.Placed());
  EXPECT_EQ(again.Slot, 3);
  EXPECT_EQ(layout_.EntryAt(3)->DisplayName(), "c");
}

TEST_F(LayoutTest, DisplayNamesAreNeverBlankAndAgreeBetweenMapAndEntry) {
  const std::string wide = std::string(63, 'w') + "\u00e9\u00e9";
  struct Case {
    std::string File;
    std::string Name;
    std::string Shown;
  };
  // A file's own name, which nobody chose, is cut to fit, given or not.
  const Case cases[] = {
      {"named", "kernel", "kernel"},
      {"unnamed", "", "unnamed"},
      {"blank", "   ", "blank"},
      {std::string(70, 'n'), "", std::string(64, 'n')},
      {wide, wide, std::string(63, 'w') + "\u00e9"},
  };
  int32_t sector = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const PlaceResult result = AddFile(layout_, File(c.File, 10), c.Name, 0, 0, sector++);
    ASSERT_TRUE(result.Placed());
    const FileEntry& entry = layout_.Entry(result.Slot);
    EXPECT_EQ(CellText(layout_, result.Rows.First, MapColumn::Filename, ","), c.Shown);
    EXPECT_EQ(entry.DisplayName(), c.Shown);
    EXPECT_EQ(CharCount(entry.FileName), kFileNameWidth);
    EXPECT_EQ(CharCount(entry.File), kFilePathWidth);
  }
}

TEST_F(LayoutTest, PathsLongerThanALayoutHoldsAreRefused) {
  // 256 characters fit; 257 do not. Characters, not bytes: é is two bytes.
  const std::string folder = dir_.Path("");
  // A folder name holds at most 255 bytes, so long paths go through
  // folders of 50 characters.
  const auto pathOf = [&](size_t chars, const std::string& fill) {
    std::string path = folder;
    for (size_t inName = 0; CharCount(path) < chars; ++inName) {
      if (inName == 50) {
        path += "/";
        inName = 0;
      }
      path += fill;
    }
    return path;
  };
  const std::string fits = pathOf(256, "\u00e9");
  const std::string tooLong = pathOf(257, "x");
  ASSERT_EQ(CharCount(fits), 256u);
  ASSERT_GT(fits.size(), 256u);
  for (const std::string& path : {fits, tooLong}) FakeSizes()[path] = 4;

  const PlaceResult placed = AddFile(layout_, fits, "", 0, 0, 1);
  ASSERT_TRUE(placed.Placed());
  EXPECT_EQ(layout_.Entry(placed.Slot).Path(), fits);

  const Snapshot before = Take(layout_);
  const PlaceResult refused = AddFile(layout_, tooLong, "long", 0, 0, 2);
  EXPECT_EQ(refused.Refused, Refusal::PathTooLong);
  ASSERT_TRUE(refused.Report);
  EXPECT_NE(refused.Report->Text.find("257 characters"), std::string::npos) << refused.Report->Text;
  EXPECT_TRUE(Take(layout_) == before);
}

// A layout pads paths with spaces and trims them when it writes the image
// or loads, so "boot.bin " would turn into the other file "boot.bin".
TEST_F(LayoutTest, PathsThatBeginOrEndWithASpaceAreRefused) {
  const std::string trailing = File("boot.bin ", 300);
  File("boot.bin", 600);
  for (const std::string& path : {trailing, " " + File("loader.bin", 10)}) {
    SCOPED_TRACE("[" + path + "]");
    const Snapshot before = Take(layout_);
    const PlaceResult result = AddFile(layout_, path, "", 0, 0, 1);
    EXPECT_EQ(result.Refused, Refusal::EdgeSpace);
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Text,
              "Cannot place \"" + path +
                  "\": its path begins or ends with a space, which a layout cannot keep. Rename "
                  "the file.");
    EXPECT_TRUE(Take(layout_) == before);
  }
  // A space inside the path is kept whole.
  const std::string inside = File("boot .bin", 300);
  const PlaceResult placed = AddFile(layout_, inside, "", 0, 0, 1);
  ASSERT_TRUE(placed.Placed());
  EXPECT_EQ(layout_.Entry(placed.Slot).Path(), inside);
}

// What Save could not write is refused when placed, as a long path is,
// while the user still knows which file it was.
TEST_F(LayoutTest, NamesAndPathsALayoutCannotKeepAreRefused) {
  const std::string plain = File("plain.bin", 10);
  const std::string own = File(std::string(70, 'o'), 10);
  const std::string lodz = File("\u0142.bin", 10);
  const std::string latin1 = File("caf\xE9.bin", 10);
  std::string wide64;
  for (int i = 0; i < 64; ++i) wide64 += "\u00e9";
  struct Case {
    const char* Name;
    std::string File;
    std::string FileName;
    Refusal Expected;
    std::string Text;  // the box, when refused; else the name the entry shows
  };
  const Case cases[] = {
      {"64 characters fit", plain, std::string(64, 'x'), Refusal::None, std::string(64, 'x')},
      {"64 two-byte characters fit", plain, wide64, Refusal::None, wide64},
      {"padding does not count", plain, std::string(60, 'x') + std::string(10, ' '), Refusal::None,
       std::string(60, 'x')},
      {"65 characters given", plain, std::string(65, 'x'), Refusal::NameTooLong,
       "Cannot place \"" + plain +
           "\": its display name is 65 characters long, and a layout holds names of at most 64."},
      {"the file's own name, given", own, std::string(70, 'o'), Refusal::None,
       std::string(64, 'o')},
      {"a path Windows-1252 cannot hold", lodz, "", Refusal::Unencodable,
       "Cannot place \"" + lodz +
           "\": its path holds the character \"\u0142\" (U+0142), which Windows-1252 cannot "
           "hold, and a layout keeps its paths in Windows-1252. Rename the file."},
      {"a path that is no UTF-8", latin1, "cafe", Refusal::Unencodable,
       "Cannot place \"" + latin1 +
           "\": its path holds the byte 0xE9, which is not valid UTF-8, and a layout keeps its "
           "paths in Windows-1252. Rename the file."},
      {"a name Windows-1252 cannot hold", plain, "\u0141\u00f3d\u017a", Refusal::Unencodable,
       "Cannot place \"" + plain +
           "\": its display name \"\u0141\u00f3d\u017a\" holds the character \"\u0141\" "
           "(U+0141), which Windows-1252 cannot hold, and a layout keeps its names in "
           "Windows-1252. Choose another name."},
      {"a name with a zero byte", plain, std::string("a\0b", 3), Refusal::Unencodable,
       "Cannot place \"" + plain +
           "\": its display name holds a zero byte, which a layout cannot keep."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Snapshot before = Take(layout_);
    const PlaceResult result = AddFile(layout_, c.File, c.FileName, 0, 0, 1);
    ASSERT_EQ(result.Refused, c.Expected);
    if (c.Expected == Refusal::None) {
      EXPECT_EQ(layout_.Entry(result.Slot).DisplayName(), c.Text);
      EXPECT_EQ(CellText(layout_, 1, MapColumn::Filename, ","), c.Text);
      layout_.RemoveSlot(result.Slot);
      continue;
    }
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Text, c.Text);
    EXPECT_FALSE(result.Reason.empty());
    EXPECT_TRUE(Take(layout_) == before) << "a refused placement changed the layout";
  }
}

// A cut name still answers to the whole of it: the file's own name is
// what the user knows it by.
TEST_F(LayoutTest, AnEntryGoesByItsNameAndByTheWholeOfItsOwnNameCut) {
  const std::string longName = std::string(60, 'a') + " tail.bin";  // 69 characters
  const std::string path = File(longName, 10);
  const std::string cut = std::string(60, 'a') + " tai";
  ASSERT_TRUE(AddFile(layout_, path, "", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout_, path, "short", 0, 0, 2).Placed());
  ASSERT_TRUE(AddFile(layout_, File("other.bin", 10), "", 0, 0, 3).Placed());
  const FileEntry& ownName = layout_.Entry(1);
  const FileEntry& named = layout_.Entry(2);
  const FileEntry& other = layout_.Entry(3);
  EXPECT_EQ(ownName.DisplayName(), cut);
  EXPECT_TRUE(ownName.GoesBy(cut));
  EXPECT_TRUE(ownName.GoesBy(longName));
  EXPECT_FALSE(ownName.GoesBy(longName + "x"));
  EXPECT_FALSE(ownName.GoesBy(cut + "x"));
  EXPECT_TRUE(named.GoesBy("short"));
  EXPECT_FALSE(named.GoesBy(longName)) << "a name of its own replaces the file's";
  EXPECT_TRUE(other.GoesBy("other.bin"));
  EXPECT_FALSE(other.GoesBy(longName));
}

TEST_F(LayoutTest, TheTableRefusesTheEntryPastItsSixteenBitCount) {
  // Removed entries keep their slots, so one row takes them all in turn.
  const std::string file = File("one", 1);
  for (int i = 0; i < kMaxFileCount; ++i) {
    ASSERT_TRUE(AddFile(layout_, file, "one", 0, 0, 1).Placed()) << i;
    layout_.RemoveFile(1);
  }
  EXPECT_EQ(layout_.FileCount(), INT16_MAX);
  const PlaceResult full = AddFile(layout_, file, "one", 0, 0, 1);
  EXPECT_EQ(full.Refused, Refusal::TableFull);
  ASSERT_TRUE(full.Report);
  EXPECT_EQ(layout_.FileCount(), INT16_MAX);
}

// Save writes held records too, so they take room a slot would need.
TEST_F(LayoutTest, HeldRecordsCountAgainstTheTableButOneBeingPlacedGivesUpItsOwn) {
  for (int i = 0; i < kMaxFileCount - 1; ++i) {
    layout_.Hold({"gone" + std::to_string(i), "", 0, 0, 2, {}, Refusal::Unmeasurable, "gone"});
  }
  ASSERT_TRUE(AddFile(layout_, File("a", 512), "a", 0, 0, 1).Placed());
  EXPECT_EQ(AddFile(layout_, File("b", 512), "b", 0, 0, 2).Refused, Refusal::TableFull);
  EXPECT_EQ(layout_.HoldUnbuilt(dir_.Path("c"), "", 0, 0, 3, "gone").Refused,
            Refusal::TableFull);
  const std::string gone = File("gone0", 512);
  EXPECT_TRUE(layout_.PlaceHeld(0, gone, LookAt(gone)).Placed());
  EXPECT_EQ(layout_.FileCount(), 2);
  EXPECT_EQ(layout_.Held().size(), static_cast<size_t>(kMaxFileCount - 2));
}

// A layout's records in the order Save writes them: what was loaded, in
// its order, then whatever came later.
class HeldRecordsTest : public ::testing::Test {
 protected:
  FakeDir dir_;
  Layout layout_;

  void SetUp() override {
    ASSERT_TRUE(AddFile(layout_, dir_.Write("a", 512), "a", 0, 0, 1).Placed());
    layout_.Hold(Missing("b", 2));
    ASSERT_TRUE(AddFile(layout_, dir_.Write("c", 512), "c", 0, 0, 3).Placed());
    layout_.Hold(Missing("d", 4));
  }

  HeldRecord Missing(const std::string& name, int32_t sector) const {
    return {dir_.Path(name), name, 0, 0, sector, {1, 2, 3}, Refusal::Unmeasurable,
            "No such file or directory"};
  }
  // Places held record `index` from a file `name` of `size` bytes.
  PlaceResult PlaceHeld(size_t index, const std::string& name, size_t size) {
    const std::string file = dir_.Write(name, size);
    return layout_.PlaceHeld(index, file, LookAt(file));
  }
  // A new run from `Row` on of a file of `Size` bytes (0: one not built
  // yet, held), placed against `layout_` with `With`, and the reason it is
  // refused (NoSpace, the layout unchanged), or empty when it is placed.
  struct RunCase {
    const char* Name;
    int Row;
    size_t Size;
    Claims With;
    std::string Reason;
  };
  void ExpectRuns(std::span<const RunCase> cases) {
    for (const RunCase& c : cases) {
      SCOPED_TRACE(c.Name);
      Layout layout = layout_;
      const SectorAddress at = *AddressOfRow(kFloppy144, c.Row);
      const std::string file = c.Size == 0 ? dir_.Path("new") : dir_.Write("new", c.Size);
      const PlaceResult result =
          c.Size == 0 ? layout.HoldUnbuilt(file, "new", at.Head, at.Cylinder, at.Sector,
                                           "No such file")
                      : layout.AddFile(file, "new", at.Head, at.Cylinder, at.Sector, LookAt(file),
                                       {}, c.With);
      if (c.Reason.empty()) {
        EXPECT_TRUE(result.Placed()) << result.Reason;
        continue;
      }
      EXPECT_EQ(result.Refused, Refusal::NoSpace);
      EXPECT_EQ(result.Reason, c.Reason);
      ASSERT_TRUE(result.Report);
      EXPECT_EQ(result.Report->Text, kNoSpaceText);
      EXPECT_TRUE(layout == layout_);
    }
  }
  // The records by name: slots by their display name, held ones by theirs.
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (const KeptRecord& kept : layout_.Records()) {
      names.push_back(kept.Slot != 0
                          ? layout_.Entry(kept.Slot).DisplayName()
                          : "(" + layout_.Held().at(static_cast<size_t>(kept.Held)).FileName + ")");
    }
    return names;
  }
};

TEST_F(HeldRecordsTest, HeldRecordsKeepTheirPlaceAmongTheSlots) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(Order(), (Names{"a", "(b)", "c", "(d)"}));
  EXPECT_EQ(layout_.FileCount(), 2);
  EXPECT_TRUE(layout_.IsFree(2)) << "a held record takes no row";

  // Placed, "d" takes its own place, not the end; a later file comes last.
  const PlaceResult d = PlaceHeld(1, "d", 600);
  ASSERT_TRUE(d.Placed());
  EXPECT_EQ(d.Rows, (RowRange{4, 5}));
  EXPECT_EQ(layout_.Entry(d.Slot).DisplayName(), "d");
  ASSERT_TRUE(AddFile(layout_, dir_.Write("e", 512), "e", 0, 0, 9).Placed());
  EXPECT_EQ(Order(), (Names{"a", "(b)", "c", "d", "e"}));

  // A removed slot stays in the order, for Save to pass over.
  layout_.RemoveFile(3);
  EXPECT_EQ(Order(), (Names{"a", "(b)", "c", "d", "e"}));
  EXPECT_FALSE(layout_.Entry(2).InUse);

  layout_.DropHeld(0);
  EXPECT_EQ(Order(), (Names{"a", "c", "d", "e"}));
  EXPECT_TRUE(layout_.Held().empty());
}

TEST_F(HeldRecordsTest, DroppingARecordRenumbersTheOnesAfterIt) {
  layout_.Hold(Missing("f", 6));
  layout_.DropHeld(1);
  using Names = std::vector<std::string>;
  EXPECT_EQ(Order(), (Names{"a", "(b)", "c", "(f)"}));
  // Placing the last one after the drop places the record still named so.
  const PlaceResult f = PlaceHeld(1, "f", 1);
  ASSERT_TRUE(f.Placed());
  EXPECT_EQ(layout_.Entry(f.Slot).Start(), (SectorAddress{0, 0, 6}));
  EXPECT_EQ(Order(), (Names{"a", "(b)", "c", "f"}));
}

TEST_F(HeldRecordsTest, ARefusedPlacementChangesNothing) {
  const Layout before = layout_;
  struct Case {
    const char* Name;
    size_t Size;
    Refusal Expected;
  };
  // "b" starts at row 2: 513 bytes reach row 3, which "c" holds.
  const Case cases[] = {{"missing", 0, Refusal::Unmeasurable},
                        {"empty", 0, Refusal::EmptyFile},
                        {"overlapping", 513, Refusal::NoSpace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file =
        c.Expected == Refusal::Unmeasurable ? dir_.Path(c.Name) : dir_.Write(c.Name, c.Size);
    EXPECT_EQ(layout_.PlaceHeld(0, file, LookAt(file)).Refused, c.Expected);
    EXPECT_TRUE(layout_ == before);
  }
}

TEST_F(HeldRecordsTest, AFileFoundElsewhereIsWhatTheSlotOpens) {
  const std::string elsewhere = dir_.Write("moved/b", 512);
  const PlaceResult b = layout_.PlaceHeld(0, dir_.Path("b"), LookAt(elsewhere),
                                          {elsewhere, "found by its name"});
  ASSERT_TRUE(b.Placed());
  const FileEntry& entry = layout_.Entry(b.Slot);
  EXPECT_EQ(entry.Path(), dir_.Path("b")) << "the stored path stays what Save writes";
  EXPECT_EQ(entry.FoundNote, "found by its name");
  EXPECT_EQ(layout_.InputPath(b.Slot), elsewhere);
  EXPECT_EQ(layout_.InputPath(1), dir_.Path("a"));
}

TEST(ClaimedRows, FromTheStartAsManyAsTheLastSizeNeedsAndAtLeastOne) {
  const struct {
    const char* Name;
    SectorAddress At;
    int64_t LastSize;
    RowRange Rows;
  } cases[] = {
      {"never measured", {0, 0, 5}, 0, {5, 5}},
      {"one sector", {0, 0, 5}, 512, {5, 5}},
      {"a byte more", {0, 0, 5}, 513, {5, 6}},
      {"cut at the last row", {1, 79, 17}, 5000, {2879, 2880}},
      {"larger than the disk", {0, 0, 1}, int64_t{1} << 40, {1, 2880}},
      {"off the disk", {0, 80, 1}, 512, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    HeldRecord record{"x.bin", "x.bin", c.At.Head, c.At.Cylinder, c.At.Sector, {},
                      Refusal::NoSpace, "why", c.LastSize};
    EXPECT_EQ(ClaimedRows(record), c.Rows);
  }
}

// A held record keeps its claim from every run the user adds now, so that
// no two records want one sector once their files are there; Load and a
// held record being placed compete against the placed rows alone.
TEST_F(HeldRecordsTest, ANewRunKeepsOffTheRowsHeldRecordsClaim) {
  // "e" was refused while its 1,500 bytes were there: rows 10 to 12.
  layout_.Hold({dir_.Path("e"), "e", 0, 0, 10, {}, Refusal::NoSpace, "overlaps", 1500});
  const std::string claimB = "which a record not placed keeps for its file \"" + dir_.Path("b") + "\"";
  const RunCase cases[] = {
      {"over a missing file's first row", 2, 512, Claims::Kept,
       "its row 2 overlaps \"b\" at row 2, " + claimB},
      {"beside them", 5, 512, Claims::Kept, ""},
      {"a run that starts before one", 4, 0, Claims::Kept,
       "its row 4 overlaps \"d\" at row 4, which a record not placed keeps for its file \"" +
           dir_.Path("d") + "\""},
      {"within a last known size", 12, 512, Claims::Kept,
       "its row 12 overlaps \"e\" at rows 10 to 12, which a record not placed keeps for its "
       "file \"" + dir_.Path("e") + "\""},
      {"past it", 13, 512, Claims::Kept, ""},
      {"a placed file told before a claim", 2, 6000, Claims::Kept,
       "its rows 2 to 13 overlap \"c\" at row 3"},
      {"not built yet, over a claim", 2, 0, Claims::Kept,
       "its row 2 overlaps \"b\" at row 2, " + claimB},
      {"not built yet, over a placed file", 3, 0, Claims::Kept,
       "its row 3 overlaps \"c\" at row 3"},
      {"not built yet, free", 6, 0, Claims::Kept, ""},
      {"as a load places it", 2, 512, Claims::Ignored, ""},
  };
  ExpectRuns(cases);
  // "d" found, 3,500 bytes from row 4 to 10: over "e"'s claim, as a load
  // of the two would place it.
  EXPECT_EQ(PlaceHeld(1, "d", 3500).Rows, (RowRange{4, 10}));
}

// The file system's areas and files, as a plan claims them: the FAT, the
// root folder, and a file in two runs; row 1 and the rows between are free.
std::vector<FileSystemClaim> PlannedClaims() {
  return {{2, 10, "the file system's FAT"},
          {20, 33, "the file system's root folder"},
          {40, 45, "/BOOT/KERNEL.BIN"},
          {50, 50, "/BOOT/KERNEL.BIN"}};
}

TEST_F(HeldRecordsTest, ARawRunKeepsOffTheFileSystem) {
  layout_.SetFileSystemClaims(PlannedClaims());
  const RunCase cases[] = {
      {"over the FAT's end", 9, 1024, Claims::Kept,
       "its rows 9 to 10 overlap the file system's FAT at rows 2 to 10"},
      {"just past the FAT", 11, 9 * 512, Claims::Kept, ""},
      {"one row of the root folder", 20, 1, Claims::Kept,
       "its row 20 overlaps the file system's root folder at rows 20 to 33"},
      {"a file's second run", 50, 512, Claims::Kept,
       "its row 50 overlaps \"/BOOT/KERNEL.BIN\" of the file system at row 50"},
      {"in the hole between a file's runs", 46, 4 * 512, Claims::Kept, ""},
      {"a placed file told before the file system", 3, 20 * 512, Claims::Kept,
       "its rows 3 to 22 overlap \"c\" at row 3"},
      {"as a load places it", 11, 40 * 512, Claims::Ignored,
       "its rows 11 to 50 overlap the file system's root folder at rows 20 to 33"},
      {"not built yet, over a file", 40, 0, Claims::Kept,
       "its row 40 overlaps \"/BOOT/KERNEL.BIN\" of the file system at rows 40 to 45"},
      {"not built yet, free", 51, 0, Claims::Kept, ""},
  };
  ExpectRuns(cases);
  // A held record found at last keeps off the file system too.
  Layout layout = layout_;
  layout.SetFileSystemClaims({{4, 4, "/A.BIN"}});
  const std::string d = dir_.Write("d", 512);
  EXPECT_EQ(layout.PlaceHeld(1, d, LookAt(d)).Reason,
            "its row 4 overlaps \"/A.BIN\" of the file system at row 4");
}

// Before a file system is laid over a layout, the raw records in its way
// are named, placed and held alike, each with the first claim it meets.
TEST_F(HeldRecordsTest, TheRecordsInTheFileSystemsWayAreNamed) {
  // "e" was refused while its 1,500 bytes were there: rows 20 to 22.
  layout_.Hold({dir_.Path("e"), "e", 1, 0, 2, {}, Refusal::NoSpace, "overlaps", 1500});
  ASSERT_TRUE(AddFile(layout_, dir_.Write("f", 600), "f", 0, 1, 8).Placed());  // rows 44 to 45
  const std::vector<ClaimConflict> conflicts = layout_.ClaimConflicts(PlannedClaims());
  std::vector<std::string> texts;
  for (const ClaimConflict& conflict : conflicts) texts.push_back(conflict.Text());
  // "a" at row 1 is clear of every claim.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "\"b\" at row 2 overlaps the file system's FAT at rows 2 to 10",
                       "\"c\" at row 3 overlaps the file system's FAT at rows 2 to 10",
                       "\"d\" at row 4 overlaps the file system's FAT at rows 2 to 10",
                       "\"e\" at rows 20 to 22 overlaps the file system's root folder at rows 20 "
                       "to 33",
                       "\"f\" at rows 44 to 45 overlaps \"/BOOT/KERNEL.BIN\" of the file system "
                       "at rows 40 to 45"}));
  ASSERT_EQ(conflicts.size(), 5u);
  EXPECT_EQ(conflicts[0].Record, (KeptRecord{0, 0}));
  EXPECT_EQ(conflicts[1].Record, (KeptRecord{2, -1}));
  EXPECT_EQ(conflicts[3].Rows, (RowRange{20, 22}));
  EXPECT_EQ(conflicts[4].Record, (KeptRecord{3, -1}));
  EXPECT_TRUE(layout_.ClaimConflicts({{100, 2880, "/BIG.BIN"}}).empty());
}

TEST_F(LayoutTest, AFileNotBuiltYetIsHeldOnlyWhereItCouldBePlaced) {
  struct Case {
    const char* Name;
    std::string File;
    SectorAddress At;
    Refusal Expected;
  };
  const Case cases[] = {
      {"on the disk", dir_.Path("kernel.bin"), {1, 79, 18}, Refusal::None},
      {"off the disk", dir_.Path("k"), {0, 80, 1}, Refusal::OutsideDisk},
      {"edge space", dir_.Path("k "), {0, 0, 1}, Refusal::EdgeSpace},
      {"unencodable", dir_.Path("\u0141"), {0, 0, 1}, Refusal::Unencodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Layout before = layout_;
    const PlaceResult held = layout_.HoldUnbuilt(c.File, "", c.At.Head, c.At.Cylinder,
                                                 c.At.Sector, "No such file or directory");
    EXPECT_EQ(held.Refused, c.Expected);
    if (c.Expected != Refusal::None) {
      EXPECT_TRUE(held.Report);
      EXPECT_TRUE(layout_ == before);
      continue;
    }
    EXPECT_EQ(held.Slot, 0);
    ASSERT_EQ(layout_.Held().size(), 1u);
    const HeldRecord& record = layout_.Held().front();
    EXPECT_EQ(record.File, c.File);
    EXPECT_EQ(record.FileName, "kernel.bin") << "the name a placement would give it";
    EXPECT_EQ(record.Start(), c.At);
    EXPECT_TRUE(record.Stored.empty());
    EXPECT_EQ(record.Refused, Refusal::Unmeasurable);
    EXPECT_EQ(layout_.FileCount(), 0);
  }
}

// Reset keeps the dropped entries to reuse their storage: nothing of the
// files placed before may show through in the ones placed after.
TEST_F(LayoutTest, PlacementsAfterAResetAreThoseOfAFreshLayout) {
  const std::string deep = dir_.Path(std::string(90, 'd'));
  const std::string longPath = deep + "/" + std::string(90, 'p');
  FakeSizes()[longPath] = 5000;
  struct Placement {
    std::string File;
    std::string Name;
    SectorAddress At;
  };
  const std::vector<Placement> before = {
      {longPath, "", {1, 79, 1}},  // its own name, 90 characters, cut to 64
      {File("big", 9000), "", {0, 0, 1}},
      {File("gone", 700), "gone", {0, 40, 1}},
  };
  const std::vector<Placement> after = {
      {File("s", 10), "s", {0, 0, 2}}, {File("empty", 0), "", {1, 0, 1}},
      {File("t", 513), "", {0, 0, 1}},  // refused: overlaps "s"
      {longPath, "\u00e9", {0, 0, 3}}, {File("u", 1024), "u u", {1, 79, 17}},
  };
  for (const Placement& p : before) {
    ASSERT_TRUE(AddFile(layout_, p.File, p.Name, p.At.Head, p.At.Cylinder, p.At.Sector).Placed());
  }
  layout_.RemoveFile(layout_.RunOf(3).First);
  layout_.Reset();

  Layout fresh;
  for (const Placement& p : after) {
    SCOPED_TRACE(p.File);
    const PlaceResult reused =
        AddFile(layout_, p.File, p.Name, p.At.Head, p.At.Cylinder, p.At.Sector);
    const PlaceResult made = AddFile(fresh, p.File, p.Name, p.At.Head, p.At.Cylinder, p.At.Sector);
    EXPECT_EQ(reused.Refused, made.Refused);
    EXPECT_EQ(reused.Report, made.Report);
  }
  EXPECT_EQ(layout_.Files(), fresh.Files());
  EXPECT_TRUE(Take(layout_) == Take(fresh));
}

TEST_F(LayoutTest, ResetReturnsToTheStartState) {
  ASSERT_TRUE(AddFile(layout_, File("a", 600), "a", 0, 0, 1).Placed());
  layout_.RemoveFile(1);
  ASSERT_TRUE(AddFile(layout_, File("b", 600), "b", 0, 0, 5).Placed());
  layout_.Reset();
  EXPECT_TRUE(layout_ == Layout());
  EXPECT_EQ(layout_.FileCount(), 0);
}

// A relative path is opened from the layout's folder; a layout in "/"
// names its files as "/boot.bin", not "//boot.bin".
TEST(PathAgainst, ARelativePathIsTakenFromTheFolder) {
  const struct {
    const char* Folder;
    const char* Path;
    const char* Opened;
  } cases[] = {
      {"/proj", "boot.bin", "/proj/boot.bin"}, {"/proj", "sub/../b.bin", "/proj/sub/../b.bin"},
      {"/", "boot.bin", "/boot.bin"},          {"/proj/", "boot.bin", "/proj/boot.bin"},
      {"/proj", "/abs/b.bin", "/abs/b.bin"},   {"", "boot.bin", "boot.bin"},
      {"/proj", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathAgainst(c.Folder, c.Path), c.Opened) << c.Folder << " + " << c.Path;
    Layout layout;
    layout.SetFolder(c.Folder);
    EXPECT_EQ(layout.Resolve(c.Path), c.Opened) << c.Folder << " + " << c.Path;
  }
}

}  // namespace
}  // namespace sectorsmith
