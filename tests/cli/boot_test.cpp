// sectorsmith-cli boot, run as CI runs it, on real boot sectors in a real
// QEMU: its verdicts and exit codes, that the user's files are never
// touched, and that no QEMU outlives it, whichever way it ends.
//
// Each test gives boot a TMPDIR of its own: the private folder, and so
// every argument path of its QEMU, lies in it, which tells this test's
// QEMU from any other running on the machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_process.h"
#include "fat_tools.h"
#include "files/boot/qemu.h"
#include "files/store/layout_file.h"
#include "layout/disk_format.h"
#include "layout/geometry.h"
#include "processes.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kCli = SECTORSMITH_CLI;
const std::string kSectors = SECTORSMITH_BOOT_SECTORS;

constexpr const char* kPrinted = "Sectorsmith test disk: hello from int 10h";
constexpr const char* kSerialText = "Sectorsmith test disk: hello from COM1";
constexpr const char* kBlank = "(blank)";
constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";

std::vector<char> Sector(const std::string& name) {
  std::vector<char> bytes = ReadAll(kSectors + "/" + name + ".bin");
  if (bytes.size() != static_cast<size_t>(kBytesPerSector)) {
    throw std::runtime_error(name + ".bin is not one sector: was it assembled?");
  }
  return bytes;
}

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FindQemu().Problem.empty()) {
      GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86; "
                      "scripts/install-deps installs it): boot cannot be run here";
    }
    fs::create_directory(dir_.Path("tmp"));
  }

  void TearDown() override {
    if (IsSkipped()) return;
    // Whatever the case did, no QEMU of its own is left, nor any private folder.
    EXPECT_TRUE(Within(std::chrono::milliseconds(2000), [&] { return QemuLeft().empty(); }))
        << QemuLeft().size() << " QEMU processes left running";
    // A case that failed may have left its QEMU: it goes now, not with the
    // machine.
    for (const pid_t pid : QemuLeft()) ::kill(pid, SIGKILL);
    EXPECT_TRUE(
        Within(std::chrono::milliseconds(2000), [&] { return Listing(dir_.Path("tmp")).empty(); }))
        << "left in the temporary folder: " << ::testing::PrintToString(Listing(dir_.Path("tmp")));
  }

  std::vector<pid_t> QemuLeft() const { return ProcessesWith(dir_.Path("tmp") + "/"); }

  // A whole floppy image with `sector` as its first (kBlank: zeros, no
  // boot signature).
  std::string Image(const std::string& sector, const std::string& name = "disk.img") const {
    std::vector<char> bytes =
        sector == kBlank ? std::vector<char>(static_cast<size_t>(kBytesPerSector)) : Sector(sector);
    bytes.resize(static_cast<size_t>(kDiskBytes), 0);
    return dir_.Write(name, bytes);
  }

  Ran Boot(std::vector<std::string> args) const {
    args.insert(args.begin(), "boot");
    RunOptions options;
    options.Environment = {"TMPDIR=" + dir_.Path("tmp")};
    return RunProgram(kCli, args, options);
  }

  // boot started and not waited for, its output thrown away.
  pid_t StartBoot(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {kCli, "boot"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> storage;
    std::vector<char*> environment = EnvironmentWith({"TMPDIR=" + dir_.Path("tmp")}, storage);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execve(kCli, argv.data(), environment.data());
      ::_exit(127);
    }
    return pid;
  }

  TempDir dir_;
};

// What one boot of a test sector gives.
struct BootCase {
  const char* Name;
  const char* Sector;
  std::vector<std::string> Args;
  int Code;
  const char* Said;          // in standard output when Code is 0, else in standard error
  bool TextAtTheEnd = true;  // the screen at the end is text, shown on failure
};

void PrintTo(const BootCase& c, std::ostream* out) { *out << c.Name; }

