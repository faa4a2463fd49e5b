// The planned disk of a layout's file system: its times without a fixed
// one, its default serial, the rows it claims, what it refuses, and the
// files put into an image that holds a file system already.

#include "files/image/file_system_plan.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "files/disk/fat12_entries.h"
#include "files/disk/fat12_format.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "put_files.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

using namespace fat12_entries;

constexpr int64_t k2001 = 978307201;  // 2001-01-01 00:00:01 UTC
constexpr int64_t k2005 = 1104537603;
constexpr int64_t k2010 = 1262304005;

// A format with one setting changed by `change`.
FileSystemFormat Settings(const std::function<void(FileSystemFormat&)>& change) {
  FileSystemFormat format;
  change(format);
  return format;
}

void SetTime(const std::string& path, int64_t seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes " + path);
}

// The time of the entry named `name` (11 bytes as stored) among the rows
// `first` to `last` of `image`, written and created alike.
EntryTime TimeOf(const std::vector<uint8_t>& image, int first, int last, const std::string& name) {
  const size_t at = EntryOffset(image, first, last, name);
  const auto get16 = [&](size_t field) {
    return static_cast<uint16_t>(image[at + field] | image[at + field + 1] << 8);
  };
  EXPECT_EQ(get16(kCreatedTimeAt), get16(kWrittenTimeAt)) << name;
  EXPECT_EQ(get16(kCreatedDateAt), get16(kWrittenDateAt)) << name;
  EXPECT_EQ(get16(kReadDateAt), get16(kWrittenDateAt)) << name;
  return {get16(kWrittenDateAt), get16(kWrittenTimeAt)};
}

class PlanTest : public FatImageTest {
 protected:
  void SetUp() override {
    FatImageTest::SetUp();
    if (IsSkipped()) return;
    ::unsetenv("SOURCE_DATE_EPOCH");
    ::setenv("TZ", "UTC", 1);
  }

  std::string Input(const std::string& name, size_t size, int64_t time) {
    const std::string path = dir_.Path(name);
    WriteBytes(path, Noise(static_cast<uint32_t>(size + name.size()), size));
    SetTime(path, time);
    return path;
  }

  // A layout of the 1.44M disk that formats it with `format` and puts
  // `files`.
  static Layout Formatted(std::vector<PutFile> files, FileSystemFormat format = {}) {
    Layout layout;
    LayoutFileSystem fileSystem;
    fileSystem.Format = std::move(format);
    fileSystem.Files = std::move(files);
    layout.SetFileSystem(std::move(fileSystem));
    return layout;
  }
};

