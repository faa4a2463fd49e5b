// Opening and saving a layout of either kind through the one pair of
// calls both front ends use: each disk format through a text layout, the
// user's text kept by a save, a .dlf refusing what it cannot say.

#include "files/store/layout_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/io/file_io.h"
#include "files/io/inputs.h"
#include "test_files.h"
#include "text_layout_cases.h"

namespace sectorsmith {
namespace {

std::string Contents(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (ReadAll(path, kMaxTextLayoutBytes, bytes) != 0) return "(unreadable)";
  return {bytes.begin(), bytes.end()};
}

// Passing the characters as a vector makes Write store exactly this text; given a number, it makes
// a file of that size.
std::string WriteText(const TempDir& dir, const std::string& name, std::string_view text) {
  return dir.Write(name, std::vector<char>(text.begin(), text.end()));
}

// Adds one geometry to the named formats: 83 cylinders, 1 head and 11 sectors a track, which makes
// 913 sectors.
std::vector<DiskFormat> EveryFormat() {
  std::vector<DiskFormat> formats;
  for (const NamedFormat& named : DiskFormats()) formats.push_back(named.Format);
  formats.push_back({83, 1, 11, 512});
  return formats;
}

// Each format laid out from a text layout: a file at its first sector, one
// that ends at its last, and one held for a file not there; saved fresh
// and opened again, it is the same layout of the same format.
TEST(LayoutStore, EachFormatComesBackThroughATextLayout) {
  TempDir dir;
  dir.Write("boot.bin", 512);
  // 1529 bytes fill two sectors and part of a third, so the run is three sectors long.
  dir.Write("tail.bin", 3 * 512 - 7);
  for (const DiskFormat& format : EveryFormat()) {
    SCOPED_TRACE(FormatText(format));
    // Rows count from 1, so a run of three that ends at the last row starts two before it: with
    // 913 sectors it covers 911 to 913.
    const SectorAddress tail = *AddressOfRow(format, format.SectorsOnDisk() - 2);
    // A record gives path, name, head, cylinder and sector, in that order. gone.bin is never
    // written to disk, so it cannot be measured on opening.
    TextLayout written{format,
                       {"disk.img",
                        {{"boot.bin", "", 0, 0, 1},
                         {"gone.bin", "later", 0, 0, 2},
                         {"tail.bin", "end", tail.Head, tail.Cylinder, tail.Sector}}},
                       {.FullDisk = true, .Fresh = false, .KeepParameterBlock = false},
                       {}};
    const std::string path = WriteText(dir, "disk.toml", WriteTextLayout(written));

    Layout layout;
    const OpenedLayout opened = OpenLayout(path, layout);
    ASSERT_TRUE(opened.Load.Loaded) << opened.Load.Reports.at(0).Text;
    EXPECT_TRUE(opened.Text);
    EXPECT_EQ(opened.Format, format);
    EXPECT_EQ(layout.Format(), format);
    EXPECT_EQ(opened.Create, written.Create);
    EXPECT_EQ(opened.Source, Contents(path));
    // The missing file is not counted here. It is held apart with the reason it was refused, so
    // that a save can still write its record.
    ASSERT_EQ(layout.FileCount(), 2);
    EXPECT_EQ(layout.RunOf(1), (RowRange{1, 1}));
    EXPECT_EQ(layout.RunOf(2).Last, format.SectorsOnDisk());
    ASSERT_EQ(layout.Held().size(), 1u);
    EXPECT_EQ(layout.Held()[0].Refused, Refusal::Unmeasurable);

    const std::string copy = dir.Path("copy.toml");
    // With no source text given, the layout is written from scratch. The copy goes to the same
    // folder, so the relative paths stay as they are and the parsed result can equal what was
    // written.
    const StoredLayout stored =
        StoreLayout(layout, copy, {"disk.img", opened.Create, {}});
    ASSERT_TRUE(stored.Result.Saved()) << stored.Result.Report->Text;
    EXPECT_EQ(stored.Source, Contents(copy));
    EXPECT_EQ(ParseTextLayout(stored.Source).Layout, written);
    Layout again;
    ASSERT_TRUE(OpenLayout(copy, again).Load.Loaded);
    EXPECT_EQ(again.Format(), format);
    EXPECT_EQ(again.Files(), layout.Files());
    // The held record must survive the second opening too, or a save made while an input is
    // missing would lose it.
    EXPECT_EQ(again.Held(), layout.Held());
    EXPECT_EQ(again.Records(), layout.Records());
  }
}

TEST(LayoutStore, ADlfOpensAndSavesAsBefore) {
  TempDir dir;
  dir.Write("boot.bin", 700);
  const std::string dlf =
      WriteLayout(dir, "disk.dlf", {"disk.img", {{"boot.bin", "boot", 0, 0, 1}}});
  Layout viaLoad, viaOpen;
  // The same file is loaded by both calls, and the layouts and reports must agree: OpenLayout may
  // add to what LoadLayout does for a .dlf but not change it.
  const LoadOutcome loaded = LoadLayout(dlf, viaLoad);
  const OpenedLayout opened = OpenLayout(dlf, viaOpen);
  ASSERT_TRUE(opened.Load.Loaded);
  EXPECT_FALSE(opened.Text);
  EXPECT_EQ(opened.Format, kFloppy144);
  // Only a text layout has a source to keep for the next save.
  EXPECT_TRUE(opened.Source.empty());
  EXPECT_EQ(opened.Load.Reports, loaded.Reports);
  EXPECT_EQ(viaOpen, viaLoad);
  const std::vector<uint8_t> before = [&] {
    std::vector<uint8_t> bytes;
    ReadAll(dlf, kMaxLayoutFileSize, bytes);
    return bytes;
  }();
  // Saved beside the original, so no relative path has to change and the two files can be compared
  // byte for byte.
  const std::string again = dir.Path("again.dlf");
  ASSERT_TRUE(StoreLayout(viaOpen, again, {"disk.img", {}, {}}).Result.Saved());
  std::vector<uint8_t> after;
  ASSERT_EQ(ReadAll(again, kMaxLayoutFileSize, after), 0);
  EXPECT_EQ(after, before);
}

// A .dlf cannot say its format: saved as one, the layout would come back
// as 1.44M with every address another sector.
TEST(LayoutStore, ADlfOfAnyOtherFormatIsRefusedNamingTheTextLayout) {
  TempDir dir;
  dir.Write("boot.bin", 10);
  const std::string old = WriteLayout(dir, "old.dlf", {"old.img", {}});
  const std::string oldBytes = Contents(old);
  // A new file, one that exists already, and an extension in capitals, which must count as a .dlf
  // as well.
  for (const char* name : {"new.dlf", "old.dlf", "NEW.DLF"}) {
    SCOPED_TRACE(name);
    // 80 cylinders, 2 heads and 9 sectors of 512 bytes are 737,280 bytes, or 720K. With 9 sectors
    // a track, head 1 of cylinder 0 begins at row 10; with the 18 of a 1.44M disk it begins at row
    // 19.
    Layout layout({80, 2, 9, 512});
    ASSERT_TRUE(layout.AddFile(dir.Path("boot.bin"), "", 0, 0, 1, ProbeFile(dir.Path("boot.bin")))
                    .Placed());
    const std::string target = dir.Path(name);
    // Noted before the save, because old.dlf must still be there afterwards and the new names must
    // not appear.
    const bool existed = std::filesystem::exists(target);
    const StoredLayout stored = StoreLayout(layout, target, {"disk.img", {}, {}});
    EXPECT_EQ(stored.Result.Outcome, SaveOutcome::Failed);
    ASSERT_TRUE(stored.Result.Report);
    EXPECT_EQ(stored.Result.Report->Text,
              "Cannot save the layout to \"" + target +
                  "\": a .dlf layout is always 1.44M, and this one is 720K; save it as a text "
                  "layout (.toml) instead. Nothing was written.");
    EXPECT_EQ(std::filesystem::exists(target), existed);
  }
  EXPECT_EQ(Contents(old), oldBytes);
}

// What the user wrote stays: comments, blank lines, the order of the keys
// and a start given as a seek; only the edit changes the text.
TEST(LayoutStore, ASaveAfterAnEditKeepsTheUsersText) {
  TempDir dir;
  for (const char* name : {"boot.bin", "kernel.bin", "data.bin", "new.bin"}) dir.Write(name, 600);
  // A seek counts sectors from 0, so 9 is the tenth sector: with 9 sectors a track, that is head
  // 1, cylinder 0, sector 1. The start at 1/79/1 is row 1432 of 1440, which leaves room for the
  // two sectors of data.bin.
  constexpr std::string_view kWritten = R"(# Our 720K build disk.
version = 1
format = "720K"   # DD
output = "disk.img"

# The loader first.
[[file]]
path = "boot.bin"
at = "0/0/1"   # the boot sector

[[file]]
seek = 9        # head 1
path = "kernel.bin"

# Data, near the end.
[[file]]
path = "data.bin"
name = "data"
at = "1/79/1"
)";
  const std::string path = WriteText(dir, "disk.toml", kWritten);
  Layout layout;
  const OpenedLayout opened = OpenLayout(path, layout);
  ASSERT_TRUE(opened.Load.Loaded) << opened.Load.Reports.at(0).Text;
  ASSERT_EQ(layout.FileCount(), 3);
  // Saved with no change, the text is as it was, byte for byte.
  StoredLayout stored = StoreLayout(layout, path, {"disk.img", {}, opened.Source});
  ASSERT_TRUE(stored.Result.Saved());
  EXPECT_EQ(Contents(path), kWritten);