class BootVerdict : public BootTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(BootVerdict, ExitsAsTheGuestDeserves) {
  const BootCase& c = GetParam();
  std::vector<std::string> args = {Image(c.Sector)};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const Clock::time_point start = Clock::now();
  const Ran ran = Boot(args);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(ran.Code, c.Code) << ran.Err;
  EXPECT_THAT(c.Code == 0 ? ran.Out : ran.Err, HasSubstr(c.Said)) << ran.Out << ran.Err;
  if (c.Code != 0 && c.Code != 42 && c.TextAtTheEnd) {
    // A failure shows the last screen: the BIOS had got as far as the floppy.
    EXPECT_THAT(ran.Err, HasSubstr("the screen at the end:\n"));
    EXPECT_THAT(ran.Err, HasSubstr("Booting from Floppy"));
  }
  // A verdict comes as soon as it is known: long before the 20 s default
  // that none of these cases waits for.
  EXPECT_LT(seconds, 10) << "took " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, BootVerdict,
    ::testing::Values(
        BootCase{"PrintedTextPasses",
                 "prints",
                 {"--expect", "hello from int 10h", "--timeout", "20"},
                 0,
                 "every expected text appeared"},
        BootCase{"SerialTextPasses",
                 "serial",
                 {"--expect", "hello from COM1", "--timeout", "20"},
                 0,
                 "every expected text appeared"},
        // The screen and the serial line are both looked at, and every text
        // is needed: the screen's one alone is not enough.
        BootCase{
            "EveryExpectedTextIsNeeded",
            "prints",
            {"--expect", "hello from int 10h", "--expect", "hello from COM1", "--timeout", "3"},
            1,
            "\"hello from COM1\" did not appear within 3.00 s"},
        BootCase{"SilentDiskTimesOut",
                 "silent",
                 {"--expect", "anything", "--timeout", "3"},
                 1,
                 "\"anything\" did not appear within 3.00 s"},
        BootCase{"FailOnTextFailsAtOnce",
                 "prints",
                 {"--expect", "never printed", "--fail-on", "hello from int", "--timeout", "20"},
                 1,
                 "\"hello from int\" appeared on the screen"},
        BootCase{"DebugExitCodeIsTheStatus",
                 "exits",
                 {"--debug-exit", "--timeout", "20"},
                 42,
                 "the guest exited with code 42"},
        // Without --debug-exit there is no device at 0xF4: the guest's write
        // there goes nowhere and its text decides.
        BootCase{"NoExitDeviceUnasked",
                 "exits",
                 {"--expect", "exiting with 42", "--timeout", "20"},
                 0,
                 "every expected text appeared"},
        // A disk that keeps quiet passes when nothing was expected and no
        // --fail-on text came.
        BootCase{"NothingExpectedPassesInItsTime",
                 "silent",
                 {"--fail-on", "error", "--timeout", "1"},
                 0,
                 "no --fail-on text appeared in 1.00 s"},
        // The BIOS wraps the long line at column 80; the text is matched on.
        BootCase{"TextWrappedAtColumn80",
                 "wraps",
                 {"--expect", "Sectorsmith wraps", "--timeout", "20"},
                 0,
                 "every expected text appeared"},
        // No 55 AA: the BIOS refuses the disk, which is no boot, even with
        // nothing expected, and it is said at once.
        BootCase{"BiosRefusalFails",
                 kBlank,
                 {"--timeout", "20"},
                 1,
                 "the BIOS did not boot the disk after"},
        BootCase{
            "GraphicsModeIsSaid",
            "graphics",
            {"--expect", "anything", "--timeout", "3"},
            1,
            "the guest left text mode for video mode 13h (a graphics mode): its screen holds no "
            "text to read; --screenshot FILE keeps a picture of it",
            false}),
    [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.Name); });