// Each file keeps its own time, each folder and the label take the newest
// of what they hold, an empty folder the disk's newest: the bytes are the
// tools' when each copy is made at its file's time.
TEST_F(PlanTest, WithoutAFixedTimeEachFileKeepsItsOwnAndFoldersTheNewestTheyHold) {
  const std::string a = Input("A.BIN", 700, k2010);
  const std::string b = Input("B.BIN", 1500, k2001);
  const std::string c = Input("C.BIN", 40, k2005);
  const Layout layout = Formatted({FilePut(a), FilePut(b, "/BOOT/"), FilePut(c, "/BOOT/"),
                                   FolderPut("/", "EMPTY")},
                                  Settings([](FileSystemFormat& f) {
                                    f.Serial = 0x1234ABCD;
                                    f.Oem = "mkfs.fat";
                                  }));
  const PlannedDisk planned = PlanFileSystem(layout, "");
  ASSERT_FALSE(planned.Refusal) << planned.Refusal->Text;

  // The tools, each change at the time it is given.
  const std::string theirs = dir_.Path("theirs.img");
  MustRun("mkfs.fat", {"-C", "-i", "1234ABCD", "-f", "2", "-r", "224", "-s", "1", "-S", "512", "-g",
                       "2/18", "-M", "0xF0", "-R", "1", theirs, "1440"});
  const auto at = [](int64_t time, const std::function<void()>& run) {
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", std::to_string(time));
    run();
  };
  at(k2010, [&] { CopyIn(theirs, a, "/A.BIN"); });
  at(k2005, [&] { MakeFolderOn(theirs, "/BOOT"); });
  at(k2001, [&] { CopyIn(theirs, b, "/BOOT/B.BIN"); });
  at(k2005, [&] { CopyIn(theirs, c, "/BOOT/C.BIN"); });
  at(k2010, [&] { MakeFolderOn(theirs, "/EMPTY"); });
  std::vector<uint8_t> expected = ReadBytes(theirs);
  std::vector<uint8_t> ours = planned.Bytes;
  std::fill(expected.begin() + kBootCodeAt, expected.begin() + kBootCodeEnd, 0);
  std::fill(ours.begin() + kBootCodeAt, ours.begin() + kBootCodeEnd, 0);
  EXPECT_EQ(ours, expected);

  const FatShape& shape = planned.FileSystem->Shape;
  const RowRange root = shape.RootFolder();
  EXPECT_EQ(TimeOf(ours, root.First, root.Last, "A       BIN"), *EntryTimeOf(k2010));
  EXPECT_EQ(TimeOf(ours, root.First, root.Last, "BOOT       "), *EntryTimeOf(k2005));
  EXPECT_EQ(TimeOf(ours, root.First, root.Last, "EMPTY      "), *EntryTimeOf(k2010));
  const RowRange data{shape.FirstDataRow(), shape.Format.SectorsOnDisk()};
  EXPECT_EQ(TimeOf(ours, data.First, data.Last, "C       BIN"), *EntryTimeOf(k2005));

  // The label's time is the newest too, and the same inputs give the same
  // disk, serial and all.
  FileSystemFormat labelled;
  labelled.Label = "TIMES";
  const Layout withLabel =
      Formatted({FilePut(a), FilePut(b, "/BOOT/"), FilePut(c, "/BOOT/")}, labelled);
  const PlannedDisk first = PlanFileSystem(withLabel, "");
  ASSERT_FALSE(first.Refusal);
  EXPECT_EQ(TimeOf(first.Bytes, root.First, root.Last, "TIMES      "), *EntryTimeOf(k2010));
  EXPECT_EQ(PlanFileSystem(withLabel, "").Bytes, first.Bytes);
}

// The serial a layout gets unless it names one: the same for the same
// layout and inputs, another when a file's path, size or time is another.
TEST_F(PlanTest, TheDefaultSerialFollowsTheLayoutAndItsFilesAlone) {
  const std::string a = Input("A.BIN", 700, k2001);
  const auto serialOf = [](const Layout& layout) {
    const PlannedDisk planned = PlanFileSystem(layout, "");
    EXPECT_FALSE(planned.Refusal);
    return planned.Bytes.empty() ? 0u
                                 : static_cast<uint32_t>(planned.Bytes[39] | planned.Bytes[40] << 8 |
                                                         planned.Bytes[41] << 16 |
                                                         uint32_t{planned.Bytes[42]} << 24);
  };
  const uint32_t serial = serialOf(Formatted({FilePut(a)}));
  EXPECT_EQ(serialOf(Formatted({FilePut(a)})), serial);
  EXPECT_NE(serialOf(Formatted({FilePut(a, "/", "OTHER.BIN")})), serial) << "another path";
  EXPECT_NE(serialOf(Formatted({})), serial) << "no file";
  EXPECT_NE(serialOf(Formatted({FilePut(a)}, Settings([](FileSystemFormat& f) { f.Oem = "OTHEROEM"; }))), serial) << "another OEM name";
  SetTime(a, k2005);
  EXPECT_NE(serialOf(Formatted({FilePut(a)})), serial) << "another time";
  SetTime(a, k2001);
  WriteBytes(a, Noise(1, 701));
  SetTime(a, k2001);
  EXPECT_NE(serialOf(Formatted({FilePut(a)})), serial) << "another size";
  EXPECT_EQ(serialOf(Formatted({FilePut(a)}, Settings([](FileSystemFormat& f) { f.Serial = 0xCAFEF00D; }))), 0xCAFEF00Du);
}

