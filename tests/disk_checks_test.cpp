/*
 * Checks the warnings and damage reports given before a floppy image is written, mostly against
 * real FAT images made with mkfs.fat. Expected results sit in tables of cases, and a loop runs
 * each case and names it when it fails. Disk positions are rows that count sectors from 1: on the
 * standard floppy here row 1 is the boot sector, rows 2 to 10 are FAT 1, 11 to 19 FAT 2, 20 to 33
 * the root folder, and cluster c lies on row c + 32. Expected rows and texts depend on that
 * geometry and on the order in which files are put on an image.
 */
#include "files/disk/disk_checks.h"
#include "files/disk/disk_reads.h"
#include "files/io/inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "test_files.h"

namespace sectorsmith {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stay in the named
// namespace; inside the unnamed one below they would not be found and a failed comparison would
// print less readable values.
void PrintTo(const RowRange& r, std::ostream* os) { *os << RowsText(r); }
void PrintTo(const OverwrittenPart& p, std::ostream* os) {
  *os << "{use " << static_cast<int>(p.Use) << ", copy " << p.Copy << ", item " << p.Item << ",";
  // Both ends of a range belong to it: {37, 39} is three rows, and a single row such as 82 prints
  // as 82-82.
  for (const RowRange& rows : p.Rows) *os << " " << rows.First << "-" << rows.Last;
  *os << "}";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The expected texts are written out in full here, so any change to the wording of a warning fails
// these tests until the constant is changed too.
const std::string kNoSignature =
    "A BIOS will not start from this disk: its first sector does not end with the boot signature "
    "55 AA.";
const std::string kReplaces =
    "The disk's file system will no longer be readable: this boot sector replaces its parameter "
    "block.";
const std::string kSerialAndLabel =
    "The disk will take this boot sector's serial number and label: its files stay readable, but "
    "a system that knows the disk by those may not recognise it.";

// Turns warnings into their sentences, keeping their order. Comparisons are therefore sensitive to
// order: a missing signature is expected before a replaced parameter block.
std::vector<std::string> Texts(const std::vector<BootWarning>& warnings) {
  std::vector<std::string> texts;
  for (const BootWarning warning : warnings) texts.emplace_back(BootWarningText(warning));
  return texts;
}

// Adds to the FAT image fixture a way to lay runs of sectors on a layout and a shared check of
// what one run overwrites.
class DiskChecksTest : public FatImageTest {
 protected:
  // Places a file of `sectors` whole sectors from `row` on; its slot.
  int PlaceAt(Layout& layout, int row, int sectors) {
    // The counter gives each run a file of its own. With a shared name, a later run would rewrite
    // the file that an earlier slot still points to.
    const std::string path = dir_.Write("run-" + std::to_string(runs_++),
                                        static_cast<size_t>(sectors) * kBytesPerSector);
    const SectorAddress at = AddressOfRow(row);
    const PlaceResult result = AddFile(layout, path, "", at.Head, at.Cylinder, at.Sector);
    // Throws because GoogleTest's ASSERT macros work only in functions that return void, and this
    // one returns the slot.
    if (!result.Placed()) throw std::runtime_error("cannot place at row " + std::to_string(row));
    return result.Slot;
  }

  // A run of `Sectors` from `Row`, and what it overwrites.
  struct PartsCase {
    const char* Name;
    int Row;
    int Sectors;
    // Files, folders and lost clusters come in the order the run meets them, with the file
    // system's own parts after them. The order counts, since the whole vector is compared.
    std::vector<OverwrittenPart> Parts;
    std::string Text;
  };

  // Each case's run, placed alone on a layout, over `fileSystem`.
  void ExpectParts(const DiskFileSystem& fileSystem, const std::vector<PartsCase>& cases) {
    // Each case starts from an empty layout, so no run of an earlier case can add to the result.
    for (const PartsCase& c : cases) {
      SCOPED_TRACE(c.Name);
      Layout layout;
      const int slot = PlaceAt(layout, c.Row, c.Sectors);
      const std::optional<RunOverwrite> overwrite = FindOverwrite(layout, slot, fileSystem);
      // Stops before the optional is dereferenced, so each case given here must overwrite
      // something. ASSERT leaves only this helper: the remaining cases are skipped, but the
      // calling test goes on after the call.
      ASSERT_TRUE(overwrite.has_value());
      EXPECT_EQ(overwrite->Parts, c.Parts);
      EXPECT_EQ(overwrite->Text, c.Text);
    }
  }

  // Shared by all the layouts of one test, so file names stay unique even when a test places runs
  // on several layouts.
  int runs_ = 0;
};

// A loader as an assembler leaves it: a jump, a blank block, code, 55 AA.
Bytes Loader(size_t size = kBytesPerSector) {
  // The size must be at least 3, because the jump is written without a check and the fill starts
  // at byte 3.
  Bytes loader = Noise(7, size);
  // A short jump counts from the byte after its two-byte instruction: 2 + 0x3C (60) = 62, the
  // first byte past the parameter block.
  loader[0] = 0xEB, loader[1] = 0x3C, loader[2] = 0x90;
  // Blanks bytes 3 to 61. The upper bound stops at the end of a loader shorter than 62 bytes.
  std::fill(loader.begin() + 3, loader.begin() + std::min<size_t>(62, size), 0);
  // The signature belongs at bytes 510 and 511 of the first sector whatever the total size, so a
  // loader of three sectors is signed there and not at its end. One of 300 bytes stays unsigned.
  if (size >= kBytesPerSector) loader[510] = 0x55, loader[511] = 0xAA;
  return loader;
}

TEST_F(DiskChecksTest, ABootSectorIsJudgedByItsSignatureAndItsBlock) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  const DiskFileSystem fileSystem = Read(image);
  const Bytes all = ReadBytes(image);
  const Bytes own(all.begin(), all.begin() + kBytesPerSector);
  // Several cases expect no signature warning for the image's own sector, so a tool that left it
  // unsigned must stop the test here and not look like a fault in the check.
  ASSERT_EQ(own[510], 0x55);
  ASSERT_EQ(own[511], 0xAA);

  // Takes the bytes by value, so each case changes a copy and `own` stays as read from the image.
  const auto changed = [](Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
  };
  // Copies bytes 11 to 61, the end being exclusive. The OEM name in bytes 3 to 10 stays the
  // loader's, which must not cause a warning.
  const auto withOwnBlock = [&](Bytes bytes) {
    std::copy(own.begin() + 11, own.begin() + 62, bytes.begin() + 11);
    return bytes;
  };
  // The sizes probe where the block begins: 11 bytes end at byte 10 and change nothing in it,
  // while 12 bytes reach byte 11, so a single flipped bit there replaces the block. Bytes 35 and
  // 61 show that not every byte of the block counts: the first places something on the disk, the
  // second does not. With no file system known there is nothing to replace, and only the signature
  // is judged.
  const struct {
    const char* Name;
    Bytes Placed;
    bool FileSystemKnown;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"the image's own sector", own, true, {}},
      {"a loader that keeps the block", withOwnBlock(Loader()), true, {}},
      {"a loader with a blank block", Loader(), true, {kReplaces}},
      {"a loader with a blank block, no file system known", Loader(), false, {}},
      {"no 55 AA and a blank block",
       changed(Loader(), [](Bytes& b) { b[510] = b[511] = 0; }),
       true,
       {kNoSignature, kReplaces}},
      {"no 55 AA, no file system known",
       changed(Loader(), [](Bytes& b) { b[510] = b[511] = 0; }),
       false,
       {kNoSignature}},
      {"AA 55, the wrong way round",
       changed(own, [](Bytes& b) { b[510] = 0xAA, b[511] = 0x55; }),
       true,
       {kNoSignature}},
      {"55 without AA", changed(own, [](Bytes& b) { b[511] = 0; }), true, {kNoSignature}},
      {"300 bytes of the image's own", Bytes(own.begin(), own.begin() + 300), true, {kNoSignature}},
      {"300 bytes with a blank block", Loader(300), true, {kNoSignature, kReplaces}},
      {"11 bytes, which leave the block alone", Bytes(11, 0), true, {kNoSignature}},
      {"12 bytes, the last one unlike the image's",
       changed(Bytes(own.begin(), own.begin() + 12), [](Bytes& b) { b[11] ^= 1; }),
       true,
       {kNoSignature, kReplaces}},
      {"byte 35 unlike the image's", changed(own, [](Bytes& b) { b[35] ^= 1; }), true, {kReplaces}},
      {"byte 61 unlike the image's", changed(own, [](Bytes& b) { b[61] ^= 1; }), true, {}},
      {"the OEM name and the code unlike the image's",
       changed(own, [](Bytes& b) { std::fill(b.begin() + 3, b.begin() + 11, 'X'), b[62] ^= 1; }),
       true,
       {}},
      {"three sectors of loader keeping the block",
       withOwnBlock(Loader(3 * kBytesPerSector)),
       true,
       {}},
  };
  // Held as an optional so that both branches of the conditional below have a common type. A plain
  // DiskFileSystem and std::nullopt have none, and the expression would not compile.
  const std::optional<DiskFileSystem> known = fileSystem;
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(CheckBootSector(c.Placed, c.FileSystemKnown ? known : std::nullopt)),
              c.Warnings)
        << c.Name;
  }
}

