// The core of boot, without QEMU running: the screen's text from its
// cells, where QEMU is found, the arguments it gets, and the private copy
// a disk is booted from.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/boot/boot_disk.h"
#include "files/io/inputs.h"
#include "files/boot/qemu.h"
#include "layout/base/text.h"
#include "layout/disk_format.h"
#include "layout/geometry.h"
#include "processes.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ScreenLines, DecodesCodePage437CellByCellAndTrimsEachLine) {
  std::vector<uint8_t> cells(kTextScreenBytes, 0);
  const auto put = [&](int row, int column, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t at = (static_cast<size_t>(row) * kScreenColumns + column + i) * 2;
      cells[at] = static_cast<uint8_t>(text[i]);
      cells[at + 1] = 0x1F;  // an attribute byte, which is no character
    }
  };
  put(0, 0, "A:\\>   ");
  put(1, 78, "ab");  // the last two columns, and nothing runs on into row 2
  put(2, 0, "\xB3\x01\x82\xE1\xFE");
  const std::vector<std::string> lines = ScreenLines(cells);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "A:\\>");
  EXPECT_EQ(lines[1], std::string(78, ' ') + "ab");
  EXPECT_EQ(lines[2], "│☺éß■");
  EXPECT_EQ(lines[3], "");
  // A short read leaves the rest of the screen blank.
  EXPECT_EQ(ScreenLines(std::span(cells).first(4))[0], "A:");
}

class FindQemuTest : public ::testing::Test {
 protected:
  std::string Program(const std::string& folder, const std::string& name, bool runnable = true) {
    fs::create_directories(dir_.Path(folder));
    const std::string path = dir_.Write(folder + "/" + name, std::vector<char>{'#', '!'});
    fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  TempDir dir_;
};

TEST_F(FindQemuTest, LooksForI386FirstThenX86_64) {
  const std::string wide = Program("a", "qemu-system-x86_64");
  const std::string narrow = Program("b", "qemu-system-i386");
  const std::string path = dir_.Path("a") + ":" + dir_.Path("b");
  EXPECT_EQ(FindQemu("", path).Program, narrow);
  EXPECT_EQ(FindQemu("", dir_.Path("a")).Program, wide);
  // One that may not be run is passed over.
  Program("c", "qemu-system-i386", false);
  EXPECT_EQ(FindQemu("", dir_.Path("c") + ":" + dir_.Path("a")).Program, wide);
}

TEST_F(FindQemuTest, NoneFoundNamesThePackage) {
  fs::create_directories(dir_.Path("empty"));
  Program("c", "not-qemu", false);
  const struct {
    std::string Given;
    std::string Said;
  } cases[] = {
      {"", "neither qemu-system-i386 nor qemu-system-x86_64 is on PATH"},
      {dir_.Path("nonexistent"), "No such file or directory"},
      {dir_.Path("empty"), "it is a folder"},
      {dir_.Path("c/not-qemu"), "it is not a program we may run"},
      {"qemu-elsewhere", "not found on PATH"},
  };
  for (const auto& c : cases) {
    const FoundQemu found = FindQemu(c.Given, dir_.Path("empty"));
    EXPECT_TRUE(found.Program.empty()) << c.Given;
    EXPECT_THAT(found.Problem, HasSubstr(c.Said)) << c.Given;
    EXPECT_THAT(found.Problem, HasSubstr("qemu-system-x86")) << c.Given;
  }
}

TEST(QemuArguments, FloppyFirstNoNetworkAndCommasInPathsDoubled) {
  QemuSetup setup;
  setup.Disk = "/tmp/a,b/disk.img";
  setup.Folder = "/tmp/a,b";
  const std::vector<std::string> args = QemuArguments(setup);
  const auto after = [&](const std::string& option) {
    std::vector<std::string> values;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) values.push_back(args[i + 1]);
    }
    return values;
  };
  EXPECT_THAT(after("-drive"),
              ::testing::ElementsAre("file=/tmp/a,,b/disk.img,if=none,format=raw,id=fd0"));
  EXPECT_THAT(after("-device"), ::testing::ElementsAre("floppy,unit=0,drive=fd0,drive-type=144"));
  EXPECT_THAT(after("-boot"), ::testing::ElementsAre("order=a"));
  EXPECT_THAT(after("-nic"), ::testing::ElementsAre("none"));
  EXPECT_THAT(after("-display"), ::testing::ElementsAre("none"));
  EXPECT_THAT(after("-qmp"), ::testing::ElementsAre("unix:/tmp/a,,b/monitor.sock,server=on,wait=off"));

  setup.DebugExit = true;
  setup.Headless = false;
  const std::vector<std::string> shown = QemuArguments(setup);
  EXPECT_THAT(shown, ::testing::Contains("isa-debug-exit,iobase=0xf4,iosize=0x04"));
  EXPECT_THAT(shown, ::testing::Not(::testing::Contains("-display")));
  EXPECT_EQ(DebugExitCode((42 << 1) | 1), 42);
}