// The rows the disk takes beside its raw records: the FATs, the root
// folder and each file's and folder's clusters by its path, never row 1,
// the reserved sectors or the clusters kept for a raw record.
TEST_F(PlanTest, ClaimsNameTheFatsTheRootAndEachFileByItsRows) {
  const std::string kernel = Input("kernel.bin", 1500, k2001);
  Layout layout = Formatted({FilePut(kernel, "/BOOT/"), FilePut(kernel, "/", "a long name.txt")},
                            Settings([](FileSystemFormat& f) { f.Reserved = 2; }));
  // A raw record on cluster 3 (row 35 of this shape: the data starts at
  // row 35 with two reserved sectors).
  const std::string raw = Input("raw.bin", 512, k2001);
  const SectorAddress under = *AddressOfRow(layout.Format(), 36);
  ASSERT_TRUE(AddFile(layout, raw, "", under.Head, under.Cylinder, under.Sector).Placed());
  const PlannedDisk planned = PlanFileSystem(layout, "", PlanOptions{k2005});
  ASSERT_FALSE(planned.Refusal) << planned.Refusal->Text;
  const std::vector<FileSystemClaim> expected = {
      {3, 20, "the file system's FAT"},
      {21, 34, "the file system's root folder"},
      {35, 35, "/BOOT"},
      {37, 39, "/BOOT/kernel.bin"},
      {40, 42, "/a long name.txt"},
  };
  EXPECT_EQ(planned.Claims, expected);
  EXPECT_EQ(planned.FileSystem->At(36).Use, DiskUse::Bad);
}

struct RefusalCase {
  const char* Name;
  std::function<Layout(const TempDir&)> Make;
  std::string Refusal;  // with "DIR" for the test's folder
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class PlanRefusals : public PlanTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlanRefusals, NameTheFileOrTheImageAndWhy) {
  const RefusalCase& test = GetParam();
  const Layout layout = test.Make(dir_);
  const PlannedDisk planned = PlanFileSystem(layout, dir_.Path("out.img"));
  ASSERT_TRUE(planned.Refusal);
  std::string expected = test.Refusal;
  for (size_t at; (at = expected.find("DIR")) != std::string::npos;) {
    expected.replace(at, 3, dir_.Path(""));
  }
  EXPECT_EQ(planned.Refusal->Text, expected);
  EXPECT_TRUE(planned.Bytes.empty());
  // Create refuses it alike, before anything is made.
  const CreateResult created = CreateImage(layout, dir_.Path("out.img"), nullptr);
  EXPECT_EQ(created.Outcome, CreateOutcome::Refused);
  EXPECT_EQ(created.Report->Text, std::string(kImageFailedText) + "\n" + expected);
}

Layout FormattedWith(std::vector<PutFile> files) {
  Layout layout;
  layout.SetFileSystem({FileSystemFormat{}, std::move(files)});
  return layout;
}