  // Slot 2 is kernel.bin, the second record. Its table goes together with the comment inside it,
  // while the comment above data.bin stays with data.bin.
  layout.RemoveSlot(2);
  // The layout gets the relative path it is to write, but the probe needs the full one, as the
  // test does not run in that folder. The new record is appended, although its start lies before
  // that of data.bin.
  ASSERT_TRUE(layout.AddFile("new.bin", "", 0, 40, 1, ProbeFile(dir.Path("new.bin"))).Placed());
  // The base is now the text the last save returned, not the one first opened, so each edit builds
  // on what is on disk. Setting Fresh brings in a [create] table ahead of the first file.
  stored = StoreLayout(layout, path, {"disk.img", {.Fresh = true}, stored.Source});
  ASSERT_TRUE(stored.Result.Saved()) << stored.Result.Report->Text;
  EXPECT_EQ(Contents(path), stored.Source);
  EXPECT_EQ(stored.Source, R"(# Our 720K build disk.
version = 1
format = "720K"   # DD
output = "disk.img"

[create]
fresh = true

# The loader first.
[[file]]
path = "boot.bin"
at = "0/0/1"   # the boot sector

# Data, near the end.
[[file]]
path = "data.bin"
name = "data"
at = "1/79/1"

[[file]]
path = "new.bin"
at = "0/40/1"
)");
}

// Saved into another folder, relative paths are rewritten to name the same
// files, as a .dlf's are; the output and the put files' inputs too.
TEST(LayoutStore, ASaveIntoAnotherFolderRebasesTheRelativePaths) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("a/in"));
  std::filesystem::create_directories(dir.Path("b"));
  // Only this input exists. The put sources are rewritten as paths, without the files having to be
  // there.
  dir.Write("a/in/boot.bin", 100);
  const std::string path = WriteText(dir, "a/disk.toml", R"(version = 1
format = "360K"
output = "out.img"

[[file]]
path = "in/boot.bin"
at = "0/0/1"

[[put]]
path = "in/kernel.bin"

[[put]]
path = "/abs/readme.txt"

[[put]]
folder = "in"
)");
  Layout layout;
  const OpenedLayout opened = OpenLayout(path, layout);
  ASSERT_TRUE(opened.Load.Loaded);
  // The folders a and b lie side by side, so a path stored from a/ gains "../a/" when seen from
  // b/: out.img becomes ../a/out.img. An absolute path stays as it is.
  const std::string moved = dir.Path("b/disk.toml");
  const StoredLayout stored =
      StoreLayout(layout, moved, {opened.Load.OutputPath, opened.Create, opened.Source});
  ASSERT_TRUE(stored.Result.Saved());
  const ParsedTextLayout parsed = ParseTextLayout(Contents(moved));
  ASSERT_TRUE(parsed.Layout);
  EXPECT_EQ(parsed.Layout->Content.OutputPath, "../a/out.img");
  ASSERT_EQ(parsed.Layout->Content.Records.size(), 1u);
  EXPECT_EQ(parsed.Layout->Content.Records[0].File, "../a/in/boot.bin");
  const std::vector<PutFile>& puts = parsed.Layout->FileSystem.Files;
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].Source, "../a/in/kernel.bin");
  EXPECT_EQ(puts[1].Source, "/abs/readme.txt");
  EXPECT_EQ(puts[2].Name, "in");  // a folder of the file system, no path of this one
  Layout again;
  ASSERT_TRUE(OpenLayout(moved, again).Load.Loaded);
  ASSERT_EQ(again.FileCount(), 1);
  // Both sides are brought to one form first, because the path from the layout may still contain
  // "../a".
  EXPECT_EQ(std::filesystem::weakly_canonical(again.InputPath(1)),
            std::filesystem::weakly_canonical(dir.Path("a/in/boot.bin")));
  // 40 cylinders, 2 heads and 9 sectors of 512 bytes are 368,640 bytes, or 360K.
  EXPECT_EQ(again.Format(), (DiskFormat{40, 2, 9, 512}));
}