// QEMU lays a disk out by its drive's kind and its size: each format goes
// in the drive it is written in, a shape of its own in one QEMU picks.
TEST(QemuArguments, TheDriveFollowsTheFormat) {
  const struct {
    DiskFormat Format;
    const char* Drive;
  } cases[] = {
      {{40, 1, 8}, "120"},  {{40, 1, 9}, "120"},  {{40, 2, 8}, "120"},  {{40, 2, 9}, "120"},
      {{80, 2, 15}, "120"}, {{80, 2, 9}, "144"},  {{80, 2, 18}, "144"}, {{80, 2, 21}, "144"},
      {{82, 2, 21}, "144"}, {{80, 2, 36}, "288"}, {{80, 2, 20}, "auto"}, {{40, 2, 36}, "auto"},
  };
  for (const auto& c : cases) {
    QemuSetup setup;
    setup.Disk = "/tmp/f/disk.img";
    setup.Folder = "/tmp/f";
    setup.Format = c.Format;
    EXPECT_THAT(QemuArguments(setup),
                ::testing::Contains("floppy,unit=0,drive=fd0,drive-type=" + std::string(c.Drive)))
        << FormatText(c.Format);
  }
}

TEST(PrivateFolder, OnlyOursAndGoneWithEverythingInIt) {
  std::string path;
  {
    PrivateFolder folder;
    ASSERT_EQ(folder.Make(), std::nullopt);
    path = folder.Path();
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::ofstream(folder.In("screen.bin")) << "x";
  }
  EXPECT_FALSE(fs::exists(path));
}

// A process number that no process has now: a child that has ended and
// been reaped.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A shell that waits, with `path` among its arguments, as a QEMU started
// through a wrapper script names its disk; killed with its group when the
// object goes.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", "sleep 30; :", "sh", path.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Holder() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

struct LeftOverCase {
  const char* Name;
  bool OwnerAlive;
  bool Held;  // a live process names a path in it
  bool Removed;
};

void PrintTo(const LeftOverCase& c, std::ostream* out) { *out << c.Name; }

class LeftOvers : public ::testing::TestWithParam<LeftOverCase> {};