Layout Unformatted(std::vector<PutFile> files) {
  Layout layout;
  LayoutFileSystem fileSystem;
  fileSystem.Files = std::move(files);
  layout.SetFileSystem(std::move(fileSystem));
  return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRefusals,
    ::testing::Values(
        RefusalCase{"MissingInput",
                    [](const TempDir& dir) {
                      Layout layout;
                      layout.SetFileSystem({FileSystemFormat{}, {FilePut(dir.Path("gone.bin"))}});
                      return layout;
                    },
                    "The file \"DIRgone.bin\" put at /gone.bin cannot be read: No such file or "
                    "directory."},
        RefusalCase{"FolderInput",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory(dir.Path("sub"));
                      Layout layout;
                      layout.SetFileSystem({FileSystemFormat{}, {FilePut(dir.Path("sub"), "/X/")}});
                      return layout;
                    },
                    "The file \"DIRsub\" put at /X/sub cannot be read: it is a folder."},
        RefusalCase{"InputOlderThan1980",
                    [](const TempDir& dir) {
                      const std::string old = dir.Write("old.bin", 5);
                      SetTime(old, 1);
                      Layout layout;
                      layout.SetFileSystem({FileSystemFormat{}, {FilePut(old)}});
                      return layout;
                    },
                    "The file \"DIRold.bin\" put at /old.bin was last changed in 1970, outside "
                    "1980 to 2107, the years a folder entry holds. Give it another time (touch), "
                    "or set SOURCE_DATE_EPOCH."},
        RefusalCase{"InputLargerThanTheDisk",
                    [](const TempDir& dir) {
                      const std::string big = dir.Write("big.bin", 0);
                      std::filesystem::resize_file(big, 64ull << 30);
                      Layout layout;
                      layout.SetFileSystem({FileSystemFormat{}, {FilePut(big)}});
                      return layout;
                    },
                    "The file \"DIRbig.bin\" put at /big.bin is 68,719,476,736 bytes, more than "
                    "the whole disk holds (1,474,560 bytes)."},
        // Not read: the two before it hold more than the disk.
        RefusalCase{"FilesPastAFullDiskAreNotRead",
                    [](const TempDir& dir) {
                      Layout layout;
                      layout.SetFileSystem({FileSystemFormat{},
                                            {FilePut(dir.Write("a.bin", 1000000)),
                                             FilePut(dir.Write("b.bin", 1000000)),
                                             FilePut(dir.Path("not there.bin"))}});
                      return layout;
                    },
                    "No room on the disk for /b.bin: 543,232 bytes more are needed."},
        RefusalCase{"NoImage",
                    [](const TempDir& dir) {
                      return Unformatted({FilePut(dir.Write("a.bin", 5))});
                    },
                    "Files are put only into a FAT12 file system: the layout formats none, and "
                    "there is no image at \"DIRout.img\" to put them into. Give the layout a "
                    "format, or choose an image that holds a FAT12 file system."},
        RefusalCase{"ImageWithoutAFileSystem",
                    [](const TempDir& dir) {
                      dir.Write("out.img", std::vector<char>(kDiskBytes, 0));
                      return Unformatted({FilePut(dir.Write("a.bin", 5))});
                    },
                    "Files are put only into a FAT12 file system: the layout formats none, and "
                    "the image \"DIRout.img\" holds none. Give the layout a format, or choose an "
                    "image that holds a FAT12 file system."},
        RefusalCase{"SettingsNoFat12Has",
                    [](const TempDir& dir) {
                      Layout layout;
                      layout.SetFileSystem(
                          {Settings([](FileSystemFormat& f) { f.ClusterSectors = 3; }), {FilePut(dir.Write("a.bin", 5))}});
                      return layout;
                    },
                    "No FAT12 file system fits 1.44M: sectors per cluster must be a power of two "
                    "from 1 to 128, not 3."},
        RefusalCase{"FirstInAFolder",
                    [](const TempDir& dir) {
                      return FormattedWith({FirstPut(dir.Write("a.bin", 5), "/BOOT/")});
                    },
                    "/BOOT/a.bin cannot be the root folder's first entry: it goes into /BOOT/, "
                    "and only a file put into the root folder can be."},
        RefusalCase{"FirstAFolder",
                    [](const TempDir&) {
                      PutFile folder = FolderPut("/", "EMPTY");
                      folder.First = true;
                      return FormattedWith({folder});
                    },
                    "/EMPTY cannot be the root folder's first entry: it is a folder, and only a "
                    "file can be."},
        RefusalCase{"TwoAskToBeFirst",
                    [](const TempDir& dir) {
                      return FormattedWith(
                          {FirstPut(dir.Write("a.bin", 5)), FirstPut(dir.Write("b.bin", 5))});
                    },
                    "/a.bin and /b.bin both ask to be the root folder's first entry, and only "
                    "one can be. Leave one of them unmarked."},
        RefusalCase{"FirstAfterAPutIntoTheRoot",
                    [](const TempDir& dir) {
                      return FormattedWith(
                          {FilePut(dir.Write("b.bin", 5)), FirstPut(dir.Write("a.bin", 5))});
                    },
                    "/a.bin cannot be the root folder's first entry: /b.bin, before it in the "
                    "layout, goes into the root folder. Put /a.bin first in the layout."},
        RefusalCase{"FirstAfterAFolderMadeInTheRoot",
                    [](const TempDir& dir) {
                      return FormattedWith({FilePut(dir.Write("b.bin", 5), "/BOOT/"),
                                            FirstPut(dir.Write("a.bin", 5))});
                    },
                    "/a.bin cannot be the root folder's first entry: /BOOT/b.bin, before it in "
                    "the layout, makes the folder /BOOT there. Put /a.bin first in the layout."},
        RefusalCase{"FirstWhereTheImagesLabelIs",
                    [](const TempDir& dir) {
                      MakeFat(dir.Path("out.img"), {"-n", "OLD LABEL"});
                      return Unformatted({FirstPut(dir.Write("a.bin", 5))});
                    },
                    "/a.bin cannot be the root folder's first entry: the volume label \"OLD "
                    "LABEL\" is there."},
        // The first slot is free (a file deleted), the second is not, and
        // the long name needs three.
        RefusalCase{"FirstWhereTheImageHoldsAFileInASlotItNeeds",
                    [](const TempDir& dir) {
                      const std::string image = dir.Path("out.img");
                      MakeFat(image);
                      CopyIn(image, dir.Write("gone.txt", 5), "/GONE.TXT");
                      CopyIn(image, dir.Write("keep.txt", 5), "/KEEP.TXT");
                      DeleteFrom(image, "/GONE.TXT");
                      return Unformatted({FirstPut(dir.Write("a long name.bin", 5))});
                    },
                    "/a long name.bin cannot be the root folder's first entry: it needs the "
                    "first 3 entries, and entry 2 holds /KEEP.TXT."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

// A put asked first leads the root folder, its long name's parts and
// all, and the label's entry follows it: the bytes of the tools when the
// disk is labelled once that file is on it (mkfs.fat with no label,
// mcopy of the file, mlabel, which writes the boot sector's label too,
// then the rest). Its clusters are the first, as the layout's first put.
TEST_F(PlanTest, AFirstPutLeadsTheRootFolderAndTheLabelFollowsIt) {
  struct Case {
    const char* Name;
    std::string FirstName;  // as the file system stores its short entry
    size_t Parts;           // of its long name
    std::string Label;
  };
  const Case cases[] = {
      {"ShortName", "LOADER  BIN", 0, "BOOTDISK"},
      {"LongName", "THELOA~1BIN", 2, "MY DISK"},
      {"NoLabel", "LOADER  BIN", 0, ""},
  };
  FixToolsTime(k2005);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    const std::string loader =
        Input(test.Parts > 0 ? "the loader.bin" : "LOADER.BIN", 3000, k2001);
    const std::string kernel = Input("KERNEL.SYS", 5000, k2001);
    const std::string notes = Input("read me.txt", 700, k2001);
    const Layout layout = Formatted({FirstPut(loader), FilePut(kernel), FilePut(notes, "/DOCS/")},
                                    Settings([&](FileSystemFormat& f) {
                                      f.Serial = 0x1234ABCD;
                                      f.Oem = "mkfs.fat";
                                      f.Label = test.Label;
                                    }));
    const std::string image = dir_.Path(std::string(test.Name) + ".img");
    CreateOptions options;
    options.FixedTime = k2005;
    const CreateResult created = CreateImage(layout, image, nullptr, options);
    ASSERT_TRUE(created.Created()) << created.Report->Text;

    const std::string theirs = dir_.Path(std::string(test.Name) + "-theirs.img");
    MakeFat(theirs, {"-i", "1234ABCD"});
    CopyIn(theirs, loader, "/" + std::filesystem::path(loader).filename().string());
    if (!test.Label.empty()) MustRun("mlabel", {"-i", theirs, "::" + test.Label});
    CopyIn(theirs, kernel, "/KERNEL.SYS");
    MakeFolderOn(theirs, "/DOCS");
    CopyIn(theirs, notes, "/DOCS/read me.txt");
    std::vector<uint8_t> ours = ReadBytes(image);
    std::vector<uint8_t> expected = ReadBytes(theirs);
    std::fill(ours.begin() + kBootCodeAt, ours.begin() + kBootCodeEnd, 0);
    std::fill(expected.begin() + kBootCodeAt, expected.begin() + kBootCodeEnd, 0);
    EXPECT_EQ(FirstDifference(ours, expected), -1);

    // Read back: slot 0 is the loader's (a long-name part before its short
    // entry), the label's entry is next, and the tools read both.
    const DiskFileSystem fileSystem = Read(image);
    const size_t root =
        static_cast<size_t>(fileSystem.Shape.OffsetOf(fileSystem.Shape.RootFolder().First));
    const auto slot = [&](size_t n) { return ours.data() + root + n * kEntryBytes; };
    for (size_t part = 0; part < test.Parts; ++part) {
      EXPECT_EQ(slot(part)[kAttributesAt], kLongNamePart);
    }
    EXPECT_EQ(std::string(slot(test.Parts), slot(test.Parts) + 11), test.FirstName);
    EXPECT_EQ(fileSystem.Items.front().FirstCluster, 2);
    if (!test.Label.empty()) {
      EXPECT_EQ(slot(test.Parts + 1)[kAttributesAt], kVolumeLabel);
      EXPECT_NE(MustRun("mdir", {"-i", image, "::/"}).find("Volume in drive : is " + test.Label),
                std::string::npos);
      // The boot sector's label, padded to its 11 bytes.
      std::string padded = test.Label;
      padded.resize(11, ' ');
      EXPECT_NE(MustRun("minfo", {"-i", image}).find("disk label=\"" + padded + "\""),
                std::string::npos);
    }
    const ToolRun fsck = RunTool("fsck.fat", {"-n", image});
    EXPECT_EQ(fsck.Status, 0) << fsck.Output;
  }
}

// Without a format, a first put goes into the image's root folder ahead
// of what it holds only where those slots are free (a file deleted
// there), and a put before it into a folder the image holds already makes
// no root entry ahead of it.
TEST_F(PlanTest, AFirstPutIntoAnImageTakesItsFreedFirstSlot) {
  FixToolsTime(k2005);
  const std::string image = dir_.Path("disk.img");
  MakeFat(image, {"-i", "0BADF00D"});
  Put(image, "/GONE.TXT", 100);
  const std::vector<uint8_t> keep = Put(image, "/KEEP.TXT", 700);
  MakeFolderOn(image, "/BOOT");
  DeleteFrom(image, "/GONE.TXT");
  const std::string loader = Input("LOADER.BIN", 1500, k2001);
  const std::string kernel = Input("KERNEL.SYS", 600, k2001);
  const Layout layout = Unformatted({FilePut(kernel, "/BOOT/"), FirstPut(loader)});
  CreateOptions options;
  options.FixedTime = k2005;
  const CreateResult created = CreateImage(layout, image, nullptr, options);
  ASSERT_TRUE(created.Created()) << created.Report->Text;
  const std::vector<uint8_t> bytes = ReadBytes(image);
  const DiskFileSystem fileSystem = Read(image);
  const size_t root =
      static_cast<size_t>(fileSystem.Shape.OffsetOf(fileSystem.Shape.RootFolder().First));
  EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(root),
                        bytes.begin() + static_cast<std::ptrdiff_t>(root) + 11),
            "LOADER  BIN");
  EXPECT_EQ(MustRun("mtype", {"-i", image, "::/KEEP.TXT"}), std::string(keep.begin(), keep.end()));
  const ToolRun fsck = RunTool("fsck.fat", {"-n", image});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;
}

