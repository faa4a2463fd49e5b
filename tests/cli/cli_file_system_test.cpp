// The commands that fill a text layout's FAT12 file system (format, put,
// unput) and those that tell of it (map, info, check, verify, create,
// convert), run as a build runs them. What create writes is read back by
// mtools and judged by fsck.fat, never by our own reader alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.h"
#include "fat_tools.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kCli = SECTORSMITH_CLI;
// 2023-11-14 22:13:20 UTC: an even second, which a folder entry holds exactly.
constexpr const char* kEpoch = "SOURCE_DATE_EPOCH=1700000000";

class CliFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingTool(); !missing.empty()) {
      GTEST_SKIP() << missing << " is not installed";
    }
  }

  std::string Root() const { return fs::path(dir_.Path("x")).parent_path().string(); }
  std::string Path(const std::string& name) const { return Root() + "/" + name; }

  std::string Input(const std::string& name, size_t size) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    return dir_.Write(name, size);
  }

  std::string Text(const std::string& name) const {
    const std::vector<char> bytes = ReadAll(Path(name));
    return {bytes.begin(), bytes.end()};
  }

  Ran Cli(const std::vector<std::string>& args, std::vector<std::string> environment = {},
          const std::string& folder = {}) {
    RunOptions options;
    options.Folder = folder.empty() ? Root() : Path(folder);
    environment.push_back("TZ=UTC");
    options.Environment = std::move(environment);
    return RunProgram(kCli, args, options);
  }

  // A fresh 1.44M text layout writing disk.img, and `setup` run on it, each
  // step of which must succeed.
  void Layout(const std::vector<std::vector<std::string>>& setup, const std::string& name = "disk.toml") {
    ASSERT_EQ(Cli({"new", name, "-o", "disk.img"}).Code, 0);
    for (const std::vector<std::string>& step : setup) {
      const Ran ran = Cli(step);
      ASSERT_EQ(ran.Code, 0) << step.front() << ": " << ran.Err;
    }
  }

  std::string Mtype(const std::string& path) {
    return MustRun("mtype", {"-i", Path("disk.img"), OnDisk(path)});
  }

  TempDir dir_;
};