// A folder a killed boot left is removed by the next Make only when its
// owner is gone and nothing still holds it: its QEMU may outlive the owner.
TEST_P(LeftOvers, RemovedOnlyWhenNothingHoldsThem) {
  const LeftOverCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.Path("tmp"));
  const ScopedEnv tmp("TMPDIR", dir.Path("tmp"));
  const std::string left = dir.Path("tmp/sectorsmith-boot-left01");
  fs::create_directory(left);
  std::ofstream(left + "/owner") << (c.OwnerAlive ? ::getpid() : GonePid());
  std::ofstream(left + "/disk.img") << "x";
  std::optional<Holder> holder;
  if (c.Held) {
    holder.emplace(left + "/disk.img");
    ASSERT_TRUE(Within(std::chrono::milliseconds(3000), [&] { return !ProcessesOf(left).empty(); }));
  }
  PrivateFolder folder;
  ASSERT_EQ(folder.Make(), std::nullopt);
  EXPECT_EQ(fs::exists(left), !c.Removed);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LeftOvers,
    ::testing::Values(LeftOverCase{"OwnerGoneNothingHolds", false, false, true},
                      LeftOverCase{"OwnerGoneButItsQemuLives", false, true, false},
                      LeftOverCase{"OwnerAlive", true, false, false}),
    [](const ::testing::TestParamInfo<LeftOverCase>& info) { return std::string(info.param.Name); });

// A stand-in QEMU that is a script: the shell that runs it is the child,
// and the "QEMU" it starts names no path of the folder, so only its process
// group tells it. When the starter dies by kill -9 (the kernel's
// parent-death signal reaches the shell alone), the watchdog ends the
// group and removes the folder.
TEST(QemuWatchdog, EndsTheGroupOfAStarterKilledOutright) {
  TempDir dir;
  fs::create_directory(dir.Path("tmp"));
  const ScopedEnv tmp("TMPDIR", dir.Path("tmp"));
  // Both the shell and the sleep it starts have this in their command lines.
  const std::string seconds = "61.00" + std::to_string(::getpid());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t starter = ::fork();
  if (starter == 0) {
    ::close(ready[0]);
    PrivateFolder folder;
    QemuWatchdog watchdog;
    QemuProcess process;
    if (folder.Make() || watchdog.Start(folder.Path()) ||
        process.Start("/bin/sh", {"-c", "sleep " + seconds + "; :"}, folder.In("qemu.log"), &watchdog)) {
      ::_exit(1);
    }
    const std::string path = folder.Path() + "\n";
    (void)!::write(ready[1], path.data(), path.size());
    ::pause();
  }
  ::close(ready[1]);
  char buffer[4096];
  const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
  ::close(ready[0]);
  ASSERT_GT(got, 1);
  const std::string folder(buffer, static_cast<size_t>(got) - 1);
  const bool started =
      Within(std::chrono::milliseconds(5000), [&] { return !ProcessesWith(seconds).empty(); });
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_TRUE(started);
  const bool ended = Within(std::chrono::milliseconds(6000), [&] {
    return ProcessesWith(seconds).empty() && !fs::exists(folder);
  });
  for (const pid_t pid : ProcessesWith(seconds)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ended) << "the stand-in QEMU or its folder " << folder << " outlived its starter";
}

// Released, the watchdog has nothing left to do: the folder is ours to
// remove, whenever we do.
TEST(QemuWatchdog, ReleasedLeavesTheFolder) {
  TempDir dir;
  fs::create_directory(dir.Path("tmp"));
  const ScopedEnv tmp("TMPDIR", dir.Path("tmp"));
  PrivateFolder folder;
  ASSERT_EQ(folder.Make(), std::nullopt);
  {
    QemuWatchdog watchdog;
    ASSERT_EQ(watchdog.Start(folder.Path()), std::nullopt);
    EXPECT_GE(watchdog.Fd(), 0);
    watchdog.Release();
    EXPECT_EQ(watchdog.Fd(), -1);
  }
  EXPECT_TRUE(fs::exists(folder.Path()));
}

TEST(CopyBootImage, PadsAShortImageAndLeavesTheOriginal) {
  TempDir dir;
  const std::string image = dir.Write("boot.bin", 512);
  const std::vector<char> before = ReadAll(image);
  PrivateFolder folder;
  ASSERT_EQ(folder.Make(), std::nullopt);
  const BootCopy copy = CopyBootImage(image, folder);
  ASSERT_TRUE(copy.Made()) << copy.Problem->Text;
  EXPECT_EQ(copy.PaddedFrom, 512);
  std::vector<char> expected = before;
  expected.resize(static_cast<size_t>(kDiskBytes), 0);
  EXPECT_TRUE(ReadAll(copy.Path) == expected);
  EXPECT_TRUE(ReadAll(image) == before);
  EXPECT_NE(copy.Path, image);
}