// The file system a text layout holds reaches the layout on open, and a
// save writes it back in place, the user's comments kept.
TEST(LayoutStore, AFileSystemComesBackAndIsSavedInPlace) {
  TempDir dir;
  dir.Write("boot.bin", 100);
  const std::string path = WriteText(dir, "disk.toml", R"(version = 1
output = "out.img"

[filesystem] # fresh each time
label = "L"

[[file]]
path = "boot.bin"
at = "0/0/1"

# the kernel
[[put]]
path = "in/kernel.bin"   # not built yet
to = "/BOOT/"

[[put]]
folder = "EMPTY"
)");
  Layout layout;
  const OpenedLayout opened = OpenLayout(path, layout);
  ASSERT_TRUE(opened.Load.Loaded);
  LayoutFileSystem want;
  // A [filesystem] table means that Format is set; here it carries just a label.
  want.Format.emplace().Label = "L";
  want.Files.resize(2);
  want.Files[0].Source = "in/kernel.bin";
  // The "to" value ends with a slash, so it fills Folder and leaves Name empty. The source is not
  // on disk, and the layout loads all the same.
  want.Files[0].Folder = "/BOOT/";
  want.Files[1].What = PutFile::Kind::Folder;
  want.Files[1].Name = "EMPTY";
  EXPECT_EQ(layout.FileSystem(), want);

  LayoutFileSystem changed = want;
  // One mark on one put is changed, so the saved text may differ by one line, added after the "to"
  // of that put.
  changed.Files[0].Contiguous = true;
  layout.SetFileSystem(changed);
  ASSERT_TRUE(StoreLayout(layout, path, {opened.Load.OutputPath, opened.Create, opened.Source})
                  .Result.Saved());
  EXPECT_EQ(Contents(path), Replaced(opened.Source, "to = \"/BOOT/\"\n",
                                     "to = \"/BOOT/\"\ncontiguous = true\n"));
  Layout again;
  ASSERT_TRUE(OpenLayout(path, again).Load.Loaded);
  EXPECT_EQ(again.FileSystem(), changed);
}