// A boot sector, hand-assembled, that reads one sector with int 13h AH=02
// into 0x7E00, trying three times with a reset between as floppy code
// does, and prints the text it begins with (int 10h teletype, each
// character to the debug port 0xE9 too), or "read failed", then halts.
std::vector<char> ReaderSector(uint8_t cylinder, uint8_t head) {
  const uint8_t code[] = {
      0xFA,                    // 00 cli
      0x31, 0xC0,              // 01 xor ax, ax
      0x8E, 0xD8,              // 03 mov ds, ax
      0x8E, 0xC0,              // 05 mov es, ax
      0x8E, 0xD0,              // 07 mov ss, ax
      0xBC, 0x00, 0x7C,        // 09 mov sp, 0x7C00
      0xFB,                    // 0C sti
      0xBF, 0x03, 0x00,        // 0D mov di, 3: tries
      0xB8, 0x01, 0x02,        // 10 mov ax, 0x0201: read one sector
      0xB9, 0x01, cylinder,    // 13 mov cx: sector 1 (CL), the cylinder (CH)
      0xBA, 0x00, head,        // 16 mov dx: drive 0 (DL), the head (DH)
      0xBB, 0x00, 0x7E,        // 19 mov bx, 0x7E00
      0xCD, 0x13,              // 1C int 13h
      0xBE, 0x00, 0x7E,        // 1E mov si, 0x7E00
      0x73, 0x0A,              // 21 jnc 2D
      0x31, 0xC0,              // 23 xor ax, ax: reset drive 0
      0xCD, 0x13,              // 25 int 13h
      0x4F,                    // 27 dec di
      0x75, 0xE6,              // 28 jnz 10
      0xBE, 0x40, 0x7C,        // 2A mov si, 0x7C40: "read failed"
      0xB4, 0x0E,              // 2D mov ah, 0x0E: teletype output
      0x31, 0xDB,              // 2F xor bx, bx: page 0
      0xAC,                    // 31 lodsb
      0x84, 0xC0,              // 32 test al, al
      0x74, 0x06,              // 34 jz 3C
      0xE6, 0xE9,              // 36 out 0xE9, al
      0xCD, 0x10,              // 38 int 10h
      0xEB, 0xF5,              // 3A jmp 31
      0xFA,                    // 3C cli
      0xF4,                    // 3D hlt
      0xEB, 0xFC,              // 3E jmp 3C
  };
  static_assert(sizeof code == 0x40);
  std::vector<char> sector(static_cast<size_t>(kBytesPerSector), 0);
  std::copy(std::begin(code), std::end(code), sector.begin());
  const std::string failed = "read failed";
  std::copy(failed.begin(), failed.end(), sector.begin() + 0x40);
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  return sector;
}

// The text each sector of a disk read by ReaderSector begins with.
std::string SectorMark(int sector) { return "read sector " + std::to_string(sector) + "."; }

// Each named format by its name.
std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const NamedFormat& named : DiskFormats()) names.emplace_back(named.Name);
  return names;
}

class EveryFormatBoots : public BootTest, public ::testing::WithParamInterface<std::string> {};

// Each format is booted as itself: the sector at head 1, cylinder 0,
// sector 1 (cylinder 1, head 0 on a disk of one side) is the track's
// length into the disk. Laid out as another format (a 720K disk as
// 1.44M) the BIOS reads another sector, or none.
TEST_P(EveryFormatBoots, ReadingTheSectorItsShapePutsThere) {
  const DiskFormat format = ParseDiskFormat(GetParam()).Format.value();
  const bool oneSide = format.Heads == 1;
  std::vector<char> bytes = ReaderSector(oneSide ? 1 : 0, oneSide ? 0 : 1);
  bytes.resize(static_cast<size_t>(format.Bytes()), 0);
  for (int sector = 1; sector < format.SectorsOnDisk(); ++sector) {
    const std::string mark = SectorMark(sector);
    std::copy(mark.begin(), mark.end(), bytes.begin() + int64_t{sector} * format.BytesPerSector);
  }
  const Ran ran = Boot({dir_.Write("disk.img", bytes), "--expect",
                        SectorMark(format.SectorsPerTrack), "--fail-on", "read failed",
                        "--screen", "--timeout", "15"});
  EXPECT_EQ(ran.Code, 0) << ran.Out << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr("\n" + SectorMark(format.SectorsPerTrack) + "\n"));
  // A disk of a floppy's size is booted as it is.
  EXPECT_THAT(ran.Err, Not(HasSubstr("zeros after it")));
}