// A first sector that begins with a jump and holds a parameter block
// giving `shape`; with jump=false the same bytes without the jump.
std::vector<char> BlockSector(int sectorsPerTrack, int heads, int totalSectors, bool jump = true) {
  std::vector<char> sector(static_cast<size_t>(kBytesPerSector), 0);
  const auto put16 = [&](size_t at, int value) {
    sector[at] = static_cast<char>(value & 0xFF);
    sector[at + 1] = static_cast<char>(value >> 8);
  };
  if (jump) {
    sector[0] = static_cast<char>(0xEB);
    sector[1] = 0x3C;
    sector[2] = static_cast<char>(0x90);
  }
  put16(11, kBytesPerSector);
  sector[13] = 1;
  put16(14, 1);
  sector[16] = 2;
  put16(17, 224);
  put16(19, totalSectors);
  sector[21] = static_cast<char>(0xF0);
  put16(22, 9);
  put16(24, sectorsPerTrack);
  put16(26, heads);
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  return sector;
}

struct CopyCase {
  const char* Name;
  int64_t Bytes;                  // the image's length
  std::vector<char> First;        // its first bytes, else a pattern throughout
  std::optional<DiskFormat> ForLayout;
  std::optional<DiskFormat> Booted;  // unset: refused
  const char* Said;  // the padding note, or the refusal after the image's name
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.Name; }

class BootCopies : public ::testing::TestWithParam<CopyCase> {};

// The copy is as long as the format it boots as, the image's bytes and
// zeros after them; the image itself is left as it was.
TEST_P(BootCopies, AsTheirSizeSays) {
  const CopyCase& c = GetParam();
  TempDir dir;
  std::vector<char> bytes = ReadAll(dir.Write("pattern", static_cast<size_t>(c.Bytes)));
  std::copy(c.First.begin(), c.First.end(), bytes.begin());
  const std::string image = dir.Write("disk.img", bytes);
  PrivateFolder folder;
  ASSERT_EQ(folder.Make(), std::nullopt);
  const BootCopy copy = CopyBootImage(image, folder, c.ForLayout);
  if (!c.Booted) {
    ASSERT_FALSE(copy.Made());
    EXPECT_EQ(copy.Problem->Text, Quoted(image) + ": " + c.Said);
    EXPECT_FALSE(fs::exists(folder.In(std::string(kBootCopyName))));
    return;
  }
  ASSERT_TRUE(copy.Made()) << copy.Problem->Text;
  EXPECT_EQ(copy.Format, *c.Booted) << FormatText(copy.Format);
  EXPECT_EQ(copy.PaddedFrom,
            c.Bytes < c.Booted->Bytes() ? std::optional<int64_t>(c.Bytes) : std::nullopt);
  EXPECT_EQ(PaddingNote(copy, ","), c.Said);
  std::vector<char> expected = bytes;
  expected.resize(static_cast<size_t>(c.Booted->Bytes()), 0);
  EXPECT_TRUE(ReadAll(copy.Path) == expected);
  EXPECT_TRUE(ReadAll(image) == bytes);
}

constexpr DiskFormat k720K{80, 2, 9};
constexpr DiskFormat k288M{80, 2, 36};