// Each field of sector 1 from the OEM name to the boot code, changed in its
// first and in its last byte. Only a field that places the FATs, the root
// folder or the data makes the disk unreadable; the serial number and the
// label change what the disk is known by; the rest no file system reads.
TEST_F(DiskChecksTest, OnlyAFieldThatPlacesSomethingReplacesTheBlock) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  const std::optional<DiskFileSystem> fileSystem = Read(image);
  const Bytes all = ReadBytes(image);
  const Bytes own(all.begin(), all.begin() + kBytesPerSector);
  // The ranges follow one another without a gap from byte 3 to byte 509. The jump in bytes 0 to 2
  // and the signature in 510 and 511 lie outside them, so no case here can bring the signature
  // warning.
  const struct {
    const char* Field;
    size_t First, Last;
    std::vector<std::string> Warnings;
  } fields[] = {
      {"the OEM name", 3, 10, {}},
      {"bytes per sector", 11, 12, {kReplaces}},
      {"sectors per cluster", 13, 13, {kReplaces}},
      {"reserved sectors", 14, 15, {kReplaces}},
      {"the FAT count", 16, 16, {kReplaces}},
      {"root folder entries", 17, 18, {kReplaces}},
      {"the 16-bit total", 19, 20, {kReplaces}},
      {"the media byte", 21, 21, {kReplaces}},
      {"sectors per FAT", 22, 23, {kReplaces}},
      {"sectors per track", 24, 25, {kReplaces}},
      {"heads", 26, 27, {kReplaces}},
      {"hidden sectors", 28, 31, {kReplaces}},
      {"the 32-bit total", 32, 35, {kReplaces}},
      {"the drive number", 36, 36, {}},
      {"the byte after the drive number", 37, 37, {}},
      {"the extended block's signature", 38, 38, {kSerialAndLabel}},
      {"the serial number", 39, 42, {kSerialAndLabel}},
      {"the label", 43, 53, {kSerialAndLabel}},
      {"the file-system type", 54, 61, {}},
      {"the boot code", 62, 509, {}},
  };
  for (const auto& field : fields) {
    // For a field of one byte the two positions are the same, and it is simply checked twice.
    for (const size_t at : {field.First, field.Last}) {
      Bytes placed = own;
      // Flips all eight bits, so the byte differs from the image's whatever value mkfs.fat gave
      // it. One byte changes at a time, which ties a failure to one field.
      placed[at] ^= 0xFF;
      EXPECT_EQ(Texts(CheckBootSector(placed, fileSystem)), field.Warnings)
          << field.Field << ", byte " << at;
    }
  }
}

// The boot sectors of other mkfs.fat floppies, as a boot loader written
// for one is copied onto another.
TEST_F(DiskChecksTest, AnotherFloppysBootSectorIsJudgedByWhatItChanges) {
  const std::string image = dir_.Path("disk.img");
  // Fixes the serial number and the label, so that another floppy can be made to match them
  // exactly or to differ in one of them.
  MakeFat(image, {"-i", "0BADF00D", "-n", "FIRST"});
  const std::optional<DiskFileSystem> fileSystem = Read(image);
  // Makes the other floppy as a real image and returns only its first sector, the part a boot
  // loader copied from it would bring along.
  const auto sectorOf = [&](const std::string& name, const std::vector<std::string>& options) {
    const std::string other = dir_.Path(name);
    MakeFat(other, options);
    const Bytes bytes = ReadBytes(other);
    return Bytes(bytes.begin(), bytes.begin() + kBytesPerSector);
  };
  // The last case differs in its serial number as well as its cluster size, yet expects only the
  // warning that the block is replaced: the graver warning stands in for the one on serial number
  // and label. With 112 root entries of 32 bytes the root folder takes 7 sectors in place of 14,
  // so the data would be looked for in the wrong place.
  const struct {
    const char* Name;
    std::vector<std::string> Options;  // for the other floppy's mkfs.fat
    std::vector<std::string> Warnings;
  } cases[] = {
      {"the same serial number and label", {"-i", "0BADF00D", "-n", "FIRST"}, {}},
      {"another serial number", {"-i", "12345678", "-n", "FIRST"}, {kSerialAndLabel}},
      {"another label", {"-i", "0BADF00D", "-n", "SECOND"}, {kSerialAndLabel}},
      {"another serial number and label", {"-i", "12345678", "-n", "SECOND"}, {kSerialAndLabel}},
      {"another drive number", {"-i", "0BADF00D", "-n", "FIRST", "-D", "0x80"}, {}},
      {"112 root folder entries", {"-i", "0BADF00D", "-n", "FIRST", "-r", "112"}, {kReplaces}},
      {"two sectors a cluster", {"-i", "12345678", "-s", "2"}, {kReplaces}},
  };
  // Numbers the images, so each case gets a file of its own.
  int made = 0;
  for (const auto& c : cases) {
    const Bytes placed = sectorOf("other-" + std::to_string(made++) + ".img", c.Options);
    EXPECT_EQ(Texts(CheckBootSector(placed, fileSystem)), c.Warnings) << c.Name;
  }
}