// Without a format the image's own file system takes the files, and keeps
// its own: the bytes are those of mcopy onto the same image.
// A folder named again in another case is the same folder, for the
// letters of the short names' code page as for A to Z: one folder made,
// both files in it, by the name it was first given.
TEST_F(PlanTest, AFolderNamedInAnotherCaseIsTheSameFolder) {
  const std::string a = Input("a.txt", 5, k2001);
  const std::string b = Input("b.txt", 7, k2001);
  const std::string c = Input("c.txt", 9, k2001);
  const Layout layout = Formatted(
      {FilePut(a, "/Répertoire/"), FilePut(b, "/RÉPERTOIRE/"), FilePut(c, "/répertoire/Été/")});
  const PlannedDisk planned = PlanFileSystem(layout, "");
  ASSERT_FALSE(planned.Refusal) << planned.Refusal->Text;
  ASSERT_TRUE(planned.FileSystem.has_value());
  std::vector<std::string> paths;
  for (const DiskItem& item : planned.FileSystem->Items) paths.push_back(ShownPath(item));
  EXPECT_EQ(paths, (std::vector<std::string>{"/Répertoire", "/Répertoire/a.txt",
                                             "/Répertoire/b.txt", "/Répertoire/Été",
                                             "/Répertoire/Été/c.txt"}));
}