// The same through a text layout, as a user builds one: the reader at row 1
// and a marked sector at head 1, cylinder 0, sector 1 (cylinder 1 on a disk
// of one side), placed by address; create makes the disk at its format's
// size with the mark where the format puts that address, and boot of the
// layout itself reads it there.
TEST_P(EveryFormatBoots, LaidOutFromATextLayout) {
  const DiskFormat format = ParseDiskFormat(GetParam()).Format.value();
  const bool oneSide = format.Heads == 1;
  const std::string layout = dir_.Path("disk.toml");
  const std::string image = dir_.Path("disk.img");
  const std::string mark = "laid out at the track's second side.";
  std::vector<char> marked(mark.begin(), mark.end());
  marked.resize(static_cast<size_t>(format.BytesPerSector), 0);
  const std::string at = oneSide ? "0/1/1" : "1/0/1";
  const auto cli = [&](const std::vector<std::string>& args) {
    const Ran ran = RunProgram(kCli, args);
    EXPECT_EQ(ran.Code, 0) << ::testing::PrintToString(args) << "\n" << ran.Out << ran.Err;
  };
  cli({"new", layout, "-o", image, "--geometry", GetParam()});
  cli({"add", layout, dir_.Write("reader.bin", ReaderSector(oneSide ? 1 : 0, oneSide ? 0 : 1)),
       "--at", "0/0/1"});
  cli({"add", layout, dir_.Write("mark.bin", marked), "--at", at});
  cli({"create", layout, "--fresh", "--full-disk"});
  const std::vector<char> made = ReadAll(image);
  ASSERT_EQ(static_cast<int64_t>(made.size()), format.Bytes());
  const int64_t offset = int64_t{format.SectorsPerTrack} * format.BytesPerSector;
  EXPECT_EQ(std::string(made.begin() + offset, made.begin() + offset + mark.size()), mark);

  const Ran ran = Boot({layout, "--expect", mark, "--fail-on", "read failed", "--screen",
                        "--timeout", "15"});
  EXPECT_EQ(ran.Code, 0) << ran.Out << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr("\n" + mark + "\n"));
  EXPECT_THAT(ran.Err, Not(HasSubstr("zeros after it")));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormatBoots, ::testing::ValuesIn(FormatNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (const char c : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return "F" + name;
                         });

TEST_F(BootTest, ScreenJsonAndSerialFileTellWhatWasSeen) {
  const std::string serialFile = dir_.Path("serial.txt");
  const Ran ran = Boot({Image("serial"), "--expect", "hello from COM1", "--serial", serialFile,
                        "--json", "--timeout", "20"});
  ASSERT_EQ(ran.Code, 0) << ran.Err;
  const nlohmann::json report = nlohmann::json::parse(ran.Out);
  EXPECT_TRUE(report["passed"].get<bool>());
  EXPECT_EQ(report["expected"][0]["where"], "serial");
  EXPECT_THAT(report["serial"].get<std::string>(), HasSubstr(kSerialText));
  EXPECT_EQ(report["screen"].size(), 25u);
  EXPECT_TRUE(report["exitCode"].is_null());
  const std::vector<char> kept = ReadAll(serialFile);
  EXPECT_THAT(std::string(kept.begin(), kept.end()), HasSubstr(kSerialText));

  const Ran screen =
      Boot({Image("prints"), "--expect", "hello from int 10h", "--screen", "--timeout", "20"});
  ASSERT_EQ(screen.Code, 0) << screen.Err;
  // The line as the guest wrote it, trailing blanks trimmed.
  EXPECT_THAT(screen.Out, HasSubstr(std::string("\n") + kPrinted + "\n"));
}

// A missing signature is told before QEMU starts, the BIOS's refusal after.
TEST_F(BootTest, UnsignedDiskIsToldBeforeTheBoot) {
  const Ran ran = Boot({Image(kBlank), "--timeout", "20"});
  EXPECT_EQ(ran.Code, 1) << ran.Err;
  const size_t told = ran.Err.find("does not end with the boot signature 55 AA");
  const size_t refused = ran.Err.find("\"Boot failed: not a bootable disk\"");
  ASSERT_NE(told, std::string::npos) << ran.Err;
  ASSERT_NE(refused, std::string::npos) << ran.Err;
  EXPECT_LT(told, refused);
}