// The sector that --keep-bpb writes keeps a real disk readable: fsck.fat
// passes it and mtype still reads its files; the loader written as it is
// breaks the same disk.
TEST_F(DiskChecksTest, KeepingTheParameterBlockKeepsTheDiskReadable) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  // 5000 bytes span ten sectors, and a second file lies inside a folder, so reading both back
  // needs the FAT chain, the root folder and a subfolder to be found through the kept block.
  const Bytes kernel = Put(image, "/KERNEL.SYS", 5000);
  MakeFolderOn(image, "/BOOT");
  const Bytes second = Put(image, "/BOOT/STAGE2.BIN", 700);
  const DiskFileSystem fileSystem = Read(image);
  const Bytes original = ReadBytes(image);

  const Bytes loader = Loader();
  const std::array<uint8_t, kBytesPerSector> sector =
      KeepParameterBlock(loader, fileSystem.BootSector);
  const Bytes kept(sector.begin(), sector.end());
  for (size_t i = 0; i < kept.size(); ++i) {
    // The kept range starts at byte 3, so the OEM name comes from the image together with the
    // parameter block. Only the jump and the bytes from 62 on are the loader's.
    const bool fromImage = i >= 3 && i < 62;
    ASSERT_EQ(kept[i], fromImage ? original[i] : loader[i]) << "byte " << i;
  }
  EXPECT_EQ(CheckBootSector(kept, fileSystem), std::vector<BootWarning>{});

  // Writes a copy of the whole original image in which only the first sector differs, so whatever
  // the tools report comes from that sector alone.
  const auto withSector = [&](const std::string& name, const Bytes& sector) {
    Bytes bytes = original;
    std::copy(sector.begin(), sector.end(), bytes.begin());
    const std::string copy = dir_.Path(name);
    WriteBytes(copy, bytes);
    return copy;
  };
  const std::string patched = withSector("kept.img", kept);
  // With -n fsck.fat checks without writing. Exit status 0 means it found no errors.
  const ToolRun fsck = RunTool("fsck.fat", {"-n", patched});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;
  EXPECT_EQ(MustRun("mtype", {"-i", patched, "::/KERNEL.SYS"}),
            std::string(kernel.begin(), kernel.end()));
  EXPECT_EQ(MustRun("mtype", {"-i", patched, "::/BOOT/STAGE2.BIN"}),
            std::string(second.begin(), second.end()));
  // The project's own reader must also list the same items as before, beside what the outside
  // tools say.
  EXPECT_EQ(Read(patched).Items, fileSystem.Items);

  const std::string broken = withSector("loader.img", loader);
  // Shows that the checks above can fail: the same loader with its blank block, on the same disk,
  // is rejected by fsck.fat and gives no file system to the reader.
  EXPECT_NE(RunTool("fsck.fat", {"-n", broken}).Status, 0) << "the loader alone breaks the disk";
  EXPECT_EQ(ReadImageFileSystem(broken).Outcome, ImageReadOutcome::NoFileSystem);
}

// The kept sector is always a whole one: the file's jump and code where it
// has them, the image's own bytes 3 to 61 and, past the file's end, the
// image's own too.
TEST_F(DiskChecksTest, AKeptSectorIsAlwaysAWholeOne) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  const DiskFileSystem fileSystem = Read(image);
  const Bytes own = ReadBytes(image);
  // The sizes lie on both sides of each boundary: 3, where the kept bytes begin, 62, where they
  // end, and 512, the end of the sector. With 40 bytes only the first three come from the file;
  // with 100 bytes 0 to 2 and 62 to 99 do; of three sectors only the first counts.
  for (const size_t size : {size_t{0}, size_t{2}, size_t{3}, size_t{40}, size_t{61}, size_t{62},
                            size_t{63}, size_t{100}, size_t{kBytesPerSector - 1},
                            size_t{kBytesPerSector}, size_t{3 * kBytesPerSector}}) {
    const Bytes placed = Noise(3, size);
    // Starts as the image's own sector and takes over only what the file may change, so a file
    // that ends early leaves the image's bytes behind it. An empty file leaves the sector as it
    // was.
    Bytes expected(own.begin(), own.begin() + kBytesPerSector);
    for (size_t i = 0; i < std::min(size, expected.size()); ++i) {
      if (i < 3 || i >= 62) expected[i] = placed[i];
    }
    const std::array<uint8_t, kBytesPerSector> kept =
        KeepParameterBlock(placed, fileSystem.BootSector);
    EXPECT_EQ(Bytes(kept.begin(), kept.end()), expected) << size << " bytes placed";
  }
}