TEST_F(PlanTest, FilesGoIntoTheImagesOwnFileSystemAndItsFilesStay) {
  const ScopedEnv epoch("SOURCE_DATE_EPOCH", std::to_string(k2005));
  const std::string image = dir_.Path("disk.img");
  MakeFat(image, {"-i", "0BADF00D"});
  const std::vector<uint8_t> old = Put(image, "/OLD.TXT", 3000);
  MakeFolderOn(image, "/BOOT");
  // Bytes past the disk's end, which a patch keeps as they are.
  std::vector<uint8_t> longer = ReadBytes(image);
  const std::vector<uint8_t> trailer = Noise(5, 1000);
  longer.insert(longer.end(), trailer.begin(), trailer.end());
  WriteBytes(image, longer);
  const std::string theirs = dir_.Path("theirs.img");
  std::filesystem::copy_file(image, theirs);
  const std::string kernel = Input("kernel.bin", 5000, k2001);
  CopyIn(theirs, kernel, "/BOOT/kernel.bin");
  CopyIn(theirs, kernel, "/NEW.BIN");

  const Layout layout =
      Unformatted({FilePut(kernel, "/BOOT/"), FilePut(kernel, "/", "NEW.BIN")});
  CreateOptions options;
  options.FixedTime = k2005;
  const std::vector<uint8_t> before = ReadBytes(image);
  const CreateResult created = CreateImage(layout, image, nullptr, options);
  ASSERT_TRUE(created.Created()) << created.Report->Text;
  EXPECT_EQ(FirstDifference(ReadBytes(image), ReadBytes(theirs)), -1);
  EXPECT_EQ(MustRun("mtype", {"-i", image, "::/OLD.TXT"}), std::string(old.begin(), old.end()));
  EXPECT_EQ(RunTool("fsck.fat", {"-n", image}).Status, 0);
  EXPECT_TRUE(VerifyImage(layout, image).AllMatch());

  // Fresh would keep no file system to put them into.
  WriteBytes(image, before);
  options.Fresh = true;
  const CreateResult fresh = CreateImage(layout, image, nullptr, options);
  EXPECT_EQ(fresh.Outcome, CreateOutcome::Refused);
  EXPECT_EQ(ReadBytes(image), before);
}