// --screenshot keeps a PNG of the screen at the verdict, text or graphics;
// the JSON tells the video mode.
TEST_F(BootTest, ScreenshotInTextAndGraphicsModes) {
  struct ShotCase {
    const char* Sector;
    std::vector<std::string> Args;
    int Code;
    int Mode;
  };
  for (const ShotCase& c : {ShotCase{"prints", {"--expect", "hello from int 10h"}, 0, 3},
                            ShotCase{"graphics", {"--expect", "never"}, 1, 0x13}}) {
    SCOPED_TRACE(c.Sector);
    const std::string shot = dir_.Path(std::string(c.Sector) + ".png");
    std::vector<std::string> args = {Image(c.Sector), "--screenshot", shot,
                                     "--json",        "--timeout",    "3"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Ran ran = Boot(args);
    EXPECT_EQ(ran.Code, c.Code) << ran.Err;
    const std::vector<char> png = ReadAll(shot);
    ASSERT_GT(png.size(), 24u) << ran.Err;
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), kPngSignature);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    const nlohmann::json report = nlohmann::json::parse(ran.Out);
    EXPECT_EQ(report["videoMode"], c.Mode);
    EXPECT_EQ(report["textMode"], c.Mode == 3);
    EXPECT_EQ(report["screenshot"], shot);
    // The picture is taken: the hint to take one would be noise.
    EXPECT_THAT(ran.Err, Not(HasSubstr("--screenshot FILE keeps")));
  }
  // QEMU gone before the verdict: no screen to take, said, and the
  // guest's code stands.
  const Ran ran = Boot(
      {Image("exits"), "--debug-exit", "--screenshot", dir_.Path("exits.png"), "--timeout", "20"});
  EXPECT_EQ(ran.Code, 42) << ran.Err;
  EXPECT_THAT(ran.Err, HasSubstr("no screenshot was taken: QEMU had ended before the verdict"));
  EXPECT_FALSE(fs::exists(dir_.Path("exits.png")));
}