TEST_F(DiskChecksTest, TheFirstSectorIsReadFromTheFilePlacedAtRowOne) {
  const Bytes big = Noise(11, 2000);
  const std::string bigPath = dir_.Write("big.bin", std::vector<char>(big.begin(), big.end()));
  const std::string smallPath = dir_.Write("small.bin", 300);
  const std::string gonePath = dir_.Write("gone.bin", 100);
  const std::string fifoPath = dir_.Write("fifo", 100);
  // Builds a layout with one file at the given row. It throws because a lambda that returns a
  // value cannot use ASSERT.
  const auto placedAt = [](const std::string& path, int row) {
    Layout layout;
    const SectorAddress at = AddressOfRow(row);
    if (!AddFile(layout, path, "", at.Head, at.Cylinder, at.Sector).Placed()) {
      throw std::runtime_error("cannot place " + path);
    }
    return layout;
  };
  Layout empty;
  Layout second = placedAt(smallPath, 2);
  Layout small = placedAt(smallPath, 1);
  Layout large = placedAt(bigPath, 1);
  Layout gone = placedAt(gonePath, 1);
  // Removed only after it was placed: the case is a file that was there when the layout was made
  // and is missing when its first sector is read.
  fs::remove(gonePath);
  Layout fifo = placedAt(fifoPath, 1);
  fs::remove(fifoPath);
  // The FIFO takes the path of a regular file already placed. Opening a FIFO for reading normally
  // blocks until something opens it for writing, and nothing here does, so a plain open would hang
  // the test.
  ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  // Placed by a relative path, taken against the layout's folder.
  Layout relative;
  // The folder is set before the file is added, since the name big.bin alone leads to the file
  // only from there.
  relative.SetFolder(fs::path(bigPath).parent_path().string());
  ASSERT_TRUE(AddFile(relative, "big.bin", "", 0, 0, 1).Placed());

  const Bytes smallBytes = ReadBytes(smallPath);
  const struct {
    const char* Name;
    // A reference, so the layouts above must outlive the table.
    const Layout& Of;
    // 0 stands for no file at row 1. The first file placed on a layout gets slot 1.
    int Slot;
    Bytes Expected;
    std::string Problem;
  } cases[] = {
      {"nothing placed", empty, 0, {}, ""},
      {"nothing at row 1", second, 0, {}, ""},
      {"a file shorter than a sector", small, 1, smallBytes, ""},
      {"a file longer than a sector", large, 1, Bytes(big.begin(), big.begin() + kBytesPerSector),
       ""},
      {"a relative path", relative, 1, Bytes(big.begin(), big.begin() + kBytesPerSector), ""},
      {"a file gone since", gone, 1, {}, gonePath + ": No such file or directory"},
      {"a FIFO where the file was, never waited on",
       fifo,
       1,
       {},
       fifoPath + ": it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const PlacedFirstSector first = ReadPlacedFirstSector(c.Of);
    EXPECT_EQ(first.Slot, c.Slot);
    EXPECT_EQ(first.Bytes, c.Expected);
    EXPECT_EQ(first.Problem, c.Problem);
    // Two things make a read fail: nothing placed at row 1, which is no problem and leaves the
    // text empty, and a file that could not be read, which keeps its slot and names the reason.
    EXPECT_EQ(first.Read(), c.Slot != 0 && c.Problem.empty());
  }
}

// Runs laid over a real disk: /KERNEL.SYS on rows 34 to 45, the folder
// /BOOT on row 46, /BOOT/LOADER.BIN on 47, /F1.TXT to /F7.TXT on 48 to 54.
TEST_F(DiskChecksTest, ARunSaysWhatOfTheFileSystemItOverwrites) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  // Twelve sectors fill clusters 2 to 13, so the next thing put on the disk begins at row 46. The
  // order of these calls fixes every row in the table below.
  Put(image, "/KERNEL.SYS", 12 * kBytesPerSector);
  MakeFolderOn(image, "/BOOT");
  Put(image, "/BOOT/LOADER.BIN", 10);
  for (int i = 1; i <= 7; ++i) Put(image, "/F" + std::to_string(i) + ".TXT", 20);
  const PeerShape peer = ShapeOf(image);
  // The rows depend on how the tools hand out clusters. Checking them first makes a different
  // allocation fail here, and not as a puzzling mismatch of texts.
  ASSERT_EQ(peer.ClusterRow(ChainOf(image, "/KERNEL.SYS").front()), 34);
  ASSERT_EQ(peer.ClusterRow(ChainOf(image, "/BOOT").front()), 46);
  ASSERT_EQ(peer.ClusterRow(ChainOf(image, "/BOOT/LOADER.BIN").front()), 47);
  ASSERT_EQ(peer.ClusterRow(ChainOf(image, "/F7.TXT").front()), 54);
  const DiskFileSystem fileSystem = Read(image);

  // Five files or folders are named and the rest counted. Rows 44 to 54 meet ten: /KERNEL.SYS,
  // /BOOT, /BOOT/LOADER.BIN, /F1.TXT and /F2.TXT are named, and /F3.TXT to /F7.TXT are the 5
  // others. Rows 45 to 50 meet six, which gives the singular "1 other file". A run on row 1 alone
  // overwrites nothing in this sense, because the boot sector has its own check.
  const struct {
    const char* Name;
    int Row;
    int Sectors;
    std::string Text;  // empty: nothing overwritten
  } cases[] = {
      {"a boot sector alone", 1, 1, ""},
      {"a boot sector and one more", 1, 2,
       "Create will overwrite FAT 1 of the disk's file system."},
      {"a loader over both FATs and the root folder", 1, 20,
       "Create will overwrite FAT 1, FAT 2 and the root folder of the disk's file system."},
      {"the end of FAT 2 and the root folder", 19, 15,
       "Create will overwrite FAT 2 and the root folder of the disk's file system."},
      {"five rows of a file", 35, 5, "Create will overwrite /KERNEL.SYS (rows 35 to 39)."},
      {"the root folder and a file", 33, 2,
       "Create will overwrite /KERNEL.SYS (row 34) and the root folder of the disk's file system."},
      {"a file, a folder and the file in it", 44, 4,
       "Create will overwrite /KERNEL.SYS (rows 44 to 45), the folder /BOOT (row 46) and "
       "/BOOT/LOADER.BIN (row 47)."},
      {"more files than are named", 44, 11,
       "Create will overwrite /KERNEL.SYS (rows 44 to 45), the folder /BOOT (row 46), "
       "/BOOT/LOADER.BIN (row 47), /F1.TXT (row 48), /F2.TXT (row 49) and 5 other files."},
      {"one file past those named", 45, 6,
       "Create will overwrite /KERNEL.SYS (row 45), the folder /BOOT (row 46), /BOOT/LOADER.BIN "
       "(row 47), /F1.TXT (row 48), /F2.TXT (row 49) and 1 other file."},
      {"free rows only", 100, 10, ""},
      {"the last row", kSectorsOnDisk, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layout layout;
    const int slot = PlaceAt(layout, c.Row, c.Sectors);
    const std::optional<RunOverwrite> overwrite = FindOverwrite(layout, slot, fileSystem);
    // A run that overwrites nothing may give no result at all, which counts as the empty text
    // here.
    EXPECT_EQ(overwrite ? overwrite->Text : "", c.Text);
    if (overwrite) {
      EXPECT_EQ(overwrite->Slot, slot);
      // The text must be exactly what the parts say, so the two cannot drift apart.
      EXPECT_EQ(overwrite->Text, OverwriteText(fileSystem, overwrite->Parts));
    }
  }
}

// The parts of one run, for the map's marks and `map --json`: a fragmented
// file is one part with each stretch of its rows, in the order met.
TEST_F(DiskChecksTest, AFragmentedFileIsOnePartWithEachOfItsStretches) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  // Three files of three clusters each take clusters 2 to 10. Deleting /B.BIN frees 5 to 7, and
  // the 3000 bytes of /D.BIN need six clusters: those three and then 11 to 13, which leaves /C.BIN
  // between its two stretches.
  Put(image, "/A.BIN", 1536);
  Put(image, "/B.BIN", 1536);
  Put(image, "/C.BIN", 1536);
  DeleteFrom(image, "/B.BIN");
  Put(image, "/D.BIN", 3000);
  ASSERT_EQ(ChainOf(image, "/D.BIN"),
            (std::vector<int>{5, 6, 7, 11, 12, 13}));  // rows 37-39, 43-45
  Bytes bytes = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  // 0xFFF marks the end of a chain, so clusters 50 and 51 each form a chain of one that no folder
  // entry leads to. They lie on rows 82 and 83, and the change is made only to the bytes in
  // memory.
  SetFatEntries(bytes, peer, 50, 0xFFF);  // row 82, in use by nothing
  SetFatEntries(bytes, peer, 51, 0xFFF);
  const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
  ASSERT_TRUE(fileSystem.has_value());
  // Finds an item's index by its path, since a part refers to its file by index. This spares the
  // table from assuming the order in which the reader lists the folder.
  const auto item = [&](const std::string& path) {
    for (size_t i = 0; i < fileSystem->Items.size(); ++i) {
      if (fileSystem->Items[i].Path == path) return static_cast<int>(i);
    }
    throw std::runtime_error("no " + path);
  };

  // A part that belongs to no item has -1 as its index. Neighbouring lost clusters join into one
  // range, and the text changes from "a cluster" to "clusters". In the last case the run meets the
  // root folder first, on row 33, yet that part is expected last.
  ExpectParts(*fileSystem, {
      {"a fragmented file and the one between its stretches",
       37,
       9,
       {{DiskUse::File, 0, item("/D.BIN"), {{37, 39}, {43, 45}}},
        {DiskUse::File, 0, item("/C.BIN"), {{40, 42}}}},
       "Create will overwrite /D.BIN (rows 37 to 39, rows 43 to 45) and /C.BIN (rows 40 to 42)."},
      {"a cluster in use by no file",
       80,
       3,
       {{DiskUse::Lost, 0, -1, {{82, 82}}}},
       "Create will overwrite a cluster in use by no file found (row 82)."},
      {"two of them, then the free rows",
       82,
       10,
       {{DiskUse::Lost, 0, -1, {{82, 83}}}},
       "Create will overwrite clusters in use by no file found (rows 82 to 83)."},
      {"the root folder, files and the clusters of none",
       33,
       60,
       {{DiskUse::File, 0, item("/A.BIN"), {{34, 36}}},
        {DiskUse::File, 0, item("/D.BIN"), {{37, 39}, {43, 45}}},
        {DiskUse::File, 0, item("/C.BIN"), {{40, 42}}},
        {DiskUse::Lost, 0, -1, {{82, 83}}},
        {DiskUse::RootFolder, 0, -1, {{33, 33}}}},
       "Create will overwrite /A.BIN (rows 34 to 36), /D.BIN (rows 37 to 39, rows 43 to 45), "
       "/C.BIN (rows 40 to 42), clusters in use by no file found (rows 82 to 83) and the root "
       "folder of the disk's file system."},
  });
}