std::string Contents(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

// A command the line refuses: its exit code and what its message says.
struct CliRefusal {
  const char* Name;
  std::vector<std::string> Args;
  int Code;
  std::string Says;
};

TEST_F(CliFileSystemTest, FormatAndPutBuildAFloppyTheToolsRead) {
  Input("kernel.bin", 5000);
  Input("tree/readme.txt", 300);
  Input("tree/docs/long file name.txt", 700);
  fs::create_directories(Path("tree/empty"));
  Layout({{"format", "disk.toml", "--label", "BOOTDISK", "--serial", "1234-abcd"},
          {"put", "disk.toml", "kernel.bin", "--contiguous", "--attributes", "RS"},
          {"put", "disk.toml", "tree", "--to", "/BOOT/", "--as", "Extra"}});
  const std::string layout = Text("disk.toml");
  EXPECT_THAT(layout, HasSubstr("[filesystem]"));
  EXPECT_THAT(layout, HasSubstr("[[put]]"));

  const Ran created = Cli({"create", "disk.toml"}, {kEpoch});
  ASSERT_EQ(created.Code, 0) << created.Err;
  EXPECT_THAT(created.Out, HasSubstr("3 files put into its file system"));
  const ToolRun fsck = RunTool("fsck.fat", {"-n", Path("disk.img")});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;

  EXPECT_EQ(Mtype("/KERNEL.BIN"), Contents(ReadAll(Path("kernel.bin"))));
  EXPECT_EQ(Mtype("/BOOT/Extra/readme.txt"), Contents(ReadAll(Path("tree/readme.txt"))));
  EXPECT_EQ(Mtype("/BOOT/Extra/docs/long file name.txt"),
            Contents(ReadAll(Path("tree/docs/long file name.txt"))));
  const std::string listing = MustRun("mdir", {"-i", Path("disk.img"), "-/", "::"});
  EXPECT_THAT(listing, HasSubstr("Volume in drive : is BOOTDISK"));
  EXPECT_THAT(listing, HasSubstr("Volume Serial Number is 1234-ABCD"));
  EXPECT_THAT(listing, HasSubstr("empty        <DIR>     2023-11-14  22:13"));
  EXPECT_THAT(listing, HasSubstr("long file name.txt"));
  EXPECT_THAT(MustRun("mattrib", {"-i", Path("disk.img"), "::/KERNEL.BIN"}),
              HasSubstr("  S R"));
  // One run, as --contiguous asks: its clusters one after another.
  const std::vector<int> chain = ChainOf(Path("disk.img"), "/KERNEL.BIN");
  ASSERT_EQ(chain.size(), 10u);
  EXPECT_EQ(chain.back() - chain.front(), 9);

  // The same inputs at other times give the same disk under one epoch.
  const std::vector<char> first = ReadAll(Path("disk.img"));
  fs::last_write_time(Path("kernel.bin"), fs::file_time_type::clock::now() - std::chrono::hours(50));
  ASSERT_EQ(Cli({"create", "disk.toml", "--fresh"}, {kEpoch}).Code, 0);
  EXPECT_EQ(ReadAll(Path("disk.img")), first);

  // Formatted again, the settings are replaced whole and the files stay.
  ASSERT_EQ(Cli({"format", "disk.toml", "--label", "OTHER"}).Code, 0);
  const std::string again = Text("disk.toml");
  EXPECT_THAT(again, HasSubstr("label = \"OTHER\""));
  EXPECT_THAT(again, Not(HasSubstr("1234-ABCD")));
  EXPECT_THAT(again, HasSubstr("path = \"tree/docs/long file name.txt\""));
}

TEST_F(CliFileSystemTest, ABootSectorAtRowOneKeepsTheFileSystemsParameterBlock) {
  std::vector<char> boot(512);
  for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<char>(i * 7 + 1);
  boot[510] = static_cast<char>(0x55);
  boot[511] = static_cast<char>(0xAA);
  dir_.Write("boot.bin", boot);
  Input("a.txt", 100);
  Layout({{"add", "disk.toml", "boot.bin", "--at", "0/0/1"},
          {"format", "disk.toml", "--serial", "0000-0001"},
          {"put", "disk.toml", "a.txt"}});
  ASSERT_EQ(Cli({"create", "disk.toml"}, {kEpoch}).Code, 0);
  const std::vector<char> image = ReadAll(Path("disk.img"));
  ASSERT_EQ(image.size(), 1474560u);
  for (size_t i = 0; i < 512; ++i) {
    if (i >= 3 && i < 62) continue;
    ASSERT_EQ(image[i], boot[i]) << "byte " << i << " of sector 1";
  }
  EXPECT_EQ(image[39], 1);  // the serial's low byte, the file system's own
  EXPECT_EQ(RunTool("fsck.fat", {"-n", Path("disk.img")}).Status, 0);
  EXPECT_EQ(Mtype("/A.TXT"), Contents(ReadAll(Path("a.txt"))));
  // Built again over the image it made: the block is kept, so nothing
  // warns that the file system is lost, and the same bytes come out.
  for (const char* command : {"check", "create"}) {
    SCOPED_TRACE(command);
    const auto again = Cli({command, "disk.toml"}, {kEpoch});
    EXPECT_EQ(again.Code, 0);
    EXPECT_EQ(again.Err.find("no longer be readable"), std::string::npos) << again.Err;
  }
  EXPECT_EQ(ReadAll(Path("disk.img")), image);
}

// A refusal says why and leaves the layout as it was, byte for byte.
TEST_F(CliFileSystemTest, RefusalsSayWhyAndChangeNothing) {
  const CliRefusal cases[] = {
      {"serial that is none", {"format", "disk.toml", "--serial", "12345678"}, 2,
       "is no volume serial"},
      {"cluster size no FAT12 has", {"format", "disk.toml", "--cluster-sectors", "3"}, 1,
       "power of two"},
      {"three FATs", {"format", "disk.toml", "--fats", "3"}, 1, "FAT"},
      {"root folder of part of a sector", {"format", "disk.toml", "--root-entries", "20"}, 1,
       "root"},
      {"label a DOS name cannot hold", {"format", "disk.toml", "--label", "A*B"}, 1, "label"},
      {"a raw record on the FATs", {"format", "disk.toml", "--reserved", "1"}, 1,
       "\"raw.bin\" at rows 5 to 6 overlaps the file system's FAT at rows 2 to 19"},
      {"put without format or image", {"put", "disk.toml", "a.txt"}, 1,
       "the layout formats none"},
      {"--as with two files", {"put", "disk.toml", "a.txt", "b.txt", "--as", "C.TXT"}, 2,
       "--as names one FILE"},
      {"attributes of no letter", {"put", "disk.toml", "a.txt", "--attributes", "RX"}, 2,
       "are no attributes"},
      {"--to not from the root", {"put", "disk.toml", "a.txt", "--to", "BOOT"}, 2,
       "does not begin with \"/\""},
      {"unput of nothing put", {"unput", "disk.toml", "/A.TXT"}, 1, "nothing is put at"},
      {"a .dlf", {"format", "disk.dlf"}, 1, "a .dlf cannot hold a file system"},
      {"a .dlf for put", {"put", "disk.dlf", "a.txt"}, 1, "convert disk.dlf"},
  };
  Input("a.txt", 10);
  Input("b.txt", 10);
  Input("raw.bin", 1000);
  Layout({{"add", "disk.toml", "raw.bin", "--row", "5"}});
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "raw.bin", "--row", "5"}).Code, 0);
  const std::vector<char> text = ReadAll(Path("disk.toml"));
  const std::vector<char> dlf = ReadAll(Path("disk.dlf"));
  for (const auto& c : cases) {
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code) << c.Name << ": " << ran.Err;
    EXPECT_THAT(ran.Err, HasSubstr(c.Says)) << c.Name;
    EXPECT_EQ(ReadAll(Path("disk.toml")), text) << c.Name;
    EXPECT_EQ(ReadAll(Path("disk.dlf")), dlf) << c.Name;
  }
}