// An output that is a pipe (/dev/stdout here) is written to as it goes,
// having no offsets to write at.
TEST_F(BootTest, SerialOutputToAPipe) {
  const Ran ran = Boot({Image("serial"), "--expect", "hello from COM1", "--serial", "/dev/stdout",
                        "--timeout", "20"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr(kSerialText));
  EXPECT_THAT(ran.Err, Not(HasSubstr("cannot write")));
}

// The guest writes over its own floppy; the user's image stays as it was,
// to the byte and to its time of change.
TEST_F(BootTest, ImageGivenIsNeverChanged) {
  const std::string image = Image("writes");
  const std::vector<char> before = ReadAll(image);
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const fs::file_time_type time = fs::last_write_time(image);

  const Ran ran =
      Boot({image, "--expect", "sector 2 written", "--fail-on", "write failed", "--timeout", "20"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_TRUE(ReadAll(image) == before);
  EXPECT_EQ(fs::last_write_time(image), time);
}

// A layout is built for the boot as create --fresh --full-disk would
// build it, elsewhere: its own output image is neither made nor changed.
TEST_F(BootTest, LayoutIsBuiltAndBootedWithoutItsImage) {
  const std::string sector = dir_.Write("boot.bin", Sector("writes"));
  const std::string layout =
      WriteLayout(dir_, "disk.dlf", {"out.img", {{sector, "boot", 0, 0, 1}}});

  Ran ran = Boot({layout, "--expect", "sector 2 written", "--timeout", "20"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_FALSE(fs::exists(dir_.Path("out.img")));

  // An image already there, different from what create would make.
  const std::string image = dir_.Write("out.img", std::vector<char>(4096, 'x'));
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const fs::file_time_type time = fs::last_write_time(image);
  ran = Boot({layout, "--expect", "sector 2 written", "--timeout", "20"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_TRUE(ReadAll(image) == std::vector<char>(4096, 'x'));
  EXPECT_EQ(fs::last_write_time(image), time);

  // A layout told by its bytes, not its name, is a layout too.
  fs::copy_file(layout, dir_.Path("disk-layout"));
  ran = Boot({dir_.Path("disk-layout"), "--expect", "sector 2 written", "--timeout", "20"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
}

// A floppy made by create from a formatted layout takes syslinux as a
// FAT12 made by mkfs.fat does: syslinux --install writes its loader into
// the file system and its boot sector over row 1, and the disk boots into
// it. syslinux reads the configuration put in, says its line and boots
// the payload put beside it, which says hello on COM1.
TEST_F(BootTest, SyslinuxInstalledOnACreatedFloppyBoots) {
  const std::string syslinux = FindTool("syslinux");
  if (syslinux.empty()) {
    GTEST_SKIP() << "syslinux is not installed (Debian package syslinux; scripts/install-deps "
                    "installs it): it cannot be put on a created floppy here";
  }
  const std::string layout = dir_.Path("floppy.toml");
  const std::string image = dir_.Path("floppy.img");
  const std::string said = "Sectorsmith floppy: syslinux read its configuration";
  const std::string config = "SERIAL 0 115200\nPROMPT 0\nTIMEOUT 1\nSAY " + said +
                             "\nDEFAULT hello\nLABEL hello\n  BOOT hello.bs\n";
  const auto cli = [&](const std::vector<std::string>& args) {
    const Ran ran = RunProgram(kCli, args);
    ASSERT_EQ(ran.Code, 0) << ::testing::PrintToString(args) << "\n" << ran.Out << ran.Err;
  };
  cli({"new", layout, "-o", image});
  cli({"format", layout, "--label", "SYSLINUX"});
  cli({"put", layout, dir_.Write("syslinux.cfg", std::vector<char>(config.begin(), config.end())),
       dir_.Write("hello.bs", Sector("serial"))});
  cli({"create", layout, "-q"});

  const Ran installed = RunProgram(syslinux, {"--install", image});
  ASSERT_EQ(installed.Code, 0) << installed.Out << installed.Err;
  // Its loader went into the file system create laid: the boot sector is
  // syslinux's now, the parameter block still create's.
  const std::vector<char> bytes = ReadAll(image);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), kDiskBytes);
  EXPECT_EQ(std::string(bytes.begin() + 43, bytes.begin() + 54), "SYSLINUX   ");

  const Ran ran = Boot({image, "--expect", said, "--expect", kSerialText, "--fail-on",
                        "Boot error", "--screen", "--timeout", "30"});
  EXPECT_EQ(ran.Code, 0) << ran.Out << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr("SYSLINUX"));
}

// Two boots at once each have their own folder, copy and QEMU.
TEST_F(BootTest, TwoBootsAtOnce) {
  const std::string image = Image("prints");
  Ran first, second;
  std::thread other([&] {
    first = Boot({image, "--expect", "hello from int 10h", "--timeout", "20"});
  });
  second = Boot({image, "--expect", "hello from int 10h", "--timeout", "20"});
  other.join();
  EXPECT_EQ(first.Code, 0) << first.Err;
  EXPECT_EQ(second.Code, 0) << second.Err;
}

// boot stopped by a signal while QEMU runs: QEMU goes with it, its folder
// too, whether QEMU is run directly or through a wrapper script (whose
// shell alone would get the kernel's parent-death signal).
struct StopCase {
  int Signal;
  bool Wrapped;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << sigabbrev_np(c.Signal) << (c.Wrapped ? " through a wrapper" : "");
}

class BootStopped : public BootTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BootStopped, LeavesNoQemu) {
  const StopCase& c = GetParam();
  std::vector<std::string> args = {Image("silent"), "--expect", "never", "--timeout", "60"};
  if (c.Wrapped) {
    const std::string wrapper = dir_.Path("qemu-wrapper");
    std::ofstream(wrapper) << "#!/bin/sh\n'" << FindQemu().Program << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    args.insert(args.end(), {"--qemu", wrapper});
  }
  const pid_t boot = StartBoot(args);
  ASSERT_GT(boot, 0);
  ASSERT_TRUE(Within(std::chrono::milliseconds(10000), [&] { return !QemuLeft().empty(); }))
      << "QEMU never started";
  // Running, not just started: the socket is up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(boot, c.Signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(boot, &status, 0), boot);
  // It ends as the signal would end it, once QEMU is gone.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), c.Signal);
  if (c.Signal == SIGKILL) {
    // Nobody is left in boot to clean up: its watchdog ends QEMU and
    // removes the folder.
    EXPECT_TRUE(Within(std::chrono::milliseconds(6000),
                       [&] { return QemuLeft().empty() && Listing(dir_.Path("tmp")).empty(); }))
        << QemuLeft().size() << " QEMU processes left running";
    const Ran next = Boot({Image("prints"), "--expect", "hello from int 10h", "--timeout", "20"});
    EXPECT_EQ(next.Code, 0) << next.Err;
  } else {
    // Ended, and its folder removed, before boot itself went.
    EXPECT_THAT(QemuLeft(), ::testing::IsEmpty());
    EXPECT_THAT(Listing(dir_.Path("tmp")), ::testing::IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, BootStopped,
                         ::testing::Values(StopCase{SIGTERM, false}, StopCase{SIGINT, false},
                                           StopCase{SIGKILL, false}, StopCase{SIGTERM, true},
                                           StopCase{SIGKILL, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(sigabbrev_np(info.param.Signal)) +
                                  (info.param.Wrapped ? "Wrapped" : "");
                         });

// Once QEMU is gone and its folder removed there is nothing left to clean
// up: a signal ends boot at once, even while it waits to hand the serial
// output to a FIFO nobody reads.
TEST_F(BootTest, SignalEndsAnOutputThatWaits) {
  const std::string fifo = dir_.Path("serial.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t boot = StartBoot(
      {Image("prints"), "--expect", "hello from int 10h", "--serial", fifo, "--timeout", "20"});
  ASSERT_GT(boot, 0);
  ASSERT_TRUE(Within(std::chrono::milliseconds(10000), [&] { return !QemuLeft().empty(); }));
  // The verdict is in, QEMU gone: boot now waits in the FIFO's open.
  ASSERT_TRUE(Within(std::chrono::milliseconds(20000), [&] { return QemuLeft().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(boot, SIGTERM), 0);
  int status = 0;
  const bool ended = Within(std::chrono::milliseconds(3000),
                            [&] { return ::waitpid(boot, &status, WNOHANG) == boot; });
  if (!ended) {
    ::kill(boot, SIGKILL);
    ::waitpid(boot, &status, 0);
  }
  ASSERT_TRUE(ended) << "SIGTERM did not end boot";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// What boot refuses before QEMU starts, each with its reason. These need no QEMU.
struct Refusal {
  const char* Name;
  std::function<std::vector<std::string>(const TempDir&)> Args;
  int Code;
  const char* Said;
  bool NeedsQemu = true;  // found before the disk is looked at
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.Name; }

class BootRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(BootRefuses, Saying) {
  const Refusal& c = GetParam();
  if (c.NeedsQemu && !FindQemu().Problem.empty()) {
    GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86): boot "
                    "looks for QEMU before the disk";
  }
  TempDir dir;
  fs::create_directory(dir.Path("tmp"));
  std::vector<std::string> args = c.Args(dir);
  args.insert(args.begin(), "boot");
  RunOptions options;
  options.Environment = {"TMPDIR=" + dir.Path("tmp")};
  if (args.back() == "(no QEMU on PATH)") {
    args.pop_back();
    options.Environment.push_back("PATH=" + dir.Path("empty"));
  }
  const Ran ran = RunProgram(kCli, args, options);
  EXPECT_EQ(ran.Code, c.Code) << ran.Err;
  EXPECT_THAT(ran.Err, HasSubstr(c.Said));
  EXPECT_THAT(Listing(dir.Path("tmp")), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BootRefuses,
    ::testing::Values(
        Refusal{
            "QemuPathMissing",
            [](const TempDir& dir) {
              return std::vector<std::string>{dir.Write("a.img", 512), "--qemu", "/nonexistent"};
            },
            1, "QEMU comes in the Debian package qemu-system-x86", false},
        Refusal{"QemuNotOnPath",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "(no QEMU on PATH)"};
                },
                1, "install the Debian package qemu-system-x86", false},
        Refusal{"ImageIsAFolder",
                [](const TempDir& dir) {
                  fs::create_directory(dir.Path("folder.img"));
                  return std::vector<std::string>{dir.Path("folder.img")};
                },
                1, "is a folder, not a floppy image"},
        Refusal{"ImageLargerThanAFloppy",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("big.img", 10 * 1024 * 1024)};
                },
                1, "is 10,485,760 bytes, longer than a 1.44 MB floppy (1,474,560 bytes)"},
        Refusal{"ImageEmpty",
                [](const TempDir& dir) { return std::vector<std::string>{dir.Write("e.img", 0)}; },
                1, "is empty"},
        Refusal{"ImageMissing",
                [](const TempDir& dir) { return std::vector<std::string>{dir.Path("none.img")}; },
                1, "No such file or directory"},
        Refusal{"LayoutInputMissing",
                [](const TempDir& dir) {
                  return std::vector<std::string>{WriteLayout(
                      dir, "d.dlf", {"out.img", {{dir.Path("gone.bin"), "gone", 0, 0, 1}}})};
                },
                1, "nothing was booted"},
        Refusal{"EmptyExpectation",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "--expect", ""};
                },
                2, "an empty --expect text", false},
        Refusal{"TimeoutInHex",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "--timeout", "0x2"};
                },
                2, "--timeout \"0x2\" is no decimal number of seconds", false},
        Refusal{"TimeoutWithExponent",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "--timeout", "1e1"};
                },
                2, "--timeout \"1e1\" is no decimal number of seconds", false},
        // A decimal fraction is a number of seconds: it gets as far as QEMU.
        Refusal{"TimeoutWithAFractionIsTaken",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "--timeout", "1.5",
                                                  "--qemu", "/nonexistent"};
                },
                1, "QEMU comes in the Debian package qemu-system-x86", false},
        Refusal{"TimeoutNotPositive",
                [](const TempDir& dir) {
                  return std::vector<std::string>{dir.Write("a.img", 512), "--timeout", "0"};
                },
                2, "is no decimal number of seconds above 0", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.Name); });

