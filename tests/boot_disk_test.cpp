// The core of boot, without QEMU running: the screen's text from its
// cells, where QEMU is found, the arguments it gets, and the private copy
// a disk is booted from.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/boot_disk.h"
#include "files/inputs.h"
#include "files/qemu.h"
#include "layout/geometry.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each cell is two bytes, the character and then its attribute, so a 25-row screen of 80 columns
// fills the buffer. The cells left at zero matter too: between text they must read as spaces, and
// at a line's end they must be trimmed like real spaces.
TEST(ScreenLines, DecodesCodePage437CellByCellAndTrimsEachLine) {
  std::vector<uint8_t> cells(kTextScreenBytes, 0);
  const auto put = [&](int row, int column, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      // Row 1, column 78 gives (1 * 80 + 78) * 2 = byte 316 for the a and 318 for the b. Row 2
      // starts at byte 320, so a wrong row width would push text into the next line.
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
  // Puts a two-byte file in a folder of the test's own and returns its full path. With `runnable`
  // false the owner can read it but not run it, which is how a test gets a file of the right name
  // that must be refused.
  std::string Program(const std::string& folder, const std::string& name, bool runnable = true) {
    fs::create_directories(dir_.Path(folder));
    const std::string path = dir_.Write(folder + "/" + name, std::vector<char>{'#', '!'});
    fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  TempDir dir_;
};

// The name outranks the folder: the i386 program is in the second folder of the path and still
// wins over the x86_64 one in the first.
TEST_F(FindQemuTest, LooksForI386FirstThenX86_64) {
  const std::string wide = Program("a", "qemu-system-x86_64");
  const std::string narrow = Program("b", "qemu-system-i386");
  const std::string path = dir_.Path("a") + ":" + dir_.Path("b");
  EXPECT_EQ(FindQemu("", path).Program, narrow);
  EXPECT_EQ(FindQemu("", dir_.Path("a")).Program, wide);
  // One that may not be run is passed over.
  Program("c", "qemu-system-i386", false);
  // The unrunnable i386 file comes first both by name and by folder, so this passes only if the
  // search goes on after refusing it.
  EXPECT_EQ(FindQemu("", dir_.Path("c") + ":" + dir_.Path("a")).Program, wide);
}

TEST_F(FindQemuTest, NoneFoundNamesThePackage) {
  fs::create_directories(dir_.Path("empty"));
  Program("c", "not-qemu", false);
  // `Given` is the program asked for and `Said` a part of the problem it must cause. An empty
  // `Given` means a search by the two usual names, a bare name is looked for on the path, and one
  // with a folder in it is taken as a file's place.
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
    // The search path holds an empty folder alone, so a QEMU installed on the machine can't turn a
    // case into a success.
    const FoundQemu found = FindQemu(c.Given, dir_.Path("empty"));
    EXPECT_TRUE(found.Program.empty()) << c.Given;
    EXPECT_THAT(found.Problem, HasSubstr(c.Said)) << c.Given;
    EXPECT_THAT(found.Problem, HasSubstr("qemu-system-x86")) << c.Given;
  }
}

// QEMU splits an option's value at commas and reads a doubled comma as a literal one. The comma in
// the folder's name therefore has to be doubled in both the drive's file and the monitor's socket.
TEST(QemuArguments, FloppyFirstNoNetworkAndCommasInPathsDoubled) {
  QemuSetup setup;
  setup.Disk = "/tmp/a,b/disk.img";
  setup.Folder = "/tmp/a,b";
  const std::vector<std::string> args = QemuArguments(setup);
  // Gathers the value behind each occurrence of an option. Matching the result against one element
  // thus checks the value and also that the option is given just once.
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
  // The debug-exit device ends QEMU with the written value doubled plus one, so a guest writing 42
  // gives exit status 85, and decoding has to bring 42 back.
  EXPECT_EQ(DebugExitCode((42 << 1) | 1), 42);
}

// The inner block ends the folder's life before the last check, so the path is copied out first.
// The file written inside shows that a folder with something in it is removed as well.
TEST(PrivateFolder, OnlyOursAndGoneWithEverythingInIt) {
  std::string path;
  {
    PrivateFolder folder;
    ASSERT_EQ(folder.Make(), std::nullopt);
    path = folder.Path();
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file-type bits of the mode and leaves the permissions: everything for the
    // owner, nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::ofstream(folder.In("screen.bin")) << "x";
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(CopyBootImage, PadsAShortImageAndLeavesTheOriginal) {
  TempDir dir;
  const std::string image = dir.Write("boot.bin", 512);
  const std::vector<char> before = ReadAll(image);
  PrivateFolder folder;
  ASSERT_EQ(folder.Make(), std::nullopt);
  // The folder must have been made first, since the copy goes into it.
  const BootCopy copy = CopyBootImage(image, folder);
  ASSERT_TRUE(copy.Made()) << copy.Problem->Text;
  EXPECT_EQ(copy.PaddedFrom, 512);
  std::vector<char> expected = before;
  // What is expected is the original 512 bytes followed by zeros up to the full disk size.
  // `PaddedFrom` reports the length before padding.
  expected.resize(static_cast<size_t>(kDiskBytes), 0);
  EXPECT_TRUE(ReadAll(copy.Path) == expected);
  EXPECT_TRUE(ReadAll(image) == before);
  EXPECT_NE(copy.Path, image);
}

}  // namespace
}  // namespace sectorsmith