// Two files cross-linked: the rows they share are both's, and a run over
// them overwrites both.
TEST_F(DiskChecksTest, ARunOverClustersTwoFilesShareOverwritesBoth) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  Put(image, "/A.BIN", 1536);  // clusters 2 to 4, rows 34 to 36
  Put(image, "/B.BIN", 2048);  // clusters 5 to 8, rows 37 to 40
  ASSERT_EQ(ChainOf(image, "/B.BIN"), (std::vector<int>{5, 6, 7, 8}));
  Bytes bytes = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  // /B.BIN's chain becomes 5, 6, 3, 4, which is rows 37, 38, 35 and 36. It still has four clusters
  // for its 2048 bytes, and it ends where /A.BIN ends.
  SetFatEntries(bytes, peer, 6, 3);  // /B.BIN runs on through /A.BIN's 3 and 4
  const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
  ASSERT_TRUE(fileSystem.has_value());
  // Indexes into the items, in the order the two files were put on the disk. The next check holds
  // the second one to its path.
  const int a = 0, b = 1;
  ASSERT_EQ(fileSystem->Items.at(b).Path, "/B.BIN");

  // The rows of a part are given in disk order, not in chain order: /B.BIN reads 37, 38, 35, 36
  // but is reported as the one range 35 to 38. A shared row counts for both files, so the ranges
  // of two parts may overlap.
  ExpectParts(*fileSystem, {
      {"the shared rows alone",
       35,
       2,
       {{DiskUse::File, 0, a, {{35, 36}}}, {DiskUse::File, 0, b, {{35, 36}}}},
       "Create will overwrite /A.BIN (rows 35 to 36) and /B.BIN (rows 35 to 36)."},
      {"the first file's own row and a shared one",
       34,
       2,
       {{DiskUse::File, 0, a, {{34, 35}}}, {DiskUse::File, 0, b, {{35, 35}}}},
       "Create will overwrite /A.BIN (rows 34 to 35) and /B.BIN (row 35)."},
      {"both files whole",
       34,
       5,
       {{DiskUse::File, 0, a, {{34, 36}}}, {DiskUse::File, 0, b, {{35, 38}}}},
       "Create will overwrite /A.BIN (rows 34 to 36) and /B.BIN (rows 35 to 38)."},
      {"the second file's own rows alone",
       37,
       2,
       {{DiskUse::File, 0, b, {{37, 38}}}},
       "Create will overwrite /B.BIN (rows 37 to 38)."},
  });
}

TEST_F(DiskChecksTest, EveryRunInUseIsLookedAtInSlotOrder) {
  const std::string image = dir_.Path("disk.img");
  MakeFat(image);
  Put(image, "/KERNEL.SYS", 3 * kBytesPerSector);  // rows 34 to 36
  const DiskFileSystem fileSystem = Read(image);
  Layout layout;
  PlaceAt(layout, 1, 1);                      // the boot sector: judged elsewhere
  const int kernel = PlaceAt(layout, 35, 1);  // over /KERNEL.SYS
  // Would be reported for FAT 1 if the removed slot were still looked at.
  const int removed = PlaceAt(layout, 2, 1);  // over FAT 1, then removed
  PlaceAt(layout, 200, 5);                    // free rows
  const int fat2 = PlaceAt(layout, 12, 2);    // over FAT 2
  // Removed after the last run is placed, so no later run can take over its slot number.
  layout.RemoveSlot(removed);

  // Five runs were placed and two are expected back: the boot sector, the removed run and the one
  // on free rows leave no entry. Comparing the slots as well proves that each text belongs to its
  // run.
  std::vector<std::pair<int, std::string>> found;
  for (const RunOverwrite& overwrite : FindOverwrites(layout, fileSystem)) {
    found.push_back({overwrite.Slot, overwrite.Text});
  }
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{
                       {kernel, "Create will overwrite /KERNEL.SYS (row 35)."},
                       {fat2, "Create will overwrite FAT 2 of the disk's file system."}}));
}