// A FIFO where a file is needed is refused at once, by every command that
// reads a disk, and leaves nothing behind. Should a command open it and
// wait for a writer, the test gives it writers from 5 s on, so that it
// fails instead of hanging.
struct FifoCase {
  const char* Name;
  const char* FifoName;
  std::vector<std::string> Args;  // "@" is the FIFO's path
  const char* Said;
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.Name; }

class FifoGiven : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoGiven, IsRefusedAtOnce) {
  const FifoCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.Path("tmp"));
  const std::string fifo = dir.Path(c.FifoName);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args = c.Args;
  for (std::string& arg : args) {
    if (arg == "@") arg = fifo;
  }
  std::atomic<bool> done = false;
  std::thread writer([&] {
    if (Within(std::chrono::milliseconds(5000), [&] { return done.load(); })) return;
    // Again and again: each open that waits needs a writer of its own.
    while (!done) {
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  RunOptions options;
  options.Environment = {"TMPDIR=" + dir.Path("tmp")};
  const Clock::time_point start = Clock::now();
  const Ran ran = RunProgram(kCli, args, options);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  writer.join();
  EXPECT_LT(seconds, 3) << "took " << seconds << " s";
  EXPECT_EQ(ran.Code, 1) << ran.Err;
  EXPECT_THAT(ran.Err, HasSubstr(c.Said));
  EXPECT_THAT(Listing(dir.Path("tmp")), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FifoGiven,
    ::testing::Values(
        FifoCase{"Info", "disk.img", {"info", "@"}, "it is not a regular file or a disk"},
        FifoCase{
            "Dump", "disk.img", {"dump", "@", "--row", "1"}, "it is not a regular file or a disk"},
        // /bin/true passes for QEMU: boot looks for one before the disk.
        FifoCase{"Boot",
                 "disk.img",
                 {"boot", "@", "--qemu", "/bin/true", "--timeout", "2"},
                 "is a FIFO (a named pipe), not a regular file or a disk, so no floppy image"},
        FifoCase{"BootOfALayoutName",
                 "disk.dlf",
                 {"boot", "@", "--qemu", "/bin/true"},
                 "it is not a regular file"},
        FifoCase{"InfoOfALayoutName", "disk.dlf", {"info", "@"}, "it is not a regular file"}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace sectorsmith