// A fixed time a folder entry cannot hold is refused as the front end's
// setting, and one that is no number is told by the reader.
TEST_F(PlanTest, AFixedTimeOutsideTheEntriesYearsIsRefused) {
  const Layout layout = Formatted({FilePut(Input("a.bin", 5, k2001))});
  const PlannedDisk planned = PlanFileSystem(layout, "", PlanOptions{0});
  ASSERT_TRUE(planned.Refusal);
  EXPECT_EQ(planned.Refusal->Text,
            "SOURCE_DATE_EPOCH is 0, a time in 1970, outside 1980 to 2107, the years a folder "
            "entry holds.");
  const ScopedEnv epoch("SOURCE_DATE_EPOCH", "yesterday");
  EXPECT_EQ(ReadSourceDateEpoch().Problem,
            "SOURCE_DATE_EPOCH is \"yesterday\", which is no number of seconds since 1970");
  EXPECT_FALSE(ReadSourceDateEpoch().Time);
}

// Verify finds each put file by its path and names the first that differs
// from its input, or is not there.
TEST_F(PlanTest, VerifyHoldsEachPutFileAgainstItsInputByContent) {
  const std::string a = Input("a.bin", 1500, k2001);
  const std::string b = Input("b.bin", 600, k2001);
  const Layout layout = Formatted({FilePut(a, "/BOOT/"), FilePut(b, "/", "a long name.txt"),
                                   FolderPut("/", "DOCS")});
  const std::string image = dir_.Path("out.img");
  ASSERT_TRUE(CreateImage(layout, image, nullptr).Created());
  VerifyOutcome verified = VerifyImage(layout, image);
  ASSERT_EQ(verified.Puts.size(), 3u);
  EXPECT_TRUE(verified.AllMatch());
  EXPECT_EQ(verified.Puts[1].Path, "/a long name.txt");

  // One byte of the second cluster of /BOOT/a.bin changed in the image.
  const DiskFileSystem fileSystem = Read(image);
  std::vector<uint8_t> bytes = ReadBytes(image);
  const auto item = std::find_if(fileSystem.Items.begin(), fileSystem.Items.end(),
                                 [](const DiskItem& i) { return i.Path == "/BOOT/A.BIN"; });
  ASSERT_NE(item, fileSystem.Items.end());
  const int second = fileSystem.ClustersOf(*item)[1];
  bytes[static_cast<size_t>(fileSystem.Shape.OffsetOf(fileSystem.Shape.Cluster(second).First)) + 7] ^= 1;
  WriteBytes(image, bytes);
  verified = VerifyImage(layout, image);
  EXPECT_FALSE(verified.AllMatch());
  EXPECT_EQ(verified.Puts[0].Match, PutMatch::Differs);
  EXPECT_EQ(PutVerdictText(verified.Puts[0], ","), "differs at byte 519 of the file");
  EXPECT_TRUE(verified.Puts[1].Ok());

  // A file taken out of the image.
  DeleteFrom(image, "/a long name.txt");
  verified = VerifyImage(layout, image);
  EXPECT_EQ(PutVerdictText(verified.Puts[1], ","), "is not in the image's file system");
  EXPECT_TRUE(verified.Puts[2].Ok());
}

}  // namespace
}  // namespace sectorsmith