// The wording itself, for parts no single run of a standard disk meets in
// this order, and the counts of what is not named.
TEST(OverwriteText, NamesFilesWithTheirRowsAndTheFileSystemsOwnPartsLast) {
  // Built by hand, without an image, since the wording depends only on the items and the parts.
  DiskFileSystem fileSystem;
  // Makes files at indexes 0 to 5 and folders at 6 and 7, so the name /F2 belongs to index 1.
  // Parts refer to indexes, not to the numbers in the names.
  for (int i = 1; i <= 8; ++i) {
    DiskItem item;
    item.Path = "/" + std::string(i <= 6 ? "F" : "D") + std::to_string(i);
    item.IsFolder = i > 6;
    fileSystem.Items.push_back(item);
  }
  fileSystem.Items[0].Path = "/KERNEL.SYS";
  DiskItem longFile, longFolder;
  longFile.Path = "/ALONGN~1.TXT", longFile.LongPath = "/a long name.txt";
  longFolder.Path = "/LONGFO~1", longFolder.LongPath = "/Long Folder", longFolder.IsFolder = true;
  // These two get indexes 8 and 9, which the last case uses, so anything added to the items must
  // go after them.
  fileSystem.Items.push_back(longFile);
  fileSystem.Items.push_back(longFolder);
  const auto file = [](int item, RowRange rows) {
    return OverwrittenPart{DiskUse::File, 0, item, {rows}};
  };
  const auto folder = [](int item, RowRange rows) {
    return OverwrittenPart{DiskUse::Folder, 0, item, {rows}};
  };
  // Has no item, so its index is -1, and its copy number 1 makes the text say FAT 1. Its rows 2 to
  // 10 do not appear in the text, unlike those of files and folders.
  const OverwrittenPart fat1{DiskUse::Fat, 1, -1, {{2, 10}}};
  // Beyond five names the rest is only counted, and the noun depends on what is left: only files,
  // only folders, or both. The file system's own parts are not part of that count and are still
  // named at the end.
  const struct {
    const char* Name;
    std::vector<OverwrittenPart> Parts;
    std::string Text;
  } cases[] = {
      {"nothing", {}, ""},
      {"a file and FAT 1",
       {file(0, {40, 44}), fat1},
       "Create will overwrite /KERNEL.SYS (rows 40 to 44) and FAT 1 of the disk's file system."},
      {"five files named, a sixth counted",
       {file(0, {40, 40}), file(1, {41, 41}), file(2, {42, 42}), file(3, {43, 43}),
        file(4, {44, 44}), file(5, {45, 45})},
       "Create will overwrite /KERNEL.SYS (row 40), /F2 (row 41), /F3 (row 42), /F4 (row 43), /F5 "
       "(row 44) and 1 other file."},
      {"folders counted as folders",
       {file(0, {40, 40}), file(1, {41, 41}), file(2, {42, 42}), file(3, {43, 43}),
        file(4, {44, 44}), folder(6, {46, 46}), folder(7, {47, 47}), fat1},
       "Create will overwrite /KERNEL.SYS (row 40), /F2 (row 41), /F3 (row 42), /F4 (row 43), /F5 "
       "(row 44), 2 other folders and FAT 1 of the disk's file system."},
      {"files and folders counted together",
       {file(0, {40, 40}), file(1, {41, 41}), file(2, {42, 42}), file(3, {43, 43}),
        file(4, {44, 44}), file(5, {45, 45}), folder(6, {46, 46})},
       "Create will overwrite /KERNEL.SYS (row 40), /F2 (row 41), /F3 (row 42), /F4 (row 43), /F5 "
       "(row 44) and 2 other files and folders."},
      {"long names with the short ones beside, in one pair of brackets",
       {file(8, {50, 52}), folder(9, {53, 53})},
       "Create will overwrite /a long name.txt (/ALONGN~1.TXT, rows 50 to 52) and the folder /Long "
       "Folder (/LONGFO~1, row 53)."},
  };
  for (const auto& c : cases) EXPECT_EQ(OverwriteText(fileSystem, c.Parts), c.Text) << c.Name;
}

// ------------------------------------------ the write Create will make

const std::string kKeptOverCode =
    "The disk will not start: this boot sector does not begin with a jump over bytes 3 to 61, so "
    "the parameter block kept there overwrites its code.";

// Names each choice, because three bools in a row are easily swapped at a call. Designated
// initialisers must follow the order in which the members are declared.
WriteChoices Chosen(bool fresh, bool fullDisk = false, bool keepBlock = false) {
  return {.FullDisk = fullDisk, .Fresh = fresh, .KeepParameterBlock = keepBlock};
}

// A boot sector's first bytes: a jump (EB xx 90, or none when `jump` is
// none) to byte `jump`, code of its own everywhere else, 55 AA.
Bytes BootCode(std::optional<int> jump) {
  Bytes code = Noise(11, kBytesPerSector);
  // The distance is counted from byte 2, so a jump to 62 stores 60 and one to 30 stores 28. A jump
  // to 0 stores -2, which the cast turns into 0xFE, and the processor reads that as two bytes
  // back, onto the jump itself.
  if (jump) code[0] = 0xEB, code[1] = static_cast<uint8_t>(*jump - 2), code[2] = 0x90;
  // 0xEB and 0xE9 both begin a jump, and the noise might happen to start with one, which would
  // make code meant to run from byte 0 look like a loader with a jump.
  if (!jump && (code[0] == 0xEB || code[0] == 0xE9)) code[0] = 0xFA;  // cli: no jump
  code[510] = 0x55, code[511] = 0xAA;
  return code;
}