// put --first puts the file before the layout's other puts, its entry the
// root folder's first and the label's after it; what --first cannot do is
// refused, the layout left as it was.
TEST_F(CliFileSystemTest, PutFirstLeadsTheRootFolderAndItsRefusalsChangeNothing) {
  Input("kernel.bin", 5000);
  Input("loader.bin", 3000);
  Input("other.bin", 10);
  Input("tools/a.txt", 10);
  Layout({{"format", "disk.toml", "--label", "BOOTDISK"},
          {"put", "disk.toml", "kernel.bin"},
          {"put", "disk.toml", "loader.bin", "--first", "--to", "/"}});
  const std::string text = Text("disk.toml");
  EXPECT_THAT(text, HasSubstr("[[put]]\npath = \"loader.bin\"\nfirst = true\n\n[[put]]\npath = "
                              "\"kernel.bin\"\n"));
  const Ran created = Cli({"create", "disk.toml"}, {kEpoch});
  ASSERT_EQ(created.Code, 0) << created.Err;
  const std::vector<char> image = ReadAll(Path("disk.img"));
  const size_t root = 19 * 512;  // the 1.44M disk's root folder, after its two FATs
  EXPECT_EQ(std::string(image.begin() + root, image.begin() + root + 11), "LOADER  BIN");
  EXPECT_EQ(std::string(image.begin() + root + 32, image.begin() + root + 43), "BOOTDISK   ");
  EXPECT_EQ(RunTool("fsck.fat", {"-n", Path("disk.img")}).Status, 0);

  const CliRefusal cases[] = {
      {"two files", {"put", "disk.toml", "other.bin", "kernel.bin", "--first"}, 2,
       "--first names one FILE, and 2 are given"},
      {"into a folder", {"put", "disk.toml", "other.bin", "--first", "--to", "/BOOT/"}, 2,
       "--first puts its FILE into the root folder, and --to gives \"/BOOT/\""},
      {"a folder", {"put", "disk.toml", "tools", "--first"}, 1,
       "--first takes a file, and \"tools\" is a folder"},
      {"a second first", {"put", "disk.toml", "other.bin", "--first"}, 1,
       "/other.bin and /loader.bin both ask to be the root folder's first entry"},
  };
  for (const auto& c : cases) {
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code) << c.Name << ": " << ran.Err;
    EXPECT_THAT(ran.Err, HasSubstr(c.Says)) << c.Name;
    EXPECT_EQ(Text("disk.toml"), text) << c.Name;
  }
}