namespace sectorsmith {
namespace {

// A raw record on the file system's areas, placed before the disk was
// planned, is refused rather than written over the FAT it would break.
TEST_F(PlanTest, ARawRecordOnTheFatIsRefusedBeforeAnythingIsWritten) {
  const std::string kernel = Input("kernel.bin", 1500, k2001);
  Layout layout = Formatted({FilePut(kernel)});
  const std::string raw = Input("loader.bin", 1000, k2001);
  const SectorAddress second = *AddressOfRow(layout.Format(), 2);
  ASSERT_TRUE(AddFile(layout, raw, "", second.Head, second.Cylinder, second.Sector).Placed());
  const std::string image = dir_.Path("out.img");
  const std::string why = "\"" + raw +
                          "\" (placed at H0 C0 S2, rows 2 to 3) lies on the file system's FAT "
                          "(rows 2 to 19), which it would overwrite. Move it to sectors the "
                          "file system leaves free.";
  const CreateResult created = CreateImage(layout, image, nullptr);
  EXPECT_EQ(created.Outcome, CreateOutcome::Refused);
  EXPECT_EQ(created.Report->Text, std::string(kImageFailedText) + "\n" + why);
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(OutputRefusal(layout, image).value_or(ImageRefusal{}).Why, why);
}

}  // namespace
}  // namespace sectorsmith

namespace sectorsmith {
namespace {

// The image may not be one of the files put into it: once written, the
// file put would be another.
TEST_F(PlanTest, AnImageThatIsAPutFileIsRefused) {
  const std::string image = Input("out.img", 300, k2001);
  const Layout layout = Formatted({FilePut(image)});
  const std::string why = "it is the input \"" + image +
                          "\" put at /out.img, which the image would overwrite. Choose another "
                          "file for the image.";
  const CreateResult created = CreateImage(layout, image, nullptr);
  EXPECT_EQ(created.Outcome, CreateOutcome::Refused);
  EXPECT_EQ(created.Report->Text,
            std::string(kImageFailedText) + "\n\"" + image + "\": " + why);
  EXPECT_EQ(ReadBytes(image).size(), 300u);
  EXPECT_EQ(OutputRefusal(layout, image).value_or(ImageRefusal{}).Why, why);
}

}  // namespace
}  // namespace sectorsmith