INSTANTIATE_TEST_SUITE_P(
    Images, BootCopies,
    ::testing::Values(
        CopyCase{"BootSectorAlone", 512, {}, {}, kFloppy144,
                 "512 bytes, shorter than a floppy: booted with zeros after it, as 1,474,560 "
                 "bytes"},
        CopyCase{"Whole1_44M", 1474560, {}, {}, kFloppy144, ""},
        CopyCase{"Whole720K", 737280, {}, {}, k720K, ""},
        CopyCase{"Whole160K", 163840, {}, {}, DiskFormat{40, 1, 8}, ""},
        CopyCase{"Whole2_88M", 2949120, {}, {}, k288M, ""},
        // No floppy's size, and no block to tell: a 1.44M disk, as ever.
        CopyCase{"NoFloppySizeBelow1_44M", 800000, {}, {}, kFloppy144,
                 "800,000 bytes, shorter than a floppy: booted with zeros after it, as 1,474,560 "
                 "bytes"},
        CopyCase{"ShortForItsLayout", 512, {}, k720K, k720K,
                 "512 bytes, shorter than a 720K floppy: booted with zeros after it, as 737,280 "
                 "bytes"},
        CopyCase{"NoFloppySizeForItsLayout", 800000, {}, k288M, k288M,
                 "800,000 bytes, shorter than a 2.88M floppy: booted with zeros after it, as "
                 "2,949,120 bytes"},
        CopyCase{"WholeForItsLayout", 737280, {}, k720K, k720K, ""},
        CopyCase{"LongerThanItsLayout", 1474560, {}, k720K, {},
                 "is 1,474,560 bytes, longer than its layout's 720K floppy (737,280 bytes), so it "
                 "cannot boot as one"},
        // QEMU lays a disk of a named size out as that format, whatever its
        // block claims.
        CopyCase{"1_44MWhoseBlockClaims2_88M", 1474560, BlockSector(36, 2, 5760), {}, kFloppy144,
                 ""},
        CopyCase{"1_44MWhoseBlockIsAnotherShape", 1474560, BlockSector(36, 2, 2880), {},
                 kFloppy144, ""},
        // A size no named format has: the block tells the shape.
        CopyCase{"ShapeOfItsOwnByItsBlock", 1638400, BlockSector(20, 2, 3200), {},
                 DiskFormat{80, 2, 20}, ""},
        CopyCase{"ShapeOfItsOwnWithoutAJump", 1638400, BlockSector(20, 2, 3200, false), {}, {},
                 "is 1,638,400 bytes, longer than a 1.44 MB floppy (1,474,560 bytes) and the "
                 "size of no other floppy format, so no floppy image"},
        CopyCase{"BlockOfAnotherSize", 1638400, BlockSector(18, 2, 2880), {}, {},
                 "is 1,638,400 bytes, longer than a 1.44 MB floppy (1,474,560 bytes) and the "
                 "size of no other floppy format, so no floppy image"},
        CopyCase{"LongerThanEveryFormat", 2949121, {}, {}, {},
                 "is 2,949,121 bytes, longer than a 1.44 MB floppy (1,474,560 bytes) and the "
                 "size of no other floppy format, so no floppy image"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.Name); });

// A layout's disk is built as its own format, at that format's size: a
// 720K layout boots as a 720K disk, never as the 1.44M one Create once made.
TEST(BuildBootCopy, AtItsLayoutsFormatAndSize) {
  TempDir dir;
  const std::string input = dir.Write("boot.bin", 512);
  for (const NamedFormat& named : DiskFormats()) {
    SCOPED_TRACE(named.Name);
    Layout layout(named.Format);
    ASSERT_TRUE(AddFile(layout, input, "", 0, 0, 1).Placed());
    PrivateFolder folder;
    ASSERT_EQ(folder.Make(), std::nullopt);
    const BootCopy copy = BuildBootCopy(layout, "", folder);
    ASSERT_TRUE(copy.Made()) << copy.Problem->Text;
    EXPECT_EQ(copy.Format, named.Format);
    EXPECT_EQ(copy.PaddedFrom, std::nullopt);
    std::vector<char> expected = ReadAll(input);
    expected.resize(static_cast<size_t>(named.Format.Bytes()), 0);
    EXPECT_TRUE(ReadAll(copy.Path) == expected);
  }
}

}  // namespace
}  // namespace sectorsmith