// Create's damage is judged on the write it will make, its choices
// included: a fresh image over an image that holds a file system, or bytes
// where no file is written, empties it; keeping the parameter block judges
// the kept sector and tells when it overwrites the boot code; what
// clearing the image takes away is no run's doing.
TEST_F(DiskChecksTest, TheDamageIsJudgedOnTheWriteWithItsChoices) {
  const std::string floppy = dir_.Path("floppy.img");
  MakeFat(floppy);
  Put(floppy, "/KERNEL.SYS", 3000);
  const int fat1 = ShapeOf(floppy).FatFirst(1);
  // A raw image: signed sector 1, zeros, and one byte at row 40; another
  // with its byte in the last sector of a 300-byte file placed at row 60.
  Bytes raw(kDiskBytes, 0);
  // Signed, so that writing an unsigned sector over it takes away a boot signature that was there.
  raw[510] = 0x55, raw[511] = 0xAA;
  // Copied before the byte at row 40 is set, so each of the two images has exactly one byte
  // outside sector 1 that is not zero.
  Bytes tail = raw;
  raw[OffsetOfRow(40) + 7] = 1;
  // Byte 400 of the sector lies past the 300 bytes of the file placed there, so no file covers it
  // although its row is written to.
  tail[OffsetOfRow(60) + 400] = 1;
  const std::string rawImage = dir_.Path("raw.img");
  WriteBytes(rawImage, raw);
  const std::string tailImage = dir_.Path("tail.img");
  WriteBytes(tailImage, tail);
  Bytes longer(kDiskBytes + kBytesPerSector, 0);
  // The first byte after the disk's last row. It has no row number, so the expected text gives a
  // byte offset for it.
  longer[kDiskBytes] = 9;
  const std::string longImage = dir_.Path("long.img");
  WriteBytes(longImage, longer);
  const std::string blankImage = dir_.Path("blank.img");
  WriteBytes(blankImage, Bytes(kDiskBytes, 0));

  const std::string freshFloppy =
      "Create will empty the disk: a fresh image keeps nothing of the old one, so its file system "
      "and the 1 file on it will be gone.";
  const auto freshRaw = [](const std::string& where) {
    return "Create will empty the disk: a fresh image keeps nothing of the old one, so what the "
           "image holds where no file is written (" +
           where + ") will be gone.";
  };
  // JumpOnto2 lands on its own 90 (a no-op) and runs on into byte 3;
  // JumpToItself halts there and never reaches the block.
  enum Placed { Loader0, Code, JumpInto, JumpPast, JumpOnto2, JumpToItself, Unsigned, None };
  const WriteChoices keep = Chosen(false, false, true), fresh = Chosen(true);
  // The defaults describe a plain patch with nothing placed and nothing lost, so each case names
  // only what differs. Designated initialisers must keep the order of these fields.
  const struct {
    const char* Name;
    std::string Image;
    Placed Boot = None;          // at row 1
    std::vector<int> Runs = {};  // rows of one-sector files beside it; -60: 300 bytes at 60
    WriteChoices Choices = {};
    // Without a survey, bytes lost outside the files are not reported, as the unsurveyed raw image
    // shows. The loss of a file system is still told, and so is the loss of the boot signature.
    bool Survey = true;
    std::vector<std::string> Warnings = {};  // on the boot sector
    // The last two differ: CanKeep says that keeping the block is an option not yet chosen, and
    // KeepingBreaks that choosing it would overwrite code the boot sector runs. Once the block is
    // kept, both are false and the warning tells of the broken code.
    bool TakesBootAway = false, CanKeep = false, KeepingBreaks = false;
    size_t Overwrites = 0;
    // When a fresh image empties a disk with a file system, this text stands alone: the same boot
    // sector and the same run over FAT 1 that count as damage on a patched image add nothing here.
    std::string Cleared = {};
  } cases[] = {
      {.Name = "a loader over the floppy",
       .Image = floppy,
       .Boot = Loader0,
       .Warnings = {kReplaces},
       .CanKeep = true},
      {.Name = "code from byte 0 over the floppy: keeping would break it",
       .Image = floppy,
       .Boot = Code,
       .Warnings = {kReplaces},
       .CanKeep = true,
       .KeepingBreaks = true},
      {.Name = "a jump into the block: keeping would break it",
       .Image = floppy,
       .Boot = JumpInto,
       .Warnings = {kReplaces},
       .CanKeep = true,
       .KeepingBreaks = true},
      {.Name = "a loader, the block kept", .Image = floppy, .Boot = Loader0, .Choices = keep},
      {.Name = "code from byte 0, the block kept",
       .Image = floppy,
       .Boot = Code,
       .Choices = keep,
       .Warnings = {kKeptOverCode}},
      {.Name = "a jump into the block, kept",
       .Image = floppy,
       .Boot = JumpInto,
       .Choices = keep,
       .Warnings = {kKeptOverCode}},
      {.Name = "a jump past the block, kept", .Image = floppy, .Boot = JumpPast, .Choices = keep},
      {.Name = "a jump onto its own no-op, kept",
       .Image = floppy,
       .Boot = JumpOnto2,
       .Choices = keep,
       .Warnings = {kKeptOverCode}},
      {.Name = "a jump to itself, kept", .Image = floppy, .Boot = JumpToItself, .Choices = keep},
      {.Name = "a run over FAT 1", .Image = floppy, .Runs = {fat1}, .Overwrites = 1},
      {.Name = "full disk over the floppy file: patched",
       .Image = floppy,
       .Runs = {fat1},
       .Choices = Chosen(false, true),
       .Overwrites = 1},
      {.Name = "fresh over the floppy",
       .Image = floppy,
       .Boot = Loader0,
       .Runs = {fat1},
       .Choices = fresh,
       .Cleared = freshFloppy},
      {.Name = "fresh over the floppy, known without a survey",
       .Image = floppy,
       .Choices = fresh,
       .Survey = false,
       .Cleared = freshFloppy},
      {.Name = "fresh and full over the floppy",
       .Image = floppy,
       .Boot = Code,
       .Choices = Chosen(true, true),
       .Cleared = freshFloppy},
      {.Name = "fresh over a new image",
       .Image = dir_.Path("new.img"),
       .Boot = Unsigned,
       .Choices = fresh,
       .Warnings = {kNoSignature}},
      {.Name = "fresh over a blank image", .Image = blankImage, .Runs = {5}, .Choices = fresh},
      {.Name = "fresh over a raw image",
       .Image = rawImage,
       .Choices = fresh,
       .Cleared = freshRaw("from row 1")},
      {.Name = "fresh over a raw image, row 1 and row 40 written",
       .Image = rawImage,
       .Boot = Unsigned,
       .Runs = {40},
       .Choices = fresh,
       .Warnings = {kNoSignature},
       .TakesBootAway = true},
      {.Name = "fresh over a raw image, row 1 written",
       .Image = rawImage,
       .Boot = Unsigned,
       .Choices = fresh,
       .Warnings = {kNoSignature},
       .TakesBootAway = true,
       .Cleared = freshRaw("from row 40")},
      {.Name = "fresh over a raw image, not surveyed",
       .Image = rawImage,
       .Boot = Unsigned,
       .Choices = fresh,
       .Survey = false,
       .Warnings = {kNoSignature},
       .TakesBootAway = true},
      {.Name = "a raw image patched",
       .Image = rawImage,
       .Boot = Unsigned,
       .Warnings = {kNoSignature},
       .TakesBootAway = true},
      {.Name = "fresh: a byte past a file's end in its last sector",
       .Image = tailImage,
       .Boot = Loader0,
       .Runs = {-60},
       .Choices = fresh,
       .Cleared = freshRaw("from row 60")},
      {.Name = "fresh: a byte past the disk's end",
       .Image = longImage,
       .Choices = fresh,
       .Cleared = freshRaw("from byte 1,474,560, past the disk's end")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layout layout;
    if (c.Boot != None) {
      // The last branch serves Unsigned: a sector filled with one byte value, which has no
      // signature.
      Bytes boot = c.Boot == Loader0        ? Loader()
                   : c.Boot == Code         ? BootCode(std::nullopt)
                   : c.Boot == JumpInto     ? BootCode(30)
                   : c.Boot == JumpPast     ? BootCode(62)
                   : c.Boot == JumpOnto2    ? BootCode(2)
                   : c.Boot == JumpToItself ? BootCode(0)
                                            : Bytes(kBytesPerSector, 0x41);
      const std::string path = dir_.Path("boot.bin");
      // Every case rewrites the same file. That works because each layout is used up before the
      // next case starts.
      WriteBytes(path, boot);
      ASSERT_TRUE(AddFile(layout, path, "boot.bin", 0, 0, 1).Placed());
    }
    for (const int row : c.Runs) {
      // PlaceAt makes only whole sectors, so a negative row stands for a file of 300 bytes, which
      // leaves 212 bytes of its sector uncovered.
      if (row > 0) {
        PlaceAt(layout, row, 1);
        continue;
      }
      const std::string path = dir_.Path("short.bin");
      WriteBytes(path, Bytes(300, 0));
      const SectorAddress at = AddressOfRow(-row);
      ASSERT_TRUE(AddFile(layout, path, "short.bin", at.Head, at.Cylinder, at.Sector).Placed());
    }
    // The same choices go to both calls, because what is read from the disk and how the damage is
    // judged must describe the same write.
    const DiskNow disk = ReadDiskNow(layout, c.Image, c.Choices, c.Survey);
    const WriteDamage damage =
        WriteDamageOf(layout, ReadPlacedFirstSector(layout), disk, c.Choices);
    // The boot sector is placed before any other run, so it always has slot 1 when there is one.
    EXPECT_EQ(damage.BootSlot, c.Boot == None ? 0 : 1);
    EXPECT_EQ(Texts(damage.Boot), c.Warnings);
    EXPECT_EQ(damage.TakesBootAway, c.TakesBootAway);
    EXPECT_EQ(damage.CanKeepBlock, c.CanKeep);
    EXPECT_EQ(damage.KeepingBreaksBoot, c.KeepingBreaks);
    EXPECT_EQ(damage.Overwrites.size(), c.Overwrites);
    EXPECT_EQ(damage.Cleared, c.Cleared);
  }
}

// A survey takes a placed file as long as it is now, or, when asked, as
// long as the layout measured it: one that shrank since then covers the
// old image's byte past its new end in the second case alone.
TEST_F(DiskChecksTest, ASurveyTakesEachFileAsLongAsItIsNowOrAsMeasured) {
  Bytes old(kDiskBytes, 0);
  // Covered by a file of 512 bytes on row 60, but not by one of 300, which ends at byte 299 of the
  // row.
  old[OffsetOfRow(60) + 400] = 1;
  const std::string image = dir_.Path("old.img");
  WriteBytes(image, old);
  Layout layout;
  const int slot = PlaceAt(layout, 60, 1);
  // Shrinks the file after the layout has measured it at 512 bytes, so the two ways of taking its
  // length give different answers.
  WriteBytes(layout.InputPath(slot), Bytes(300, 7));
  const struct {
    const char* Name;
    PlacedLengths Lengths;
    std::optional<int64_t> LostByte;
  } cases[] = {
      {"measured now: 300 bytes", PlacedLengths::MeasuredNow, OffsetOfRow(60) + 400},
      {"as measured: 512 bytes", PlacedLengths::AsMeasured, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only a fresh write can lose bytes no file covers, so the case asks for one and for the
    // survey as well.
    const DiskNow disk = ReadDiskNow(layout, image, Chosen(true), true, c.Lengths);
    EXPECT_TRUE(disk.Surveyed);
    // An empty result means that the survey ran and found no byte that would be lost. The check
    // before it rules out a survey that never ran.
    EXPECT_EQ(disk.LostByte, c.LostByte);
  }
}

// A fresh image clears a file that is there; on a disk, written in place,
// only the full disk's zeros clear what no file covers.
TEST(ClearsImage, AFreshFileOrAFullDisk) {
  // The two choices swap their effect between the targets: Fresh clears a file but not a disk,
  // FullDisk clears a disk but not a file. Where no file exists yet, there is nothing to clear.
  const struct {
    const char* Name;
    bool Exists, IsDisk;
    WriteChoices Choices;
    bool Clears;
  } cases[] = {
      {"a file patched", true, false, {}, false},
      {"a file, fresh", true, false, Chosen(true), true},
      {"a file, full disk", true, false, Chosen(false, true), false},
      {"no file yet, fresh", false, false, Chosen(true), false},
      {"a disk, fresh", true, true, Chosen(true), false},
      {"a disk, full", true, true, Chosen(false, true), true},
  };
  for (const auto& c : cases) {
    // Only these two facts are set. The rest of the state keeps its defaults, since the answer
    // must not need a survey.
    DiskNow disk;
    disk.Exists = c.Exists;
    disk.IsDisk = c.IsDisk;
    EXPECT_EQ(ClearsImage(disk, c.Choices), c.Clears) << c.Name;
  }
}

// The survey reads the image a stretch at a time: a stretch that starts
// inside a placed file's bytes, or after several of them, is searched
// from where those bytes end.
TEST(FirstLostByteIn, SkipsThePlacedBytesFromWhereverTheStretchStarts) {
  // The end of a range is not part of it: {0, 512} covers bytes 0 to 511, so byte 512 is the first
  // one that can be lost. The ranges are sorted and do not overlap.
  const std::vector<ByteRange> written = {{0, 512}, {1024, 1100}, {2048, 4096}};
  // The results are offsets in the image, not in the stretch: a stretch that starts at 1500 with a
  // byte set at 1600 gives 1600, not 100. Where several bytes would be lost, as at 1100 and 2047,
  // the first is expected.
  const struct {
    const char* Name;
    int64_t At;                                    // where the stretch lies in the image
    std::vector<std::pair<int64_t, uint8_t>> Set;  // image offsets and their bytes
    std::optional<int64_t> Lost;
  } cases[] = {
      {"all zeros", 0, {}, std::nullopt},
      {"only placed bytes", 0, {{0, 1}, {511, 1}, {1024, 9}, {3000, 5}}, std::nullopt},
      {"the byte after a file's", 0, {{100, 1}, {512, 7}}, 512},
      {"between two files", 0, {{1099, 1}, {1100, 2}, {2047, 3}}, 1100},
      {"past the last file", 2000, {{4095, 1}, {4096, 2}}, 4096},
      {"past the stretch's end", 0, {{4096, 2}}, std::nullopt},
      {"a stretch starting inside a file", 2100, {{2100, 1}, {4000, 1}, {4100, 3}}, 4100},
      {"a stretch starting past two files", 1500, {{1600, 4}}, 1600},
      {"a stretch starting on a file's end", 1100, {{1100, 6}}, 1100},
  };
  constexpr int64_t kStretch = 4096;
  for (const auto& c : cases) {
    Bytes stretch(kStretch, 0);
    for (const auto& [offset, byte] : c.Set) {
      // Leaves out bytes that lie outside the stretch, which would otherwise be written past the
      // end of the buffer. The case with a byte at 4096 relies on this: its stretch from 0 ends at
      // 4095, so nothing is found.
      if (offset >= c.At && offset < c.At + kStretch)
        stretch[static_cast<size_t>(offset - c.At)] = byte;
    }
    EXPECT_EQ(FirstLostByteIn(stretch, c.At, written), c.Lost) << c.Name;
  }
}

}  // namespace
}  // namespace sectorsmith