// A layout of files put into a file system and no raw record is no empty
// one: it is saved as a text layout, and a .dlf, which cannot hold it,
// refuses it rather than dropping it, even with no record to save.
TEST(LayoutStore, ALayoutWithAFileSystemIsNeverDroppedOrHalfSaved) {
  TempDir dir;
  dir.Write("boot.bin", 10);
  const struct {
    const char* Name;
    bool Formats;
    bool Puts;
    bool Record;
    // The middle of the message, which depends on whether the layout formats, puts files, or does
    // both.
    std::string Why;
  } cases[] = {
      {"formatted, no record", true, false, false, "and this one formats one"},
      {"files put, no record", false, true, false,
       "and this one puts files into the image's file system"},
      {"both, and a record", true, true, true, "and this one formats one and puts files into it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layout layout;
    if (c.Record) {
      ASSERT_TRUE(
          layout.AddFile(dir.Path("boot.bin"), "", 0, 0, 1, ProbeFile(dir.Path("boot.bin"))).Placed());
    }
    LayoutFileSystem fileSystem;
    // An empty format, with no label or other setting, is still a request to format and must not
    // be taken for nothing.
    if (c.Formats) fileSystem.Format.emplace();
    if (c.Puts) {
      fileSystem.Files.resize(1);
      fileSystem.Files[0].Source = "k.bin";
    }
    layout.SetFileSystem(fileSystem);

    const std::string dlf = dir.Path("disk.dlf");
    // SaveLayout is called directly and then through StoreLayout, since the refusal has to hold on
    // both ways to a .dlf. The file must be absent after each.
    const SaveResult refused = SaveLayout(layout, "disk.img", dlf);
    EXPECT_EQ(refused.Outcome, SaveOutcome::Failed);
    ASSERT_TRUE(refused.Report);
    EXPECT_EQ(refused.Report->Text, "Cannot save the layout to \"" + dlf +
                                        "\": a .dlf layout cannot hold a file system, " + c.Why +
                                        "; save it as a text layout (.toml) instead. Nothing was "
                                        "written.");
    EXPECT_FALSE(std::filesystem::exists(dlf));
    EXPECT_EQ(StoreLayout(layout, dlf, {"disk.img", {}, {}}).Result.Outcome, SaveOutcome::Failed);
    EXPECT_FALSE(std::filesystem::exists(dlf));

    const std::string toml = dir.Path("disk.toml");
    // EvenWhenEmpty is not set, so the first two cases also show that a file system alone counts
    // as something to save.
    ASSERT_TRUE(StoreLayout(layout, toml, {"disk.img", {}, {}}).Result.Saved());
    Layout again;
    ASSERT_TRUE(OpenLayout(toml, again).Load.Loaded);
    EXPECT_EQ(again.FileSystem(), fileSystem);
    // The next case then starts without a layout left by this one.
    std::filesystem::remove(toml);
  }
}

TEST(LayoutStore, AnEmptyLayoutIsSavedOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir.Path("empty.toml");
  const Layout layout(DiskFormat{80, 2, 36, 512});
  // Nothing to save is an outcome of its own, not a failure, and no file is made.
  EXPECT_EQ(StoreLayout(layout, path, {"disk.img", {}, {}}).Result.Outcome, SaveOutcome::NothingToDo);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(StoreLayout(layout, path, {"disk.img", {}, {}}, {.EvenWhenEmpty = true}).Result.Saved());
  Layout again;
  const OpenedLayout opened = OpenLayout(path, again);
  ASSERT_TRUE(opened.Load.Loaded);
  // The format is the one thing besides the output path that an empty layout has to carry, so it
  // is not one to fall back on by default: 80 by 2 by 36 sectors is 2.88M.
  EXPECT_EQ(again.Format(), (DiskFormat{80, 2, 36, 512}));
  EXPECT_EQ(again.FileCount(), 0);
  EXPECT_EQ(opened.Load.OutputPath, "disk.img");
}

TEST(LayoutStore, WhatATextLayoutCannotKeepIsRefusedWritingNothing) {
  TempDir dir;
  dir.Write("boot.bin", 10);
  Layout layout;
  ASSERT_TRUE(layout.AddFile(dir.Path("boot.bin"), "", 0, 0, 1, ProbeFile(dir.Path("boot.bin")))
                  .Placed());
  const std::string path = dir.Path("disk.toml");
  // The first case fails on a value to be written, the second on the text the save is to build on,
  // which must parse before an edit can be worked into it.
  const struct {
    const char* Name;
    std::string Output;
    std::string Source;
    std::string Why;
  } cases[] = {
      {"an output with an edge space", " disk.img", "",
       "the output path \" disk.img\" begins or ends with a space, which a layout cannot keep"},
      {"a source that is no layout", "disk.img", "version = 2\n",
       "the text it was read from no longer reads as a layout ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const StoredLayout stored = StoreLayout(layout, path, {c.Output, {}, c.Source});
    EXPECT_EQ(stored.Result.Outcome, SaveOutcome::Failed);
    ASSERT_TRUE(stored.Result.Report);
    // Only the beginning of the message is compared, because in the second case the parser's own
    // reason follows the open bracket.
    EXPECT_NE(stored.Result.Report->Text.find("Cannot save the layout to \"" + path + "\": " + c.Why),
              std::string::npos)
        << stored.Result.Report->Text;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace sectorsmith