// A refusal is one line however the name it tells of is made: a line
// break in a folder's or a file's name is shown escaped.
TEST_F(CliFileSystemTest, ARefusedNameIsToldOnItsOwnLine) {
  Input("new\nline", 10);
  Layout({{"format", "disk.toml"}});
  const Ran ran = Cli({"put", "disk.toml", "new\nline", "--to", "/a\nb/"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.ErrLines(),
              ::testing::ElementsAre(HasSubstr("\"/a\\nb\" is refused: the name \"a\\nb\""),
                                     HasSubstr("not changed")));
}

// Each file a formatted layout cannot take is refused by put before the
// layout is saved, naming it and the room it misses.
// An input last changed before 1980 cannot give an entry its time: put
// refuses it as create would, and takes it where SOURCE_DATE_EPOCH gives
// every entry its time instead.
TEST_F(CliFileSystemTest, PutJudgesAnOldInputByCreatesTime) {
  const std::string old = Input("old.txt", 10);
  const struct timespec times[2] = {{157766400, 0}, {157766400, 0}};  // 1975-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  Layout({{"format", "disk.toml"}});
  const Ran refused = Cli({"put", "disk.toml", "old.txt"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_THAT(refused.Err, ::testing::HasSubstr("last changed in 1975"));
  const Ran put = Cli({"put", "disk.toml", "old.txt"}, {kEpoch});
  ASSERT_EQ(put.Code, 0) << put.Err;
  ASSERT_EQ(Cli({"create", "disk.toml"}, {kEpoch}).Code, 0);
  EXPECT_EQ(Mtype("/OLD.TXT"), Contents(ReadAll(old)));
}

TEST_F(CliFileSystemTest, PutRefusesAFileThatDoesNotFit) {
  const struct {
    const char* Name;
    std::vector<std::string> Format;  // after "format disk.toml"
    std::vector<std::string> Before;  // put first, which fits
    std::vector<std::string> Put;     // then refused
    std::string Says;
  } cases[] = {
      {"a full root folder",
       {"--root-entries", "16"},
       {"f00", "f01", "f02", "f03", "f04", "f05", "f06", "f07", "f08", "f09", "f10", "f11",
        "f12", "f13"},
       {"f14", "f15", "f16", "f17"},
       "No room in the root folder for /f16: it needs 1 entry and none is free"},
      {"a file past the disk's end", {}, {"small"}, {"big"}, "/big"},
      {"a missing input", {}, {}, {"small", "gone"}, "gone"},
      {"a name the file system refuses", {}, {}, {"bad|name"}, "bad|name"},
  };
  for (int i = 0; i < 18; ++i) Input((i < 10 ? "f0" : "f1") + std::to_string(i % 10), 10);
  Input("small", 100);
  Input("big", 1474560);
  Input("bad|name", 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Path("disk.toml"));
    std::vector<std::string> format{"format", "disk.toml"};
    format.insert(format.end(), c.Format.begin(), c.Format.end());
    std::vector<std::vector<std::string>> setup{format};
    if (!c.Before.empty()) {
      std::vector<std::string> before{"put", "disk.toml"};
      before.insert(before.end(), c.Before.begin(), c.Before.end());
      setup.push_back(before);
    }
    Layout(setup);
    const std::vector<char> layout = ReadAll(Path("disk.toml"));
    std::vector<std::string> put{"put", "disk.toml"};
    put.insert(put.end(), c.Put.begin(), c.Put.end());
    const Ran ran = Cli(put);
    EXPECT_EQ(ran.Code, 1) << ran.Err;
    EXPECT_THAT(ran.Err, HasSubstr(c.Says));
    EXPECT_EQ(ReadAll(Path("disk.toml")), layout);
  }
}

TEST_F(CliFileSystemTest, AFullRootIsNamedByItsFirstFileThatDoesNotFit) {
  std::vector<std::string> put{"put", "disk.toml"};
  for (int i = 0; i < 225; ++i) {
    const std::string name = "f" + std::to_string(1000 + i).substr(1);
    Input(name, 1);
    put.push_back(name);
  }
  Layout({{"format", "disk.toml"}});
  const Ran ran = Cli(put);
  EXPECT_EQ(ran.Code, 1);
  // 224 root entries: the 225th file is the first that finds none.
  EXPECT_THAT(ran.Err, HasSubstr("No room in the root folder for /f224:"));
  EXPECT_THAT(Text("disk.toml"), Not(HasSubstr("[[put]]")));
  put.pop_back();
  EXPECT_EQ(Cli(put).Code, 0);
  const Ran check = Cli({"check", "disk.toml"});
  EXPECT_EQ(check.Code, 0) << check.Err;
  EXPECT_THAT(check.Out, HasSubstr("The file system fits: 224 files and 0 folders"));
}

TEST_F(CliFileSystemTest, PutThenUnputGivesTheLayoutBack) {
  Input("a.txt", 10);
  Input("tree/b.txt", 10);
  Input("tree/sub/c.txt", 10);
  Layout({{"format", "disk.toml"}, {"put", "disk.toml", "a.txt", "--to", "/KEEP/"}});
  const std::vector<char> before = ReadAll(Path("disk.toml"));
  ASSERT_EQ(Cli({"put", "disk.toml", "tree", "--to", "/BOOT/"}).Code, 0);
  ASSERT_EQ(Cli({"put", "disk.toml", "a.txt", "--as", "Top.txt"}).Code, 0);
  ASSERT_NE(ReadAll(Path("disk.toml")), before);
  // Case aside, as the file system matches names; a folder with all it holds.
  const Ran ran = Cli({"unput", "disk.toml", "/boot/", "/TOP.TXT"});
  ASSERT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_EQ(ReadAll(Path("disk.toml")), before);
  // "." is put by the name of the folder it is, its inputs stored from the
  // layout's folder.
  ASSERT_EQ(Cli({"put", "../disk.toml", ".", "--to", "/T/"}, {}, "tree").Code, 0);
  EXPECT_THAT(Text("disk.toml"), HasSubstr("path = \"tree/sub/c.txt\"\nto = \"/T/tree/sub/\""));
  ASSERT_EQ(Cli({"unput", "disk.toml", "/T/"}).Code, 0);
  EXPECT_EQ(ReadAll(Path("disk.toml")), before);
  // "/KEEP" is a folder of a put, not a prefix of "/KEEPER" or the root's.
  EXPECT_EQ(Cli({"unput", "disk.toml", "/KEE"}).Code, 1);
  EXPECT_EQ(Cli({"unput", "disk.toml", "/"}).Code, 1);
  EXPECT_EQ(ReadAll(Path("disk.toml")), before);
}

TEST_F(CliFileSystemTest, MapJsonShowsEachFileByItsPathAndRows) {
  Input("kernel.bin", 1500);
  Input("a long name.txt", 20);
  Layout({{"format", "disk.toml"},
          {"put", "disk.toml", "kernel.bin", "--to", "/BOOT/"},
          {"put", "disk.toml", "a long name.txt"}});
  const Ran ran = Cli({"map", "disk.toml", "--json"});
  ASSERT_EQ(ran.Code, 0) << ran.Err;
  const nlohmann::json map = nlohmann::json::parse(ran.Out);
  const nlohmann::json& fileSystem = map["file_system"];
  ASSERT_TRUE(fileSystem.is_object());
  EXPECT_EQ(fileSystem["planned"], true);
  std::map<std::string, nlohmann::json> byPath;
  for (const nlohmann::json& region : fileSystem["regions"]) {
    if (region["use"] == "file" || region["use"] == "folder") byPath[region["path"]] = region;
  }
  ASSERT_TRUE(byPath.contains("/BOOT/KERNEL.BIN"));
  ASSERT_TRUE(byPath.contains("/ALONGN~1.TXT"));
  ASSERT_TRUE(byPath.contains("/BOOT"));
  EXPECT_EQ(byPath["/ALONGN~1.TXT"]["long_path"], "/a long name.txt");
  EXPECT_EQ(byPath["/BOOT/KERNEL.BIN"]["size"], 1500);

  // The rows it names are where create writes the file.
  ASSERT_EQ(Cli({"create", "disk.toml"}).Code, 0);
  const std::vector<char> image = ReadAll(Path("disk.img"));
  const std::vector<char> kernel = ReadAll(Path("kernel.bin"));
  const int first = byPath["/BOOT/KERNEL.BIN"]["first_row"];
  const int last = byPath["/BOOT/KERNEL.BIN"]["last_row"];
  EXPECT_EQ(last - first + 1, 3);
  const auto at = image.begin() + (first - 1) * 512;
  EXPECT_EQ(std::vector<char>(at, at + 1500), kernel);

  const Ran text = Cli({"map", "disk.toml"});
  EXPECT_THAT(text.Out, HasSubstr("The file system create would write to"));
  EXPECT_THAT(text.Out, HasSubstr("/BOOT/kernel.bin (/BOOT/KERNEL.BIN), clusters 1 to 3 of 3"));
}

TEST_F(CliFileSystemTest, VerifyFindsAChangedInputAndInfoListsTheFiles) {
  Input("a.txt", 700);
  Input("b.txt", 10);
  Layout({{"format", "disk.toml", "--label", "DATA", "--serial", "CAFE-0042"},
          {"put", "disk.toml", "a.txt", "b.txt", "--to", "/D/"}});
  ASSERT_EQ(Cli({"create", "disk.toml"}).Code, 0);
  Ran ran = Cli({"verify", "disk.toml"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr("\"/D/a.txt\" of the file system: matches"));

  std::vector<char> changed = ReadAll(Path("a.txt"));
  changed[600] = static_cast<char>(changed[600] ^ 1);
  dir_.Write("a.txt", changed);
  ran = Cli({"verify", "disk.toml"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.Out, HasSubstr("\"/D/a.txt\" of the file system: differs at byte 600"));
  EXPECT_THAT(ran.Out, HasSubstr("\"/D/b.txt\" of the file system: matches"));
  EXPECT_THAT(ran.Err, HasSubstr("1 of the 2 files does not match: \"/D/a.txt\""));

  ran = Cli({"info", "disk.toml"});
  EXPECT_EQ(ran.Code, 0) << ran.Err;
  EXPECT_THAT(ran.Out, HasSubstr("CAFE-0042"));
  EXPECT_THAT(ran.Out, HasSubstr("DATA"));
  EXPECT_THAT(ran.Out, HasSubstr("Files of the file system create would write"));
  EXPECT_THAT(ran.Out, HasSubstr("Folder /D"));
  EXPECT_THAT(ran.Out, HasSubstr("/D/a.txt (/D/A.TXT)"));

  ran = Cli({"info", "disk.toml", "--json"});
  ASSERT_EQ(ran.Code, 0) << ran.Err;
  const nlohmann::json info = nlohmann::json::parse(ran.Out);
  EXPECT_EQ(info["file_system_planned"], true);
  std::vector<std::string> paths;
  for (const nlohmann::json& file : info["files"]) paths.push_back(file["path"]);
  EXPECT_THAT(paths, ::testing::ElementsAre("/D", "/D/A.TXT", "/D/B.TXT"));
}

TEST_F(CliFileSystemTest, WithoutFormatFilesGoIntoTheImagesOwn) {
  MakeFat(Path("disk.img"), {"-i", "1234ABCD"});
  Input("old.txt", 30);
  CopyIn(Path("disk.img"), Path("old.txt"), "/OLD.TXT");
  Input("new.txt", 40);
  Layout({{"put", "disk.toml", "new.txt"}});
  ASSERT_EQ(Cli({"create", "disk.toml"}).Code, 0);
  EXPECT_EQ(Mtype("/OLD.TXT"), Contents(ReadAll(Path("old.txt"))));
  EXPECT_EQ(Mtype("/NEW.TXT"), Contents(ReadAll(Path("new.txt"))));
  EXPECT_EQ(RunTool("fsck.fat", {"-n", Path("disk.img")}).Status, 0);
}

TEST_F(CliFileSystemTest, CheckAndCreateTellWhatKeepsTheFileSystemFromBeingLaid) {
  Input("a.txt", 10);
  Layout({{"format", "disk.toml"}, {"put", "disk.toml", "a.txt"}, {"create", "disk.toml"}});
  const std::vector<char> image = ReadAll(Path("disk.img"));
  fs::remove(Path("a.txt"));
  Ran ran = Cli({"check", "disk.toml"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.Err, HasSubstr("its file system cannot be laid: The file"));
  // Told once, though the output's check meets it too.
  EXPECT_EQ(ran.Err.find("cannot be read"), ran.Err.rfind("cannot be read")) << ran.Err;
  Input("a.txt", 10);
  ran = Cli({"create", "disk.toml"}, {"SOURCE_DATE_EPOCH=yesterday"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.Err, HasSubstr("SOURCE_DATE_EPOCH"));
  EXPECT_EQ(ReadAll(Path("disk.img")), image);
  // A .dlf cannot hold what the layout holds, and convert says so.
  ran = Cli({"convert", "disk.toml", "disk.dlf"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.Err, HasSubstr("cannot hold a file system"));
  EXPECT_FALSE(fs::exists(Path("disk.dlf")));
}

TEST_F(CliFileSystemTest, AddRefusesARawRecordOnTheFileSystem) {
  Input("raw.bin", 1000);
  Input("a.txt", 10);
  Layout({{"format", "disk.toml"}, {"put", "disk.toml", "a.txt"}});
  const std::vector<char> before = ReadAll(Path("disk.toml"));
  const struct {
    const char* Row;
    const char* Says;
  } areas[] = {
      {"2", "\"raw.bin\" at rows 2 to 3 overlaps the file system's FAT at rows 2 to 19"},
      {"20", "\"raw.bin\" at rows 20 to 21 overlaps the file system's root folder at rows 20 to 33"},
  };
  for (const auto& area : areas) {
    const Ran ran = Cli({"add", "disk.toml", "raw.bin", "--row", area.Row});
    EXPECT_EQ(ran.Code, 1) << area.Row;
    EXPECT_THAT(ran.Err, HasSubstr(area.Says)) << area.Row;
    EXPECT_EQ(ReadAll(Path("disk.toml")), before) << area.Row;
  }
  // A record of a file not built yet keeps its first row off them too, and
  // is not said to be stored when it is not.
  const Ran held = Cli({"add", "disk.toml", "later.bin", "--row", "5", "--allow-missing"});
  EXPECT_EQ(held.Code, 1);
  EXPECT_THAT(held.ErrLines(), ::testing::ElementsAre(HasSubstr(
                                   "\"later.bin\" at row 5 overlaps the file system's FAT")));
  EXPECT_EQ(ReadAll(Path("disk.toml")), before);
  // One made by hand on the FAT is told by map and check, which exit 1.
  const std::string text = Text("disk.toml");
  dir_.Write("hand.toml", [&] {
    const std::string edited = text + "\n[[file]]\npath = \"raw.bin\"\nat = \"0/0/5\"\n";
    return std::vector<char>(edited.begin(), edited.end());
  }());
  for (const char* command : {"map", "check"}) {
    const Ran ran = Cli({command, "hand.toml"});
    EXPECT_EQ(ran.Code, 1) << command;
    EXPECT_THAT(ran.Err, HasSubstr("rows 5 to 6) lies on the file system's FAT")) << command;
  }
  // The data area is the raw records' to use where they like, even where
  // a put file would have gone: the files keep off them.
  ASSERT_EQ(Cli({"add", "disk.toml", "raw.bin", "--row", "34"}).Code, 0);
  ASSERT_EQ(Cli({"create", "disk.toml"}).Code, 0);
  EXPECT_EQ(Mtype("/A.TXT"), Contents(ReadAll(Path("a.txt"))));
  const std::vector<char> image = ReadAll(Path("disk.img"));
  EXPECT_EQ(std::vector<char>(image.begin() + 33 * 512, image.begin() + 33 * 512 + 1000),
            ReadAll(Path("raw.bin")));
  EXPECT_EQ(RunTool("fsck.fat", {"-n", Path("disk.img")}).Status, 0);
}

}  // namespace
}  // namespace sectorsmith
