// sectorsmith-cli as a build runs it: a process with arguments, judged by
// its exit code, what it prints and the bytes it leaves. What it writes is
// held against what the window's own calls (Load, Create, Save) write for
// the same layout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "fat_tools.h"
#include "files/disk/boot_sector.h"
#include "files/image/image_writer.h"
#include "files/io/file_lock.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "files/store/text_layout.h"
#include "layout/base/text.h"
#include "layout/disk_format.h"
#include "layout/map_notes.h"
#include "mounted_folder.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kCli = SECTORSMITH_CLI;

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Byte for byte, saying where the first difference lies.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "first difference at byte " << i;
    }
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

struct Placement {
  std::string File;  // relative to the layout's folder
  SectorAddress At;
  std::string Name;  // empty: the file's own name
};

// A folder with inputs and a layout file in it, saved the window's way;
// the program runs in that folder unless told otherwise.
class CliTest : public ::testing::Test {
 protected:
  std::string Root() const { return fs::path(dir_.Path("x")).parent_path().string(); }
  std::string Path(const std::string& name) const { return Root() + "/" + name; }

  std::string Input(const std::string& name, size_t size) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    return dir_.Write(name, size);
  }

  // An input for row 1 that ends its first sector with the boot signature
  // 55 AA, so that create has nothing to warn of for it.
  std::string BootInput(const std::string& name, size_t size) {
    Input(name, size);
    Bytes bytes = ReadAll(Path(name));
    bytes[510] = static_cast<char>(0x55);
    bytes[511] = static_cast<char>(0xAA);
    return dir_.Write(name, bytes);
  }

  // Saves `placed` with output `output` to the layout file `name`, through
  // the window's AddFile and Save.
  void SaveLayoutFile(const std::string& name, const std::string& output,
                      const std::vector<Placement>& placed) {
    Layout layout;
    layout.SetFolder(fs::path(Path(name)).parent_path().string());
    for (const Placement& p : placed) {
      ASSERT_TRUE(AddFile(layout, p.File, p.Name, p.At.Head, p.At.Cylinder, p.At.Sector).Placed())
          << p.File;
    }
    ASSERT_TRUE(SaveLayout(layout, output, Path(name)).Saved());
  }

  Ran Cli(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.Folder.empty()) options.Folder = Root();
    return RunProgram(kCli, args, options);
  }

  // What the window's Create writes into `output` with the layout file at
  // `layout` loaded: Load, then Create with the output given.
  void WindowCreate(const std::string& layout, const std::string& output,
                    const CreateOptions& options = {}) {
    Layout loaded;
    ASSERT_TRUE(LoadLayout(Path(layout), loaded).Loaded);
    ASSERT_TRUE(CreateImage(loaded, Path(output), {}, options).Created());
  }

  TempDir dir_;
};

// Four inputs, one of them a single byte, the last near the end of the
// disk: rows 1-2, 6, 5, 2872-2877.
class CliLayoutTest : public CliTest {
 protected:
  // The core's own words for b.bin's refusal once a.bin has grown to 5
  // sectors: the load's reason, which the command line must pass on.
  std::string OverlapReason() {
    const Bytes before = ReadAll(Path("a.bin"));
    Input("a.bin", 5 * 512);
    Layout layout;
    const LoadOutcome loaded = LoadLayout(Path("disk.dlf"), layout);
    dir_.Write("a.bin", before);
    return loaded.Records.at(2).Result.Reason;
  }

  void SetUp() override {
    BootInput("a.bin", 700);
    Input("one.bin", 1);
    Input("b.bin", 512);
    Input("c.bin", 3000);
    SaveLayoutFile("disk.dlf", "disk.img",
                   {{"a.bin", {0, 0, 1}, ""},
                    {"one.bin", {0, 0, 6}, ""},
                    {"b.bin", {0, 0, 5}, ""},
                    {"c.bin", {1, 79, 10}, "kernel"}});
  }
};

// ----------------------------------------------------------- command line

TEST_F(CliTest, AUsageErrorIsOneLineThatSaysWhereHelpIs) {
  const struct {
    std::vector<std::string> Args;
    std::string Line;
  } cases[] = {
      {{}, "give a command (see 'sectorsmith-cli --help')"},
      {{"frob"}, "'frob' is not a sectorsmith-cli command (see 'sectorsmith-cli --help')"},
      // After a leading "--" the next word is the command, whatever it looks like.
      {{"--"}, "give a command (see 'sectorsmith-cli --help')"},
      {{"--", "--help"},
       "'--help' is not a sectorsmith-cli command (see 'sectorsmith-cli --help')"},
      {{"--", "frob"}, "'frob' is not a sectorsmith-cli command (see 'sectorsmith-cli --help')"},
      {{"check", "--", "disk.dlf", "-q"},
       "check: The following argument was not expected: -q (see 'sectorsmith-cli check --help')"},
      {{"--frob"}, "unknown option --frob (see 'sectorsmith-cli --help')"},
      {{"create", "disk.dlf", "--frob"},
       "create: unknown option --frob (see 'sectorsmith-cli create --help')"},
      {{"create", "--frob"}, "create: unknown option --frob (see 'sectorsmith-cli create --help')"},
      {{"create"}, "create: LAYOUT is required (see 'sectorsmith-cli create --help')"},
      {{"new", "disk.dlf"}, "new: --output is required (see 'sectorsmith-cli new --help')"},
      // An empty path is no image, not "the layout's own".
      {{"new", "disk.dlf", "-o", ""},
       "new: --output: an empty path names no image (see 'sectorsmith-cli new --help')"},
      {{"create", "disk.dlf", "-o", ""},
       "create: --output: an empty path names no image (see 'sectorsmith-cli create --help')"},
      {{"add", "disk.dlf", "a.bin"},
       "add: say where with --at H/C/S, --row N, --seek N or --offset BYTES (see "
       "'sectorsmith-cli add --help')"},
      {{"add", "disk.dlf", "a.bin", "--at", "0/0"},
       "add: --at: \"0/0\" is not an address H/C/S (head/cylinder/sector, e.g. 0/0/1) (see "
       "'sectorsmith-cli add --help')"},
      {{"add", "disk.dlf", "a.bin", "--at", "0/0/1", "--row", "1"},
       "add: --at excludes --row (see 'sectorsmith-cli add --help')"},
      {{"remove", "disk.dlf"},
       "remove: say which file with --row N or --name NAME (see 'sectorsmith-cli remove --help')"},
      {{"help", "frob"}, "'frob' is not a sectorsmith-cli command (see 'sectorsmith-cli --help')"},
  };
  for (const auto& c : cases) {
    const Ran ran = Cli(c.Args);
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    EXPECT_EQ(ran.Code, 2);
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.Err, "sectorsmith-cli: " + c.Line + "\n");
  }
  // Nothing was made on the way.
  EXPECT_TRUE(Listing(Root()).empty());
}

// The options a command's --help lists, each name ("-o" and "--output"
// apart) with the kind of value it takes ("IMAGE", "DIR"), empty for a flag.
std::map<std::string, std::string> HelpOptions(const std::string& help) {
  std::map<std::string, std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    std::istringstream words(line);
    std::string names, value;
    words >> names >> value;
    // A value's kind is in capitals; the help text after it is not.
    if (value.empty() ||
        value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ|") != std::string::npos) {
      value.clear();
    }
    std::istringstream each(names);
    for (std::string name; std::getline(each, name, ',');) options[name] = value;
  }
  return options;
}

// check judges the write create makes: it takes every option create takes
// but -q (which only quiets create's summary), and no other, and each is
// read as a choice, not a usage error: what stops both is the missing
// layout.
TEST_F(CliTest, CheckTakesEveryChoiceOfCreateAndNoOther) {
  const Ran createHelp = Cli({"create", "--help"});
  const Ran checkHelp = Cli({"check", "--help"});
  ASSERT_EQ(createHelp.Code, 0);
  ASSERT_EQ(checkHelp.Code, 0);
  std::map<std::string, std::string> create = HelpOptions(createHelp.Out);
  const std::map<std::string, std::string> check = HelpOptions(checkHelp.Out);
  for (const char* name : {"--fresh", "--full-disk", "--keep-bpb", "--force", "--strict", "-q"}) {
    EXPECT_THAT(create, Contains(std::pair<const std::string, std::string>(name, "")));
  }
  create.erase("-q");
  create.erase("--quiet");
  EXPECT_EQ(check, create);
  for (const auto& [name, value] : check) {
    if (name == "-h" || name == "--help") continue;
    for (const char* command : {"create", "check"}) {
      std::vector<std::string> args{command, "missing.dlf", name};
      if (!value.empty()) args.push_back(value == "DIR" ? Root() : "x.img");
      SCOPED_TRACE(::testing::PrintToString(args));
      const Ran ran = Cli(args);
      EXPECT_EQ(ran.Code, 1);
      EXPECT_THAT(ran.Err, HasSubstr("Cannot load the layout \"missing.dlf\""));
    }
  }
}

// Every number is read as decimal digits, as people write them: "020" is
// twenty, "0x20" no number at all, for --row and each part of --at alike.
TEST_F(CliTest, NumbersAreDecimalWholeNumbers) {
  Input("a.bin", 10);
  const struct {
    std::vector<std::string> Add;
    SectorAddress At;
    std::string RemoveRow;  // the same row, written another way
  } taken[] = {
      {{"--row", "020"}, AddressOfRow(20), "20"},
      {{"--row", "0002880"}, AddressOfRow(2880), "02880"},
      {{"--row", "+7"}, AddressOfRow(7), "007"},
      {{"--at", "0/0/010"}, {0, 0, 10}, "010"},
      {{"--at", "1/010/01"}, {1, 10, 1}, "0379"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(::testing::PrintToString(c.Add));
    ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img", "--force"}).Code, 0);
    std::vector<std::string> add{"add", "disk.dlf", "a.bin"};
    add.insert(add.end(), c.Add.begin(), c.Add.end());
    const Ran added = Cli(add);
    EXPECT_EQ(added.Code, 0) << added.Err;
    Layout layout;
    ASSERT_TRUE(LoadLayout(Path("disk.dlf"), layout).Loaded);
    ASSERT_EQ(layout.FileCount(), 1);
    EXPECT_EQ(layout.Entry(1).Start(), c.At);
    const Ran removed = Cli({"remove", "disk.dlf", "--row", c.RemoveRow});
    EXPECT_EQ(removed.Code, 0) << removed.Err;
    ASSERT_TRUE(LoadLayout(Path("disk.dlf"), layout).Loaded);
    EXPECT_EQ(layout.FileCount(), 0);
  }

  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img", "--force"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "a.bin", "--row", "100"}).Code, 0);
  const Bytes layout = ReadAll(Path("disk.dlf"));
  const std::string notWhole = "is not a whole number";
  const std::string outOfRows = "is out of range 1 to 2880";
  const struct {
    std::string Value;
    std::string Why;  // after the quoted value
  } rows[] = {
      {"abc", notWhole}, {"1e3", notWhole}, {"2100.0", notWhole},       {"0x20", notWhole},
      {"", notWhole},    {" 5", notWhole},  {"5 ", notWhole},           {"2881", outOfRows},
      {"0", outOfRows},  {"-1", outOfRows}, {"99999999999", outOfRows},
  };
  const struct {
    std::string Value;
    std::string Line;  // after "add: --at: "
  } addresses[] = {
      {"0/0/0x1", "\"0/0/0x1\": its sector \"0x1\" is not a whole number"},
      {"0/1e1/1", "\"0/1e1/1\": its cylinder \"1e1\" is not a whole number"},
      {"0.0/0/1", "\"0.0/0/1\": its head \"0.0\" is not a whole number"},
      {"0//1", "\"0//1\": its cylinder \"\" is not a whole number"},
      {"0/0/99999999999",
       "\"0/0/99999999999\": its sector \"99999999999\" is out of range 1 to 18"},
      {"0/0", "\"0/0\" is not an address H/C/S (head/cylinder/sector, e.g. 0/0/1)"},
  };
  std::vector<std::pair<std::vector<std::string>, std::string>> cases;
  for (const auto& row : rows) {
    const std::string why = "--row: \"" + row.Value + "\" " + row.Why;
    cases.push_back({{"add", "disk.dlf", "a.bin", "--row", row.Value},
                     "add: " + why + " (see 'sectorsmith-cli add --help')"});
    cases.push_back({{"remove", "disk.dlf", "--row", row.Value},
                     "remove: " + why + " (see 'sectorsmith-cli remove --help')"});
  }
  for (const auto& at : addresses) {
    cases.push_back({{"add", "disk.dlf", "a.bin", "--at", at.Value},
                     "add: --at: " + at.Line + " (see 'sectorsmith-cli add --help')"});
  }
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, 2);
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.Err, "sectorsmith-cli: " + line + "\n");
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), layout));
  }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const char* commands[] = {"create", "check", "verify", "map", "new", "add", "remove", "dump"};
  const Ran help = Cli({"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Err, "");
  for (const char* command : commands) {
    EXPECT_THAT(help.Out, HasSubstr(std::string("\n  ") + command + " ")) << command;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"}, {"help", command}}) {
      const Ran one = Cli(args);
      EXPECT_EQ(one.Code, 0) << command;
      EXPECT_THAT(one.Out, HasSubstr(std::string("Usage: sectorsmith-cli ") + command + " "))
          << command;
      EXPECT_EQ(one.Err, "") << command;
    }
  }
  const Ran version = Cli({"--version"});
  EXPECT_EQ(version.Code, 0);
  EXPECT_EQ(version.Out,
            "sectorsmith-cli " SECTORSMITH_VERSION
            "\n"
            "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(version.Err, "");
}

// ------------------------------------------------------------------ create

TEST_F(CliLayoutTest, CreateWritesWhatTheWindowsCreateWrites) {
  const struct {
    const char* Name;
    size_t Existing;  // bytes of an image already there; 0 for none
    std::vector<std::string> Flags;
    CreateOptions Options;
    size_t Length;         // of the image made
    bool Emptied = false;  // warned of: a fresh image over the old one's bytes
  } cases[] = {
      {"a new image", 0, {}, {}, 2871 * 512 + 3000},
      {"an image that is patched and keeps its length", 1600000, {}, {}, 1600000},
      {"a short image that is patched and grows", 3000, {}, {}, 2871 * 512 + 3000},
      {"a new full disk", 0, {"--full-disk"}, {false, true, false, {}}, 1474560},
      {"a longer image patched to the full disk keeps its length",
       1600000,
       {"--full-disk"},
       {false, true, false, {}},
       1600000},
      {"a short image patched to the full disk",
       3000,
       {"--full-disk"},
       {false, true, false, {}},
       1474560},
      {"fresh over a longer image",
       1600000,
       {"--fresh"},
       {true, false, false, {}},
       2871 * 512 + 3000,
       true},
      {"fresh and full over a longer image",
       1600000,
       {"--fresh", "--full-disk"},
       {true, true, false, {}},
       1474560,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Existing > 0) {
      const std::string old = Input("old.img", c.Existing);
      fs::copy_file(old, Path("disk.img"), fs::copy_options::overwrite_existing);
      fs::copy_file(old, Path("window.img"), fs::copy_options::overwrite_existing);
    } else {
      fs::remove(Path("disk.img"));
      fs::remove(Path("window.img"));
    }
    std::vector<std::string> args{"create", "disk.dlf"};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, 0);
    EXPECT_EQ(ran.Err, c.Emptied ? "sectorsmith-cli: \"disk.dlf\": warning: Create will empty the "
                                   "disk: a fresh image keeps nothing of the old one, so what the "
                                   "image holds where no file is written (from row 2) will be "
                                   "gone.\n"
                                 : "");
    EXPECT_EQ(ran.Out, "Image successfully created! \"" + Path("disk.img") +
                           "\": 4 files in 10 sectors, " +
                           ByteCountText(static_cast<int64_t>(c.Length), ",") + " long.\n");
    WindowCreate("disk.dlf", "window.img", c.Options);
    const Bytes image = ReadAll(Path("disk.img"));
    EXPECT_EQ(image.size(), c.Length);
    EXPECT_TRUE(SameBytes(image, ReadAll(Path("window.img"))));
  }
  // -o names another image; -q keeps the summary back.
  const Ran quiet = Cli({"create", "disk.dlf", "-o", "other.img", "-q"});
  EXPECT_EQ(quiet.Code, 0);
  EXPECT_EQ(quiet.Out, "");
  EXPECT_EQ(quiet.Err, "");
  WindowCreate("disk.dlf", "window-other.img");
  EXPECT_TRUE(SameBytes(ReadAll(Path("other.img")), ReadAll(Path("window-other.img"))));
}

TEST_F(CliLayoutTest, CreateRefusesAndSaysWhyWritingNothing) {
  const struct {
    const char* Name;
    std::function<void()> Spoil;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;  // standard error, each after "sectorsmith-cli: "
  } cases[] = {
      {"a record outside the disk",
       [&] {
         SaveLayoutFile("disk.dlf", "disk.img", {{"a.bin", {0, 0, 1}, ""}});
         Bytes bytes = ReadAll(Path("disk.dlf"));
         bytes[0] = 2;  // a second record, a copy of the first with sector 19
         bytes.insert(bytes.end(), bytes.begin() + 258, bytes.end());
         bytes[258 + 332 + 328] = 19;
         dir_.Write("disk.dlf", bytes);
       },
       {"create", "disk.dlf"},
       {"\"disk.dlf\": record 2 \"a.bin\" (a.bin) at H0 C0 S19: its location H0 C0 S19 is outside "
        "the "
        "disk",
        "\"disk.dlf\": no image was written"}},
      {"an input gone",
       [&] { fs::remove(Path("b.bin")); },
       {"create", "disk.dlf"},
       {"\"disk.dlf\": record 3 \"b.bin\" (b.bin) at H0 C0 S5: No such file or directory",
        "\"disk.dlf\": no image was written"}},
      {"an input grown into the next run",
       [&] { Input("a.bin", 5 * 512); },
       {"create", "disk.dlf"},
       {"\"disk.dlf\": record 3 \"b.bin\" (b.bin) at H0 C0 S5: " + OverlapReason(),
        "\"disk.dlf\": no image was written"}},
      {"records missing at the end",
       [&] {
         Bytes bytes = ReadAll(Path("disk.dlf"));
         bytes[0] = 6;
         dir_.Write("disk.dlf", bytes);
       },
       {"create", "disk.dlf"},
       {"\"disk.dlf\" ends after 4 of the 6 records it announces: it is 1586 bytes long, and 6 "
        "records need 2250 bytes. Only the complete records were read.",
        "\"disk.dlf\": no image was written"}},
      {"a layout that is a folder",
       [&] { fs::create_directory(Path("folder.dlf")); },
       {"create", "folder.dlf"},
       {"Cannot load the layout \"folder.dlf\": it is a folder."}},
      {"a layout shorter than its header",
       [&] {
         const Bytes whole = ReadAll(Path("disk.dlf"));
         dir_.Write("short.dlf", Bytes(whole.begin(), whole.begin() + 100));
       },
       {"create", "short.dlf"},
       {"Cannot load the layout \"short.dlf\": it is 100 bytes long, shorter than the 258-byte "
        "header of a layout file."}},
      {"a layout that is missing",
       [] {},
       {"create", "none.dlf"},
       {"Cannot load the layout \"none.dlf\": No such file or directory."}},
      {"no output path",
       [&] {
         SaveLayoutFile("disk.dlf", "", {{"a.bin", {0, 0, 1}, ""}});
       },
       {"create", "disk.dlf"},
       {"\"disk.dlf\": the layout names no output image; give one with -o IMAGE"}},
      {"an output in a missing folder",
       [] {},
       {"create", "disk.dlf", "-o", "none/disk.img"},
       {Quoted(Path("none/disk.img")) + ": its folder " + Quoted(Path("none")) +
        " cannot be used: No such file or directory"}},
      {"a full disk",
       [] {},
       {"create", "disk.dlf", "-o", "/dev/full"},
       {"\"/dev/full\": it is not a regular file or a disk, so the image could not be written "
        "whole. Choose a file name for the image."}},
  };
  const Bytes old = ReadAll(Input("disk.img", 4000));
  const Bytes layout = ReadAll(Path("disk.dlf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    const std::set<std::string> before = Listing(Root());
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, 1);
    EXPECT_EQ(ran.Out, "");
    std::vector<std::string> expected;
    for (const std::string& line : c.Lines) expected.push_back("sectorsmith-cli: " + line);
    EXPECT_EQ(ran.ErrLines(), expected);
    EXPECT_EQ(Listing(Root()), before);
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.img")), old));
    // Put everything back for the next case.
    dir_.Write("disk.dlf", layout);
    BootInput("a.bin", 700);
    Input("b.bin", 512);
  }
}

// An image written to standard output holds the image alone: the summary
// goes to standard error instead, however the output names that file.
TEST_F(CliLayoutTest, CreateOntoStandardOutputKeepsTheSummaryOutOfTheImage) {
  WindowCreate("disk.dlf", "window.img");
  const Bytes image = ReadAll(Path("window.img"));
  const struct {
    std::vector<std::string> Args;
    std::string Shown;  // the output, as the summary names it
  } cases[] = {
      {{"-o", "/dev/stdout"}, "/dev/stdout"},
      {{"-o", "/proc/self/fd/1"}, "/proc/self/fd/1"},
      {{"-o", "x.img"}, Path("x.img")},
      {{"-o", "x.img", "--fresh"}, Path("x.img")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    dir_.Write("x.img", Bytes());
    RunOptions into;
    into.Stdout = Path("x.img");
    std::vector<std::string> args{"create", "disk.dlf"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Ran ran = Cli(args, into);
    EXPECT_EQ(ran.Code, 0);
    EXPECT_TRUE(SameBytes(ReadAll(Path("x.img")), image));
    EXPECT_EQ(ran.Err, "sectorsmith-cli: Image successfully created! \"" + c.Shown +
                           "\": 4 files in 10 sectors, " +
                           ByteCountText(static_cast<int64_t>(image.size()), ",") + " long.\n");
  }
}

// A "--" before the command ends the program's own options: the command
// after it runs as it would alone.
TEST_F(CliLayoutTest, ADoubleDashBeforeTheCommandEndsTheProgramsOptions) {
  const Ran created = Cli({"--", "create", "disk.dlf", "-q"});
  EXPECT_EQ(created.Code, 0);
  EXPECT_EQ(created.Err, "");
  WindowCreate("disk.dlf", "window.img");
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.img")), ReadAll(Path("window.img"))));
  const Ran checked = Cli({"--", "check", "disk.dlf"});
  EXPECT_EQ(checked.Code, 0);
  EXPECT_EQ(checked.Out, Cli({"check", "disk.dlf"}).Out);
}

TEST_F(CliLayoutTest, FreshLeavesTheOldImageWholeWhenWritingFails) {
  const Bytes old = ReadAll(Input("disk.img", 20000));
  const std::set<std::string> before = Listing(Root());
  // The last run lies far past what the process may write into a file.
  RunOptions limited;
  limited.FileSizeLimit = 64 * 1024;
  const Ran ran = Cli({"create", "disk.dlf", "--fresh"}, limited);
  EXPECT_EQ(ran.Code, 1);
  EXPECT_EQ(ran.Out, "");
  const std::vector<std::string> lines = ran.ErrLines();
  ASSERT_GE(lines.size(), size_t{2});
  // Warned of first: the old image's bytes would be gone.
  EXPECT_THAT(lines.front(),
              StartsWith("sectorsmith-cli: \"disk.dlf\": warning: Create will empty the disk: "));
  // What failed, about the image, without the window's general first line.
  EXPECT_THAT(lines[1], StartsWith("sectorsmith-cli: \"" + Path("disk.img") + "\": "));
  EXPECT_THAT(ran.Err, HasSubstr("File too large"));
  EXPECT_THAT(ran.Err, ::testing::Not(HasSubstr(std::string(kImageFailedText))));
  EXPECT_EQ(lines.back(),
            "sectorsmith-cli: The image " + Quoted(Path("disk.img")) + " is unchanged.");
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.img")), old));
  // No temporary file is left behind.
  EXPECT_EQ(Listing(Root()), before);
}

// A fresh image over an old one first looks for what it would lose, by
// the inputs' lengths that Load has just measured: each input is looked at
// by its name once (Create then measures what it opens), as a full disk's
// 2880 files would pay a second look thousands of times.
TEST_F(CliLayoutTest, FreshOverAnOldImageLooksAtEachInputByNameOnce) {
  if (RunProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).Code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  Input("disk.img", 20000);
  const std::string trace = Path("stat.trace");
  // Every call that looks at a file by its name: stat, lstat, fstatat.
  std::vector<std::string> args = NoLeakCheckUnderTrace();
  args.insert(args.end(), {"-f", "-s", "4096", "-o", trace, "-e", "trace=%stat,%lstat,%fstat", kCli,
                           "create", "disk.dlf", "--fresh", "-q"});
  const Ran ran = RunProgram("/usr/bin/strace", args, {Root(), {}, 0, false, {}});
  ASSERT_EQ(ran.Code, 0) << ran.Err;
  ASSERT_THAT(ran.Err, HasSubstr("Create will empty the disk"));
  std::ifstream lines(trace);
  std::map<std::string, int> looks;
  for (std::string line; std::getline(lines, line);) {
    for (const char* input : {"a.bin", "one.bin", "b.bin", "c.bin"}) {
      if (line.find("\"" + Path(input) + "\"") != std::string::npos) ++looks[input];
    }
  }
  const std::map<std::string, int> once{{"a.bin", 1}, {"one.bin", 1}, {"b.bin", 1}, {"c.bin", 1}};
  EXPECT_EQ(looks, once);
}

TEST_F(CliLayoutTest, ProgressIsShownOnlyOnATerminal) {
  RunOptions terminal;
  terminal.StderrTerminal = true;
  const Ran shown = Cli({"create", "disk.dlf", "-q"}, terminal);
  EXPECT_EQ(shown.Code, 0);
  EXPECT_THAT(shown.Err, StartsWith("\rsectorsmith-cli: writing \"" + Path("disk.img") + "\": 0%"));
  EXPECT_THAT(shown.Err, HasSubstr(": 100%"));
  // The line is cleared at the end, so the prompt comes back clean.
  EXPECT_THAT(shown.Err, ::testing::EndsWith("\r\x1b[K"));
  const Ran piped = Cli({"create", "disk.dlf", "-q"});
  EXPECT_EQ(piped.Code, 0);
  EXPECT_EQ(piped.Err, "");
}

// ------------------------------------------------------------ check, verify

TEST_F(CliLayoutTest, CheckTellsEachRecordThenOneVerdict) {
  const std::vector<std::string> records{
      "record 1 \"a.bin\" (a.bin) at H0 C0 S1: placed, 700 bytes in rows 1 to 2",
      "record 2 \"one.bin\" (one.bin) at H0 C0 S6: placed, 1 byte in row 6",
      "record 3 \"b.bin\" (b.bin) at H0 C0 S5: placed, 512 bytes in row 5",
      "record 4 \"kernel\" (c.bin) at H1 C79 S10: placed, 3,000 bytes in rows 2872 to 2877"};
  const Ran good = Cli({"check", "disk.dlf"});
  EXPECT_EQ(good.Code, 0);
  EXPECT_EQ(good.Err, "");
  EXPECT_EQ(good.Out, Lines({records[0], records[1], records[2], records[3],
                             "create would write 4 files to \"" + Path("disk.img") + "\"."}));

  // Whatever the reasons, a refusal is one line on standard error, the
  // output's reason in it; standard output holds the records alone.
  const std::string overwrite = "it is the input \"" + Path("a.bin") +
                                "\" placed at H0 C0 S1, which the image would overwrite. Choose "
                                "another file for the image.";
  const std::string gone =
      "record 3 \"b.bin\" (b.bin) at H0 C0 S5: refused: No such file or "
      "directory";
  const struct {
    const char* Name;
    std::function<void()> Spoil;
    std::vector<std::string> Args;
    std::string Record3;  // the third line of standard output
    std::string Verdict;  // after "create would refuse this layout: "
  } cases[] = {
      {"a record refused, the output fine",
       [&] { fs::remove(Path("b.bin")); },
       {"check", "disk.dlf"},
       gone,
       "1 record refused"},
      {"a record refused and an output in a missing folder",
       [&] { fs::remove(Path("b.bin")); },
       {"check", "disk.dlf", "-o", "none/disk.img"},
       gone,
       "1 record refused, the output \"" + Path("none/disk.img") +
           "\" cannot be written: its "
           "folder \"" +
           Path("none") + "\" cannot be used: No such file or directory"},
      // In the words Create refuses it with.
      {"an output that is an input",
       [] {},
       {"check", "disk.dlf", "-o", "a.bin"},
       records[2],
       "the output \"" + Path("a.bin") + "\" cannot be written: " + overwrite},
      {"no output image",
       [&] {
         SaveLayoutFile("disk.dlf", "",
                        {{"a.bin", {0, 0, 1}, ""},
                         {"one.bin", {0, 0, 6}, ""},
                         {"b.bin", {0, 0, 5}, ""},
                         {"c.bin", {1, 79, 10}, "kernel"}});
       },
       {"check", "disk.dlf"},
       records[2],
       "the layout names no output image (give one with -o IMAGE)"},
  };
  const Bytes layout = ReadAll(Path("disk.dlf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    const Bytes spoilt = ReadAll(Path("disk.dlf"));
    const std::set<std::string> before = Listing(Root());
    const Ran bad = Cli(c.Args);
    EXPECT_EQ(bad.Code, 1);
    EXPECT_EQ(bad.Out, Lines({records[0], records[1], c.Record3, records[3]}));
    EXPECT_EQ(bad.Err, "sectorsmith-cli: \"disk.dlf\": create would refuse this layout: " +
                           c.Verdict + "\n");
    EXPECT_EQ(Listing(Root()), before);
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), spoilt));
    dir_.Write("disk.dlf", layout);
    Input("b.bin", 512);
  }
  const Ran create = Cli({"create", "disk.dlf", "-o", "a.bin"});
  EXPECT_EQ(create.Code, 1);
  EXPECT_EQ(create.Err, "sectorsmith-cli: \"" + Path("a.bin") + "\": " + overwrite + "\n");
}

// check and create judge an output by one rule: every output that create
// refuses, check refuses too, in the same words, and neither writes.
TEST_F(CliLayoutTest, CheckRefusesEveryOutputThatCreateRefusesInItsWords) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_symlink(Path("nowhere/disk.img"), Path("dangling.img"));
  fs::create_directory(Path("built"));
  fs::create_symlink("built/disk.img", Path("ahead.img"));
  Input("linked.img", 4000);
  fs::create_hard_link(Path("linked.img"), Path("other-name.img"));
  const std::string noFile =
      "it is not a regular file or a disk, so the image could not be written whole. Choose a file "
      "name for the image.";
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    std::string Reason;
  } cases[] = {
      {"a FIFO", {"-o", "fifo"}, noFile},
      {"a device that is no disk", {"-o", "/dev/full"}, noFile},
      {"a link that leads nowhere",
       {"-o", "dangling.img"},
       "it is a link that leads nowhere (No such file or directory). Choose the file it should "
       "name, or another file."},
      {"the layout file itself",
       {"-o", "disk.dlf"},
       "it is the layout file itself, which the image would overwrite. Choose another file for "
       "the image."},
      {"an image with another name",
       {"-o", "linked.img"},
       "it has 1 other name (hard links), which would keep the old image. Make it a file of its "
       "own (copy it) or choose another file for the image."},
      {"a fresh image that keeps a parameter block",
       {"--fresh", "--keep-bpb"},
       "a fresh image keeps nothing of the disk, so its parameter block cannot be kept: the "
       "disk's files would be gone. Choose one of the two."},
  };
  const std::set<std::string> before = Listing(Root());
  const Bytes layout = ReadAll(Path("disk.dlf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> check{"check", "disk.dlf"}, create{"create", "disk.dlf"};
    check.insert(check.end(), c.Options.begin(), c.Options.end());
    create.insert(create.end(), c.Options.begin(), c.Options.end());
    const Ran checked = Cli(check);
    EXPECT_EQ(checked.Code, 1);
    EXPECT_THAT(checked.Err, HasSubstr("create would refuse this layout: the output "));
    EXPECT_THAT(checked.Err, HasSubstr(" cannot be written: " + c.Reason + "\n"));
    const Ran created = Cli(create);
    EXPECT_EQ(created.Code, 1);
    EXPECT_THAT(created.Err, HasSubstr("\": " + c.Reason + "\n"));
    EXPECT_EQ(Listing(Root()), before);
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), layout));
  }
  // A link made before its image, with a folder to make it in, is followed.
  EXPECT_EQ(Cli({"check", "disk.dlf", "-o", "ahead.img"}).Code, 0);
  EXPECT_EQ(Cli({"create", "disk.dlf", "-o", "ahead.img", "-q"}).Code, 0);
  EXPECT_TRUE(fs::is_symlink(Path("ahead.img")));
  EXPECT_TRUE(fs::is_regular_file(Path("built/disk.img")));
}

// The new image is made beside the old one until it replaces it: check
// judges the room by the same rule as create, so the two agree on a disk
// that has room for the image but not for a second copy of it.
TEST_F(CliLayoutTest, CheckAndCreateJudgeTheRoomOnASmallDiskAlike) {
  // A tmpfs of 2 MiB.
  const MountedFolder small(
      "/bin/mount",
      {"-t", "tmpfs", "-o", "size=" + std::to_string(2 << 20), "tmpfs", Path("small")},
      Path("small"));
  if (!small.Ok()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << small.Why();
  const std::string image = Path("small/disk.img");
  const std::string beside =
      " beside the old one until it replaces it, so that a failure leaves the old one whole. Free "
      "some room on it, or patch a copy of the image on another disk.";
  struct Case {
    const char* Name;
    std::function<void()> Before;  // what is on the small disk
    std::vector<std::string> Options;
    bool Room;
    std::string Says;  // a part of the reason, when there is no room
  };
  const auto fullImage = [&] { dir_.Write("small/disk.img", static_cast<size_t>(kDiskBytes)); };
  const Case cases[] = {
      {"a new image", [] {}, {}, true, ""},
      {"a patch of a whole image", fullImage, {}, false, beside},
      {"a fresh image over a whole one", fullImage, {"--fresh"}, true, ""},
      {"a patch of a sparse image",
       [&] {
         std::ofstream(image).close();
         fs::resize_file(image, static_cast<uint64_t>(kDiskBytes));
       },
       {},
       true,
       ""},
      {"a new full disk, whose zeros take no room", [] {}, {"--full-disk"}, true, ""},
      {"a new image on a disk nearly full",
       [&] { dir_.Write("small/filler", (2 << 20) - 8192); },
       {},
       false,
       ". Free some room on it, or choose another disk for the image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& entry : fs::directory_iterator(Path("small"))) fs::remove(entry.path());
    c.Before();
    const Bytes before = ReadAll(image);
    const std::set<std::string> listed = Listing(Path("small"));
    std::vector<std::string> check{"check", "disk.dlf", "-o", image};
    std::vector<std::string> create{"create", "disk.dlf", "-q", "-o", image};
    check.insert(check.end(), c.Options.begin(), c.Options.end());
    create.insert(create.end(), c.Options.begin(), c.Options.end());
    const Ran checked = Cli(check);
    const Ran created = Cli(create);
    EXPECT_EQ(checked.Code, c.Room ? 0 : 1) << checked.Err;
    EXPECT_EQ(created.Code, c.Room ? 0 : 1) << created.Err;
    if (c.Room) continue;
    // One reason, in the same words: create's line names the image, then
    // gives it; check gives it after "cannot be written: ".
    const std::string reason =
        created.Err.substr(created.Err.rfind(Quoted(image) + ": ") + Quoted(image).size() + 2);
    EXPECT_THAT(reason, HasSubstr("its disk has room for "));
    EXPECT_THAT(reason, HasSubstr(c.Says));
    EXPECT_THAT(checked.Err,
                HasSubstr(" cannot be written: " + reason.substr(0, reason.find('\n'))));
    EXPECT_EQ(ReadAll(image), before) << "the image is as it was";
    EXPECT_EQ(Listing(Path("small")), listed) << "nothing is left beside it";
  }
}

// The files of a layout share one image: many small ones need the image's
// blocks, not a block each. 300 one-sector files make 150 KiB of image,
// where a block each would ask 1.2 MB of a disk with 640 KiB left.
TEST_F(CliLayoutTest, SmallFilesNeedTheRoomOfTheImageTheyMake) {
  const MountedFolder small(
      "/bin/mount",
      {"-t", "tmpfs", "-o", "size=" + std::to_string(2 << 20), "tmpfs", Path("small")},
      Path("small"));
  if (!small.Ok()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << small.Why();
  dir_.Write("small/filler", (2 << 20) - (640 << 10));
  constexpr int kFiles = 300;
  std::vector<Placement> placed;
  for (int row = 1; row <= kFiles; ++row) {
    const std::string name = "s" + std::to_string(row) + ".bin";
    Input(name, 512);
    placed.push_back({name, AddressOfRow(row), ""});
  }
  SaveLayoutFile("many.dlf", "small/many.img", placed);
  const Ran checked = Cli({"check", "many.dlf"});
  EXPECT_EQ(checked.Code, 0) << checked.Err;
  const Ran created = Cli({"create", "many.dlf", "-q"});
  ASSERT_EQ(created.Code, 0) << created.Err;
  EXPECT_EQ(ReadAll(Path("small/many.img")).size(), size_t{kFiles} * 512);
}

TEST_F(CliLayoutTest, VerifyFindsWhereTheImageDiffersAndNamesTheFile) {
  ASSERT_EQ(Cli({"create", "disk.dlf", "-q"}).Code, 0);
  const Bytes good = ReadAll(Path("disk.img"));
  const std::string same =
      Lines({"record 1 \"a.bin\" (a.bin): matches", "record 2 \"one.bin\" (one.bin): matches",
             "record 3 \"b.bin\" (b.bin): matches", "record 4 \"kernel\" (c.bin): matches"});
  const Ran matches = Cli({"verify", "disk.dlf"});
  EXPECT_EQ(matches.Code, 0);
  EXPECT_EQ(matches.Out, same);
  EXPECT_EQ(matches.Err, "");

  const struct {
    const char* Name;
    std::function<void()> Spoil;
    std::string Record;  // the line that changes
    std::string Verdict;
    std::string Err;
  } cases[] = {
      {"a changed byte",
       [&] {
         Bytes image = good;
         image[4 * 512 + 7] ^= 0x20;
         dir_.Write("disk.img", image);
       },
       "record 3 \"b.bin\" (b.bin): matches",
       "record 3 \"b.bin\" (b.bin): differs at byte 2,055 (H0 C0 S5, row 5), byte 7 of the file",
       "\"" + Path("disk.img") + "\": 1 of the 4 files does not match: \"b.bin\""},
      {"an image cut short",
       [&] { dir_.Write("disk.img", Bytes(good.begin(), good.begin() + 2871 * 512 + 100)); },
       "record 4 \"kernel\" (c.bin): matches",
       "record 4 \"kernel\" (c.bin): the image is too short: it is 1,470,052 bytes long, and the "
       "file reaches to byte 1,472,951",
       "\"" + Path("disk.img") + "\": 1 of the 4 files does not match: \"kernel\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    const Bytes spoilt = ReadAll(Path("disk.img"));
    const Ran ran = Cli({"verify", "disk.dlf"});
    EXPECT_EQ(ran.Code, 1);
    std::string expected = same;
    expected.replace(expected.find(c.Record), c.Record.size(), c.Verdict);
    EXPECT_EQ(ran.Out, expected);
    EXPECT_EQ(ran.Err, "sectorsmith-cli: " + c.Err + "\n");
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.img")), spoilt));
  }

  // A layout of one file says so, not "1 of the 1 file".
  SaveLayoutFile("one.dlf", "one.img", {{"b.bin", {0, 0, 1}, ""}});
  dir_.Write("one.img", Bytes(512, 'x'));
  const Ran one = Cli({"verify", "one.dlf"});
  EXPECT_EQ(one.Code, 1);
  EXPECT_EQ(one.Err, "sectorsmith-cli: \"" + Path("one.img") +
                         "\": the only file does not match: \"b.bin\"\n");

  const Ran missing = Cli({"verify", "disk.dlf", "-o", "none.img"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "sectorsmith-cli: Cannot read the image \"" + Path("none.img") +
                             "\": No such file or directory.\n");
}

// --------------------------------------------------------------------- map

// --------------------------------------------------------------------- map

TEST_F(CliLayoutTest, MapListsTheRunsInDiskOrderThenTheFreeSpace) {
  const std::string summary =
      "\n2870 sectors free.\nLargest free run: 2865 sectors from H0 C0 S7, rows 7 to 2871.\n";
  const Ran placed = Cli({"map", "disk.dlf"});
  EXPECT_EQ(placed.Code, 0);
  EXPECT_EQ(placed.Err, "");
  EXPECT_EQ(placed.Out, Lines({"H/C/S    FIRST  LAST   OFFSET  SECTORS  SIZE  NAME     PATH",
                               "0/0/1        1     2        0        2   700  a.bin    a.bin",
                               "0/0/5        5     5     2048        1   512  b.bin    b.bin",
                               "0/0/6        6     6     2560        1     1  one.bin  one.bin",
                               "1/79/10   2872  2877  1469952        6  3000  kernel   c.bin"}) +
                            summary);
  const Ran all = Cli({"map", "disk.dlf", "--free"});
  EXPECT_EQ(all.Code, 0);
  EXPECT_EQ(all.Out, Lines({"H/C/S    FIRST  LAST   OFFSET  SECTORS  SIZE  NAME     PATH",
                            "0/0/1        1     2        0        2   700  a.bin    a.bin",
                            "0/0/3        3     4     1024        2     -  (free)   -",
                            "0/0/5        5     5     2048        1   512  b.bin    b.bin",
                            "0/0/6        6     6     2560        1     1  one.bin  one.bin",
                            "0/0/7        7  2871     3072     2865     -  (free)   -",
                            "1/79/10   2872  2877  1469952        6  3000  kernel   c.bin",
                            "1/79/16   2878  2880  1473024        3     -  (free)   -"}) +
                         summary);

  // A record that could not be placed has a row too, after the runs, with
  // why; the column is there only when some record needs it.
  fs::remove(Path("b.bin"));
  const Ran refused = Cli({"map", "disk.dlf"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_EQ(
      refused.Out,
      Lines({"H/C/S    FIRST  LAST   OFFSET  SECTORS  SIZE  NAME     PATH     NOT PLACED",
             "0/0/1        1     2        0        2   700  a.bin    a.bin",
             "0/0/6        6     6     2560        1     1  one.bin  one.bin",
             "1/79/10   2872  2877  1469952        6  3000  kernel   c.bin",
             "0/0/5        -     -        -        -     -  b.bin    b.bin    No such file or "
             "directory"}) +
          "\n2871 sectors free.\nLargest free run: 2865 sectors from H0 C0 S7, rows 7 to "
          "2871.\n");
}

TEST_F(CliLayoutTest, MapAsJsonCarriesTheSameFacts) {
  using nlohmann::json;
  const json at7 = {{"head", 0}, {"cylinder", 0}, {"sector", 7}};
  const Ran ran = Cli({"map", "disk.dlf", "--free", "--json"});
  EXPECT_EQ(ran.Code, 0);
  EXPECT_EQ(ran.Err, "");
  const json map = json::parse(ran.Out);
  EXPECT_EQ(map["layout"], "disk.dlf");
  EXPECT_EQ(map["output"], "disk.img");
  ASSERT_EQ(map["runs"].size(), 7u);
  EXPECT_EQ(map["runs"][0], (json{{"free", false},
                                  {"start", {{"head", 0}, {"cylinder", 0}, {"sector", 1}}},
                                  {"first_row", 1},
                                  {"last_row", 2},
                                  {"offset", 0},
                                  {"sectors", 2},
                                  {"size", 700},
                                  {"name", "a.bin"},
                                  {"path", "a.bin"},
                                  {"record", 1}}));
  EXPECT_EQ(map["runs"][4], (json{{"free", true},
                                  {"start", at7},
                                  {"first_row", 7},
                                  {"last_row", 2871},
                                  {"offset", 3072},
                                  {"sectors", 2865}}));
  EXPECT_EQ(map["runs"][5]["name"], "kernel");
  EXPECT_EQ(map["runs"][5]["path"], "c.bin");
  EXPECT_EQ(map["runs"][5]["record"], 4);
  EXPECT_EQ(map["refused"], json::array());
  ASSERT_EQ(map["records"].size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(map["records"][k]["record"], k + 1);
    EXPECT_EQ(map["records"][k]["placed"], true);
  }
  EXPECT_EQ(map["records"][3], (json{{"record", 4},
                                     {"name", "kernel"},
                                     {"path", "c.bin"},
                                     {"start", {{"head", 1}, {"cylinder", 79}, {"sector", 10}}},
                                     {"placed", true},
                                     {"first_row", 2872},
                                     {"last_row", 2877},
                                     {"size", 3000}}));
  EXPECT_EQ(
      map["free"],
      (json{{"sectors", 2870},
            {"largest", {{"start", at7}, {"first_row", 7}, {"last_row", 2871}, {"sectors", 2865}}},
            {"text",
             "2870 sectors free.\nLargest free run: 2865 sectors from H0 C0 "
             "S7, rows 7 to 2871."}}));
  // Without --free, the placed runs alone.
  const json placed = json::parse(Cli({"map", "disk.dlf", "--json"}).Out);
  ASSERT_EQ(placed["runs"].size(), 4u);
  for (const json& run : placed["runs"]) EXPECT_EQ(run["free"], false);

  // A refused record is there too, and the exit code says so.
  fs::remove(Path("b.bin"));
  const Ran refused = Cli({"map", "disk.dlf", "--json"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_EQ(
      refused.Err,
      "sectorsmith-cli: \"disk.dlf\": record 3 \"b.bin\" (b.bin) at H0 C0 S5: No such file or "
      "directory\n");
  const json unplaced = json::parse(refused.Out);
  EXPECT_EQ(unplaced["refused"], (json{{{"record", 3},
                                        {"name", "b.bin"},
                                        {"path", "b.bin"},
                                        {"start", {{"head", 0}, {"cylinder", 0}, {"sector", 5}}},
                                        {"reason", "No such file or directory"}}}));
  // Among the others, in the layout's order.
  ASSERT_EQ(unplaced["records"].size(), 4u);
  EXPECT_EQ(unplaced["records"][1]["placed"], true);
  EXPECT_EQ(unplaced["records"][2], (json{{"record", 3},
                                          {"name", "b.bin"},
                                          {"path", "b.bin"},
                                          {"start", {{"head", 0}, {"cylinder", 0}, {"sector", 5}}},
                                          {"placed", false},
                                          {"reason", "No such file or directory"}}));
  EXPECT_EQ(unplaced["runs"].size(), 3u) << "no run is the unplaced record's";
}

TEST_F(CliLayoutTest, AResultThatCannotBePrintedIsAFailure) {
  RunOptions full;
  full.Stdout = "/dev/full";
  const Ran ran = Cli({"map", "disk.dlf"}, full);
  EXPECT_EQ(ran.Code, 1);
  EXPECT_EQ(ran.Err, "sectorsmith-cli: standard output: No space left on device\n");
}

// ------------------------------------------------- the disk's file system

const std::string kNoSignature =
    "A BIOS will not start from this disk: its first sector does not end with the boot signature "
    "55 AA.";
const std::string kReplaces =
    "The disk's file system will no longer be readable: this boot sector replaces its parameter "
    "block.";
const std::string kSerialAndLabel =
    "The disk will take this boot sector's serial number and label: its files stay readable, but "
    "a system that knows the disk by those may not recognise it.";

// disk.img, made by mkfs.fat and filled by mcopy and mmd with /KERNEL.SYS
// (3000 bytes), /BOOT and /BOOT/LOADER.BIN (700 bytes); boot.bin and the
// other inputs are made by each test.
class CliFatTest : public CliTest {
 protected:
  void SetUp() override {
    if (const std::string tool = MissingTool(); !tool.empty()) {
      GTEST_SKIP() << tool << " not found: scripts/install-deps installs dosfstools and mtools";
    }
    MakeFat(Path("disk.img"));
    kernel_ = Noise(1, 3000);
    loader_ = Noise(2, 700);
    WriteBytes(Path("host-kernel"), kernel_);
    WriteBytes(Path("host-loader"), loader_);
    CopyIn(Path("disk.img"), Path("host-kernel"), "/KERNEL.SYS");
    MakeFolderOn(Path("disk.img"), "/BOOT");
    CopyIn(Path("disk.img"), Path("host-loader"), "/BOOT/LOADER.BIN");
    fs::remove(Path("host-kernel"));
    fs::remove(Path("host-loader"));
    formatted_ = ReadBytes(Path("disk.img"));
    shape_ = ShapeOf(Path("disk.img"));
  }

  // A boot sector of `size` bytes of noise after a jump past the block, as
  // a loader begins: with the signature 55 AA at 510 when `signed`, and
  // with the formatted image's own bytes 11 to 61 when `sameBlock`.
  std::string Boot(const std::string& name, size_t size, bool withSignature, bool sameBlock) {
    std::vector<uint8_t> bytes = Noise(3, size);
    bytes[0] = 0xEB, bytes[1] = 0x3C, bytes[2] = 0x90;
    if (withSignature) {
      bytes[510] = 0x55;
      bytes[511] = 0xAA;
    }
    if (sameBlock) std::copy(formatted_.begin() + 11, formatted_.begin() + 62, bytes.begin() + 11);
    WriteBytes(Path(name), bytes);
    return Path(name);
  }

  // ""disk.dlf": record 1 "boot.bin" (boot.bin): warning: <text>", as said.
  static std::string Warning(int record, const std::string& name, const std::string& text,
                             const std::string& kind = "warning") {
    return "sectorsmith-cli: \"disk.dlf\": record " + std::to_string(record) + " \"" + name +
           "\" (" + name + "): " + kind + ": " + text;
  }

  // The rows of `path`'s clusters on the disk, as mshowfat tells them:
  // one range, for the files of these tests are not fragmented.
  RowRange RowsOf(const std::string& path) {
    const std::vector<int> chain = ChainOf(Path("disk.img"), path);
    return {shape_.ClusterRow(chain.front()),
            shape_.ClusterRow(chain.back()) + shape_.SectorsPerCluster - 1};
  }

  std::vector<uint8_t> kernel_, loader_, formatted_;
  PeerShape shape_;
};

TEST_F(CliFatTest, CheckAndCreateWarnOfWhatTheImageWouldLose) {
  const RowRange kernel = RowsOf("/KERNEL.SYS");
  const int fat1 = shape_.FatFirst(1), fat2 = shape_.FatFirst(2);
  // A run from the first sector of FAT 1 to the first of FAT 2, and one
  // over the kernel's last two sectors.
  Input("fats.bin", static_cast<size_t>(fat2 - fat1 + 1) * kBytesPerSector);
  Input("tail.bin", 2 * kBytesPerSector);
  const std::string overFats =
      Warning(2, "fats.bin", "Create will overwrite FAT 1 and FAT 2 of the disk's file system.");
  const std::string overKernel =
      Warning(2, "tail.bin",
              "Create will overwrite /KERNEL.SYS (rows " + std::to_string(kernel.Last - 1) +
                  " to " + std::to_string(kernel.Last) + ").");
  const struct {
    const char* Name;
    bool FileSystem;  // disk.img is the formatted image; else 6000 bytes of noise
    size_t BootSize;
    bool Signature, SameBlock;
    std::vector<Placement> More;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"a boot sector that keeps the disk as it is", true, 512, true, true, {}, {}},
      {"no signature, the block kept",
       true,
       512,
       false,
       true,
       {},
       {Warning(1, "boot.bin", kNoSignature)}},
      {"shorter than a sector", true, 300, false, true, {}, {Warning(1, "boot.bin", kNoSignature)}},
      {"a signature, another block",
       true,
       512,
       true,
       false,
       {},
       {Warning(1, "boot.bin", kReplaces)}},
      {"neither, in two sectors: the second over FAT 1",
       true,
       1024,
       false,
       false,
       {},
       {Warning(1, "boot.bin", kNoSignature), Warning(1, "boot.bin", kReplaces),
        Warning(1, "boot.bin", "Create will overwrite FAT 1 of the disk's file system.")}},
      {"no file system: only the signature counts",
       false,
       512,
       false,
       false,
       {},
       {Warning(1, "boot.bin", kNoSignature)}},
      {"a run over both FATs",
       true,
       512,
       true,
       true,
       {{"fats.bin", AddressOfRow(fat1), ""}},
       {overFats}},
      {"a run over a file",
       true,
       512,
       true,
       true,
       {{"tail.bin", AddressOfRow(kernel.Last - 1), ""}},
       {overKernel}},
      {"no file system: a run anywhere is fine",
       false,
       512,
       true,
       true,
       {{"tail.bin", AddressOfRow(kernel.Last - 1), ""}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> before = c.FileSystem ? formatted_ : Noise(4, 6000);
    WriteBytes(Path("disk.img"), before);
    Boot("boot.bin", c.BootSize, c.Signature, c.SameBlock);
    std::vector<Placement> placed{{"boot.bin", {0, 0, 1}, ""}};
    placed.insert(placed.end(), c.More.begin(), c.More.end());
    SaveLayoutFile("disk.dlf", "disk.img", placed);

    const Ran check = Cli({"check", "disk.dlf"});
    EXPECT_EQ(check.Code, 0);
    const std::string verdict = "create would write " +
                                CountText(static_cast<int64_t>(placed.size()), "file") + " to \"" +
                                Path("disk.img") + "\".\n";
    EXPECT_THAT(check.Out, ::testing::EndsWith("\n" + verdict));
    EXPECT_EQ(check.ErrLines(), c.Warnings);

    // With --strict the warnings refuse, and that is the one verdict.
    const Ran strict = Cli({"check", "disk.dlf", "--strict"});
    std::vector<std::string> strictLines = c.Warnings;
    std::string strictOut = check.Out;
    if (!c.Warnings.empty()) {
      strictLines.push_back(
          "sectorsmith-cli: \"disk.dlf\": create --strict would refuse this "
          "layout: " +
          CountText(static_cast<int64_t>(c.Warnings.size()), "warning"));
      strictOut.resize(strictOut.size() - verdict.size());
    }
    EXPECT_EQ(strict.Code, c.Warnings.empty() ? 0 : 1);
    EXPECT_EQ(strict.Out, strictOut);
    EXPECT_EQ(strict.ErrLines(), strictLines);

    // create --strict refuses before writing; create alone warns and writes.
    const Ran refused = Cli({"create", "disk.dlf", "--strict", "-q"});
    if (!c.Warnings.empty()) {
      std::vector<std::string> lines = c.Warnings;
      lines.push_back("sectorsmith-cli: \"disk.dlf\": no image was written: --strict makes " +
                      std::string(c.Warnings.size() == 1 ? "its warning" : "its warnings") +
                      " a failure");
      EXPECT_EQ(refused.Code, 1);
      EXPECT_EQ(refused.ErrLines(), lines);
      EXPECT_EQ(ReadBytes(Path("disk.img")), before);
    }
    WriteBytes(Path("disk.img"), before);
    const Ran created = Cli({"create", "disk.dlf", "-q"});
    EXPECT_EQ(created.Code, 0);
    EXPECT_EQ(created.ErrLines(), c.Warnings);
    WriteBytes(Path("window.img"), before);
    WindowCreate("disk.dlf", "window.img");
    EXPECT_EQ(ReadBytes(Path("disk.img")), ReadBytes(Path("window.img")));
  }
}

TEST_F(CliFatTest, KeepBpbInstallsABootLoaderThatLeavesTheDiskReadable) {
  const std::string boot = Boot("boot.bin", 512, true, false);
  const std::vector<uint8_t> code = ReadBytes(boot);
  SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});
  // Sector 1 as installed: the file's jump, then the image's OEM name and
  // blocks (bytes 3 to 61), then the file's code and signature.
  std::vector<uint8_t> installed = code;
  std::copy(formatted_.begin() + 3, formatted_.begin() + 62, installed.begin() + 3);

  {
    WriteBytes(Path("disk.img"), formatted_);
    // A fresh image would keep the block and lose the file system it
    // describes: the pair is refused, and the disk stays as it was.
    const Ran fresh = Cli({"create", "disk.dlf", "--keep-bpb", "--fresh", "-q"});
    EXPECT_EQ(fresh.Code, 1);
    EXPECT_THAT(fresh.Err, HasSubstr("a fresh image keeps nothing of the disk, so its parameter "
                                     "block cannot be kept: the disk's files would be gone."));
    EXPECT_EQ(ReadBytes(Path("disk.img")), formatted_);

    const Ran kept = Cli({"create", "disk.dlf", "--keep-bpb", "--full-disk", "-q"});
    EXPECT_EQ(kept.Code, 0);
    EXPECT_EQ(kept.Err, "");
    const std::vector<uint8_t> image = ReadBytes(Path("disk.img"));
    ASSERT_EQ(image.size(), size_t(kDiskBytes));
    EXPECT_TRUE(std::equal(installed.begin(), installed.end(), image.begin()));
    EXPECT_TRUE(std::equal(image.begin() + kBytesPerSector, image.end(),
                           formatted_.begin() + kBytesPerSector));
    const ToolRun fsck = RunTool("fsck.fat", {"-n", Path("disk.img")});
    EXPECT_EQ(fsck.Status, 0) << fsck.Output;
    const std::string kernel = MustRun("mtype", {"-i", Path("disk.img"), "::/KERNEL.SYS"});
    EXPECT_EQ(kernel, std::string(kernel_.begin(), kernel_.end()));
    const std::string loader = MustRun("mtype", {"-i", Path("disk.img"), "::/BOOT/LOADER.BIN"});
    EXPECT_EQ(loader, std::string(loader_.begin(), loader_.end()));
  }

  // Without --keep-bpb the file's own block goes in, as warned: the disk
  // no longer passes fsck.
  WriteBytes(Path("disk.img"), formatted_);
  const Ran replaced = Cli({"create", "disk.dlf", "-q"});
  EXPECT_EQ(replaced.Code, 0);
  EXPECT_THAT(replaced.ErrLines(), ElementsAre(Warning(1, "boot.bin", kReplaces)));
  EXPECT_TRUE(std::equal(code.begin(), code.end(), ReadBytes(Path("disk.img")).begin()));
  EXPECT_NE(RunTool("fsck.fat", {"-n", Path("disk.img")}).Status, 0);

  // check --keep-bpb judges the sector create --keep-bpb writes.
  WriteBytes(Path("disk.img"), formatted_);
  const Ran check = Cli({"check", "disk.dlf", "--keep-bpb", "--strict"});
  EXPECT_EQ(check.Code, 0);
  EXPECT_EQ(check.Err, "");

  // With no block to keep, the file is written as it is, and that is said.
  const struct {
    const char* Name;
    std::function<void()> Image;
    std::string Why;
  } none[] = {
      {"no file system", [&] { WriteBytes(Path("disk.img"), Noise(4, 6000)); },
       " holds no FAT12 parameter block that describes this disk"},
      {"no image", [&] { fs::remove(Path("disk.img")); }, " does not exist yet"},
  };
  for (const auto& c : none) {
    SCOPED_TRACE(c.Name);
    c.Image();
    const Ran ran = Cli({"create", "disk.dlf", "--keep-bpb", "-q"});
    EXPECT_EQ(ran.Code, 0);
    EXPECT_THAT(ran.ErrLines(),
                ElementsAre(Warning(1, "boot.bin",
                                    "--keep-bpb: \"" + Path("disk.img") + "\"" + c.Why +
                                        ", so there is none to keep; sector 1 is "
                                        "written as the file has it")));
    EXPECT_TRUE(std::equal(code.begin(), code.end(), ReadBytes(Path("disk.img")).begin()));
  }
}

// A boot loader taken from another mkfs.fat floppy keeps every field that
// places something; only its serial number and label are its own, which is
// noted, not warned of: the disk stays readable after create.
TEST_F(CliFatTest, AnotherFloppysBootSectorIsNotedAndLeavesTheDiskReadable) {
  const struct {
    const char* Name;
    std::vector<std::string> Options;  // for the other floppy's mkfs.fat
    // fsck.fat holds a label in the boot sector against the root folder's
    // label entry, and reports one that differs, though it reads the files.
    bool FsckContent;
  } cases[] = {
      {"another serial number", {"-i", "12345678"}, true},
      {"another serial number and label", {"-i", "12345678", "-n", "OTHER"}, false},
  };
  const std::string note = Warning(1, "boot.bin", kSerialAndLabel, "note");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Path("disk.img"), formatted_);
    fs::remove(Path("other.img"));
    MakeFat(Path("other.img"), c.Options);
    const std::vector<uint8_t> other = ReadBytes(Path("other.img"));
    WriteBytes(Path("boot.bin"), {other.begin(), other.begin() + kBytesPerSector});
    SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});

    for (const char* strict : {"", "--strict"}) {
      SCOPED_TRACE(strict);
      std::vector<std::string> args{"check", "disk.dlf"};
      if (*strict) args.push_back(strict);
      const Ran check = Cli(args);
      EXPECT_EQ(check.Code, 0);
      EXPECT_THAT(check.ErrLines(), ElementsAre(note));
    }
    const Ran created = Cli({"create", "disk.dlf", "--strict", "-q"});
    EXPECT_EQ(created.Code, 0);
    EXPECT_THAT(created.ErrLines(), ElementsAre(note));

    const ToolRun mdir = RunTool("mdir", {"-i", Path("disk.img"), "::/"});
    EXPECT_EQ(mdir.Status, 0) << mdir.Output;
    EXPECT_THAT(mdir.Output, HasSubstr("Volume Serial Number is 1234-5678"));
    EXPECT_THAT(mdir.Output, HasSubstr("KERNEL   SYS"));
    EXPECT_EQ(MustRun("mtype", {"-i", Path("disk.img"), "::/KERNEL.SYS"}),
              std::string(kernel_.begin(), kernel_.end()));
    EXPECT_EQ(MustRun("mtype", {"-i", Path("disk.img"), "::/BOOT/LOADER.BIN"}),
              std::string(loader_.begin(), loader_.end()));
    if (c.FsckContent) {
      const ToolRun fsck = RunTool("fsck.fat", {"-n", Path("disk.img")});
      EXPECT_EQ(fsck.Status, 0) << fsck.Output;
    }
  }
}

// --fresh, --full-disk and --keep-bpb are judged as the write they make:
// a fresh image over what the image holds empties it, a block kept over a
// boot sector whose code starts at byte 0 overwrites that code. Warnings,
// as the others: check exits 0 and create writes, --strict refuses both.
TEST_F(CliFatTest, TheChoicesAreWarnedOfAsTheWriteTheyMake) {
  const std::string emptied =
      "sectorsmith-cli: \"disk.dlf\": warning: Create will empty the disk: a fresh image keeps "
      "nothing of the old one, so ";
  const std::string keptOverCode =
      "The disk will not start: this boot sector does not begin with a jump over bytes 3 to 61, so "
      "the parameter block kept there overwrites its code.";
  std::vector<uint8_t> noisy(6000, 0);
  noisy[5000] = 1;  // row 10
  const struct {
    const char* Name;
    std::vector<uint8_t> Image;  // empty: the formatted floppy
    bool Jump;                   // boot.bin begins with one past the block
    std::vector<std::string> Flags;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"fresh over the floppy",
       {},
       true,
       {"--fresh"},
       {emptied + "its file system and the 2 files and 1 folder on it will be gone."}},
      {"fresh and full over the floppy",
       {},
       true,
       {"--fresh", "--full-disk"},
       {emptied + "its file system and the 2 files and 1 folder on it will be gone."}},
      {"fresh over bytes where no file is",
       noisy,
       true,
       {"--fresh"},
       {emptied + "what the image holds where no file is written (from row 10) will be gone."}},
      {"fresh over zeros", std::vector<uint8_t>(6000, 0), true, {"--fresh"}, {}},
      {"full disk over the floppy file: patched", {}, true, {"--full-disk"}, {}},
      {"the block kept under a jump", {}, true, {"--keep-bpb"}, {}},
      {"the block kept over code from byte 0",
       {},
       false,
       {"--keep-bpb"},
       {Warning(1, "boot.bin", keptOverCode)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> before = c.Image.empty() ? formatted_ : c.Image;
    WriteBytes(Path("disk.img"), before);
    // The floppy's own block, so that only the choices are judged.
    Boot("boot.bin", 512, true, true);
    std::vector<uint8_t> boot = ReadBytes(Path("boot.bin"));
    if (!c.Jump) boot[0] = 0xFA, boot[1] = 0xFC, boot[2] = 0x31;  // cli; cld; xor ...
    WriteBytes(Path("boot.bin"), boot);
    SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});

    std::vector<std::string> args{"check", "disk.dlf"};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    const Ran check = Cli(args);
    EXPECT_EQ(check.Code, 0);
    EXPECT_EQ(check.ErrLines(), c.Warnings);
    args.push_back("--strict");
    EXPECT_EQ(Cli(args).Code, c.Warnings.empty() ? 0 : 1);

    args[0] = "create";
    const Ran strict = Cli(args);
    EXPECT_EQ(strict.Code, c.Warnings.empty() ? 0 : 1);
    if (!c.Warnings.empty()) {
      EXPECT_EQ(ReadBytes(Path("disk.img")), before);
    }
    WriteBytes(Path("disk.img"), before);
    args.pop_back();
    args.push_back("-q");
    const Ran created = Cli(args);
    EXPECT_EQ(created.Code, 0);
    EXPECT_EQ(created.ErrLines(), c.Warnings);
    // What the warning said is what was written.
    const std::vector<uint8_t> image = ReadBytes(Path("disk.img"));
    const bool fresh = std::ranges::find(c.Flags, "--fresh") != c.Flags.end();
    const bool kept = std::ranges::find(c.Flags, "--keep-bpb") != c.Flags.end();
    for (size_t at = 0; at < kBytesPerSector; ++at) {
      const bool own = kept && at >= 3 && at < 62;
      ASSERT_EQ(image[at], own ? before[at] : boot[at]) << "byte " << at;
    }
    if (fresh) {
      EXPECT_TRUE(std::all_of(image.begin() + kBytesPerSector, image.end(),
                              [](uint8_t byte) { return byte == 0; }));
    } else {
      EXPECT_TRUE(std::equal(image.begin() + kBytesPerSector, image.end(),
                             before.begin() + kBytesPerSector));
    }
  }
}

// A boot file shorter than a sector, installed with --keep-bpb: the sector
// written is whole, the rest of it the image's own, signature included.
TEST_F(CliFatTest, KeepBpbWithAShortBootFileWritesAWholeSector) {
  std::vector<uint8_t> code = Noise(5, 40);
  code[0] = 0xEB, code[1] = 0x3C, code[2] = 0x90;  // to its code past the block
  WriteBytes(Path("boot.bin"), code);
  SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});
  std::vector<uint8_t> sector(formatted_.begin(), formatted_.begin() + kBytesPerSector);
  std::copy(code.begin(), code.begin() + 3, sector.begin());

  const Ran check = Cli({"check", "disk.dlf", "--keep-bpb", "--strict"});
  EXPECT_EQ(check.Code, 0);
  EXPECT_EQ(check.Err, "");

  const Ran patched = Cli({"create", "disk.dlf", "--keep-bpb", "-q"});
  EXPECT_EQ(patched.Code, 0);
  EXPECT_EQ(patched.Err, "");
  std::vector<uint8_t> image = ReadBytes(Path("disk.img"));
  ASSERT_EQ(image.size(), size_t(kDiskBytes));
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), image.begin()));
  EXPECT_TRUE(std::equal(image.begin() + kBytesPerSector, image.end(),
                         formatted_.begin() + kBytesPerSector));
  const ToolRun fsck = RunTool("fsck.fat", {"-n", Path("disk.img")});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;

  // The whole sector is also what a fresh full disk would start from, but
  // a fresh image has no file system left for the block: that pair is
  // refused, and check says so before.
  WriteBytes(Path("disk.img"), formatted_);
  EXPECT_EQ(Cli({"check", "disk.dlf", "--keep-bpb", "--fresh"}).Code, 1);
  EXPECT_EQ(Cli({"create", "disk.dlf", "--keep-bpb", "--fresh", "-q"}).Code, 1);
  EXPECT_EQ(ReadBytes(Path("disk.img")), formatted_);
}

// verify --keep-bpb holds sector 1 against what create --keep-bpb writes:
// the image's own bytes 3 to 61 are no difference.
TEST_F(CliFatTest, VerifyKeepBpbComparesTheSectorCreateKeepBpbWrote) {
  const std::string boot = Boot("boot.bin", 700, true, false);
  Input("kernel.bin", 1000);
  SaveLayoutFile("disk.dlf", "disk.img",
                 {{"boot.bin", {0, 0, 1}, ""}, {"kernel.bin", AddressOfRow(200), ""}});
  ASSERT_EQ(Cli({"create", "disk.dlf", "--keep-bpb", "-q"}).Code, 0);
  const std::string matches = Lines({"record 1 \"boot.bin\" (boot.bin): matches",
                                     "record 2 \"kernel.bin\" (kernel.bin): matches"});

  const Ran kept = Cli({"verify", "disk.dlf", "--keep-bpb"});
  EXPECT_EQ(kept.Code, 0);
  EXPECT_EQ(kept.Out, matches);
  EXPECT_EQ(kept.Err, "");
  const Ran plain = Cli({"verify", "disk.dlf"});
  EXPECT_EQ(plain.Code, 1);
  EXPECT_THAT(plain.Out, HasSubstr("record 1 \"boot.bin\" (boot.bin): differs at byte 3 (H0 C0 S1, "
                                   "row 1), byte 3 of the file\n"));

  // A byte of the loader's own that the image lost is still found.
  std::vector<uint8_t> image = ReadBytes(Path("disk.img"));
  image[62] ^= 1;
  WriteBytes(Path("disk.img"), image);
  const Ran spoilt = Cli({"verify", "disk.dlf", "--keep-bpb"});
  EXPECT_EQ(spoilt.Code, 1);
  EXPECT_EQ(spoilt.Out, Lines({"record 1 \"boot.bin\" (boot.bin): differs at byte 62 (H0 C0 S1, "
                               "row 1), byte 62 of the file",
                               "record 2 \"kernel.bin\" (kernel.bin): matches"}));
}

TEST_F(CliFatTest, MapListsTheFileSystemBesideTheRuns) {
  Boot("boot.bin", 512, true, true);
  // A display name holding a newline stays on its line in the text form.
  SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, "boot\nsector"}});
  const RowRange kernel = RowsOf("/KERNEL.SYS"), loader = RowsOf("/BOOT/LOADER.BIN");
  const RowRange folder = RowsOf("/BOOT");
  const int clusters = shape_.Clusters();
  const std::vector<int> kernelChain = ChainOf(Path("disk.img"), "/KERNEL.SYS");
  const int lastUsed = std::max({kernel.Last, loader.Last, folder.Last});
  const int firstFree = (lastUsed - shape_.DataFirst() + 1) / shape_.SectorsPerCluster + 2;
  const int64_t freeBytes = BytesFree(Path("disk.img"));
  const int freeClusters = static_cast<int>(freeBytes / (shape_.SectorsPerCluster * 512));
  const std::string freeText = "Free in the disk's file system: " + ByteCountText(freeBytes, ",") +
                               " in " + std::to_string(freeClusters) + " clusters.";

  using nlohmann::json;
  const Ran ran = Cli({"map", "disk.dlf", "--json"});
  EXPECT_EQ(ran.Code, 0);
  EXPECT_EQ(ran.Err, "");
  const json map = json::parse(ran.Out);
  EXPECT_EQ(map["runs"][0]["name"], "boot\nsector");
  const json& disk = map["file_system"];
  EXPECT_EQ(disk["image"], Path("disk.img"));
  EXPECT_EQ(disk["free"],
            (json{{"clusters", freeClusters}, {"bytes", freeBytes}, {"text", freeText}}));
  const json& regions = disk["regions"];
  ASSERT_GE(regions.size(), 5u);
  EXPECT_EQ(regions[0], (json{{"use", "boot_sector"},
                              {"first_row", 1},
                              {"last_row", 1},
                              {"sectors", 1},
                              {"text", "Boot sector of the disk's file system"}}));
  EXPECT_EQ(regions[1], (json{{"use", "fat"},
                              {"first_row", shape_.FatFirst(1)},
                              {"last_row", shape_.FatFirst(2) - 1},
                              {"sectors", shape_.SectorsPerFat},
                              {"copy", 1},
                              {"differs_from_fat_1", false},
                              {"text", "FAT 1 of the disk's file system"}}));
  EXPECT_EQ(regions[3]["use"], "root_folder");
  EXPECT_EQ(regions[3]["first_row"], shape_.RootFirst());
  EXPECT_EQ(regions[3]["last_row"], shape_.DataFirst() - 1);
  const auto find = [&](const std::string& use, int firstRow) -> json {
    for (const json& region : regions) {
      if (region["use"] == use && region["first_row"] == firstRow) return region;
    }
    return nullptr;
  };
  EXPECT_EQ(find("file", kernel.First),
            (json{{"use", "file"},
                  {"first_row", kernel.First},
                  {"last_row", kernel.Last},
                  {"sectors", kernel.Count()},
                  {"path", "/KERNEL.SYS"},
                  {"long_path", nullptr},
                  {"size", 3000},
                  {"first_cluster_of_item", 1},
                  {"last_cluster_of_item", kernelChain.size()},
                  {"clusters_of_item", kernelChain.size()},
                  {"shared_with", nullptr},
                  {"text", "/KERNEL.SYS, clusters 1 to " + std::to_string(kernelChain.size()) +
                               " of " + std::to_string(kernelChain.size())}}));
  EXPECT_EQ(find("folder", folder.First)["path"], "/BOOT");
  EXPECT_EQ(find("file", loader.First)["path"], "/BOOT/LOADER.BIN");
  EXPECT_EQ(
      regions.back(),
      (json{{"use", "free"},
            {"first_row", lastUsed + 1},
            {"last_row", shape_.ClusterRow(clusters + 1) + shape_.SectorsPerCluster - 1},
            {"sectors", shape_.ClusterRow(clusters + 1) + shape_.SectorsPerCluster - 1 - lastUsed},
            {"first_cluster", firstFree},
            {"last_cluster", clusters + 1},
            {"text", "Free clusters " + std::to_string(firstFree) + " to " +
                         std::to_string(clusters + 1) + " of the disk's file system"}}));

  // The text form: the same regions, one line each, and the free text.
  const Ran text = Cli({"map", "disk.dlf"});
  EXPECT_EQ(text.Code, 0);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    std::istringstream in(text.Out);
    for (std::string line; std::getline(in, line);) split.push_back(line);
    return split;
  }();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "0/0/1      1     1       0        1   512  boot\\nsector  boot.bin");
  const auto at =
      std::find(lines.begin(), lines.end(), "The file system of \"" + Path("disk.img") + "\":");
  ASSERT_NE(at, lines.end());
  ASSERT_EQ(static_cast<size_t>(lines.end() - at), regions.size() + 3);
  EXPECT_THAT(at[1], ::testing::MatchesRegex("FIRST +LAST +SECTORS +HOLDS"));
  for (size_t i = 0; i < regions.size(); ++i) {
    std::istringstream row(at[2 + static_cast<ptrdiff_t>(i)]);
    int first = 0, last = 0, sectors = 0;
    row >> first >> last >> sectors;
    std::string rest;
    std::getline(row >> std::ws, rest);
    EXPECT_EQ(first, regions[i]["first_row"]);
    EXPECT_EQ(last, regions[i]["last_row"]);
    EXPECT_EQ(sectors, regions[i]["sectors"]);
    EXPECT_EQ(rest, regions[i]["text"]);
  }
  EXPECT_EQ(lines.back(), freeText);

  // No file system, no section: null in JSON.
  WriteBytes(Path("disk.img"), Noise(4, 6000));
  EXPECT_EQ(json::parse(Cli({"map", "disk.dlf", "--json"}).Out)["file_system"], nullptr);
  EXPECT_THAT(Cli({"map", "disk.dlf"}).Out, ::testing::Not(HasSubstr("The file system of")));
  // -o names another image to read.
  WriteBytes(Path("other.img"), formatted_);
  EXPECT_EQ(json::parse(
                Cli({"map", "disk.dlf", "--json", "-o", "other.img"}).Out)["file_system"]["image"],
            Path("other.img"));
}

// A floppy damaged by hand as fsck.fat finds it damaged: map and info tell
// what it tells, in its terms, on the rows concerned and as problems.
TEST_F(CliFatTest, MapAndInfoTellTheDamageFsckFinds) {
  using nlohmann::json;
  const std::vector<int> kernel = ChainOf(Path("disk.img"), "/KERNEL.SYS");
  const std::vector<int> loader = ChainOf(Path("disk.img"), "/BOOT/LOADER.BIN");
  ASSERT_EQ(loader.size(), 2u);
  ASSERT_GE(kernel.size(), 3u);
  const int into = kernel[kernel.size() - 2];  // /KERNEL.SYS's last two clusters
  // /BOOT/LOADER.BIN's entry, in /BOOT's cluster.
  const size_t folderAt = static_cast<size_t>(
      OffsetOfRow(shape_.ClusterRow(ChainOf(Path("disk.img"), "/BOOT").front())));
  const std::string name = "LOADER  BIN";
  const auto entry = std::search(formatted_.begin() + static_cast<ptrdiff_t>(folderAt),
                                 formatted_.end(), name.begin(), name.end());
  ASSERT_NE(entry, formatted_.end());
  const size_t loaderEntry = static_cast<size_t>(entry - formatted_.begin());

  const struct {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    std::string Kind, Note, FsckSays;
    std::string RegionText;  // a region of the map that shows it
  } cases[] = {
      {"two files share clusters",
       [&](std::vector<uint8_t>& image) {
         SetFatEntries(image, shape_, loader[0], static_cast<uint16_t>(into));
         // A size that needs the chain it now has, so that the chain is no
         // longer than its file and fsck.fat tells the sharing.
         image[loaderEntry + 28] = 0x00, image[loaderEntry + 29] = 0x06;  // 1536 bytes
       },
       "cross_linked",
       "/KERNEL.SYS and /BOOT/LOADER.BIN share clusters: the chain of /BOOT/LOADER.BIN runs into "
       "cluster " +
           std::to_string(into) +
           ", which /KERNEL.SYS holds, after 1 cluster; its own "
           "ends there.",
       "/KERNEL.SYS  and\n/BOOT/LOADER.BIN\n  share clusters.",
       "/KERNEL.SYS, clusters " + std::to_string(kernel.size() - 1) + " to " +
           std::to_string(kernel.size()) + " of " + std::to_string(kernel.size()) +
           ", shared with /BOOT/LOADER.BIN (the two share clusters)"},
      {"the FATs differ",
       [&](std::vector<uint8_t>& image) { SetFatEntry(image, shape_, 2, loader[1], 0); },
       "fats_differ",
       "The FATs differ: FAT 2 differs from FAT 1 in 1 entry, that of cluster " +
           std::to_string(loader[1]) + "; the clusters are read from FAT 1.",
       "FATs differ",
       "FAT 2 of the disk's file system, which differs from FAT 1 (the FATs differ)"},
  };
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> damaged = formatted_;
    c.Damage(damaged);
    WriteBytes(Path("disk.img"), damaged);
    const ToolRun fsck = RunTool("fsck.fat", {"-n", Path("disk.img")});
    EXPECT_NE(fsck.Status, 0);
    EXPECT_THAT(fsck.Output, HasSubstr(c.FsckSays));
    const json damage = json::array({{{"kind", c.Kind}, {"text", c.Note}}});

    const Ran info = Cli({"info", "disk.img"});
    EXPECT_EQ(info.Code, 0) << info.Err;
    EXPECT_THAT(info.Out, HasSubstr("\nProblems:\n  " + c.Note + "\n"));
    EXPECT_THAT(info.Out, ::testing::Not(HasSubstr("No problems.")));
    const json infoJson = json::parse(Cli({"info", "disk.img", "--json"}).Out);
    EXPECT_EQ(infoJson["problems"], json::array({c.Note}));
    EXPECT_EQ(infoJson["damage"], damage);

    const Ran map = Cli({"map", "disk.dlf"});
    EXPECT_EQ(map.Code, 0) << map.Err;
    EXPECT_THAT(map.Out, ::testing::EndsWith("\nDamage:\n  " + c.Note + "\n"));
    EXPECT_THAT(map.Out, HasSubstr("  " + c.RegionText + "\n"));
    const json mapJson = json::parse(Cli({"map", "disk.dlf", "--json"}).Out)["file_system"];
    EXPECT_EQ(mapJson["damage"], damage);
    EXPECT_EQ(mapJson["damage_left_out"], 0);
    std::vector<json> shown;
    for (const json& region : mapJson["regions"]) {
      if (region["text"] == c.RegionText) shown.push_back(region);
    }
    ASSERT_EQ(shown.size(), 1u);
    if (c.Kind == "cross_linked") {
      EXPECT_EQ(shown[0]["shared_with"],
                (json{{"path", "/BOOT/LOADER.BIN"}, {"long_path", nullptr}}));
    } else {
      EXPECT_EQ(shown[0]["differs_from_fat_1"], true);
    }
  }
  // A sound disk: no problems, no damage.
  WriteBytes(Path("disk.img"), formatted_);
  EXPECT_THAT(Cli({"info", "disk.img"}).Out, HasSubstr("\nNo problems.\n"));
  EXPECT_THAT(Cli({"map", "disk.dlf"}).Out, ::testing::Not(HasSubstr("Damage:")));
  EXPECT_EQ(json::parse(Cli({"map", "disk.dlf", "--json"}).Out)["file_system"]["damage"],
            json::array());
}

// Long names: map and info name the file by its long name, the 8.3 name
// beside.
TEST_F(CliFatTest, MapAndInfoNameFilesByTheirLongNames) {
  WriteBytes(Path("host-long"), Noise(5, 1500));
  CopyIn(Path("disk.img"), Path("host-long"), "/a long name.txt");
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  const RowRange rows = RowsOf("/a long name.txt");
  const int clusters = static_cast<int>(ChainOf(Path("disk.img"), "/a long name.txt").size());
  const std::string named = "/a long name.txt (/ALONGN~1.TXT)";

  const Ran map = Cli({"map", "disk.dlf"});
  EXPECT_EQ(map.Code, 0);
  EXPECT_THAT(map.Out, HasSubstr(named + ", clusters 1 to " + std::to_string(clusters) + " of " +
                                 std::to_string(clusters) + "\n"));
  using nlohmann::json;
  const json regions =
      json::parse(Cli({"map", "disk.dlf", "--json"}).Out)["file_system"]["regions"];
  const auto region = std::find_if(regions.begin(), regions.end(),
                                   [&](const json& r) { return r["first_row"] == rows.First; });
  ASSERT_NE(region, regions.end());
  EXPECT_EQ((*region)["path"], "/ALONGN~1.TXT");
  EXPECT_EQ((*region)["long_path"], "/a long name.txt");

  const Ran info = Cli({"info", "disk.img"});
  EXPECT_EQ(info.Code, 0);
  EXPECT_THAT(info.Out, HasSubstr("\n1500  " + named + "\n"));
  EXPECT_THAT(info.Out, HasSubstr("\n   -  Folder /BOOT\n"));
  const json files = json::parse(Cli({"info", "disk.img", "--json"}).Out)["files"];
  EXPECT_EQ(files, (json{{{"path", "/KERNEL.SYS"},
                          {"long_path", nullptr},
                          {"name", "/KERNEL.SYS"},
                          {"folder", false},
                          {"size", 3000}},
                         {{"path", "/BOOT"},
                          {"long_path", nullptr},
                          {"name", "/BOOT"},
                          {"folder", true},
                          {"size", 0}},
                         {{"path", "/ALONGN~1.TXT"},
                          {"long_path", "/a long name.txt"},
                          {"name", named},
                          {"folder", false},
                          {"size", 1500}},
                         {{"path", "/BOOT/LOADER.BIN"},
                          {"long_path", nullptr},
                          {"name", "/BOOT/LOADER.BIN"},
                          {"folder", false},
                          {"size", 700}}}));
}

// `text` as a regular expression that matches it alone.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view("()[]{}+*?.|^$\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// info of an image prints what the core decodes of its sector 1: every
// field, the areas, the problems; the text and JSON forms alike.
// info names the format of each floppy, its block decoded against it with
// no problem, its areas where the format's sectors put them and its files
// listed; a block of 1024-byte sectors counts in sectors of that size.
TEST_F(CliFatTest, InfoNamesEachFloppysFormat) {
  using nlohmann::json;
  struct FormatCase {
    std::string Name;
    std::function<void(const std::string&)> Make;
    std::string Line;
    int BytesPerSector = 512;
  };
  std::vector<FormatCase> cases;
  for (const FloppyTool& floppy : FloppyFormats()) {
    const NamedFormat* named = nullptr;
    for (const NamedFormat& f : DiskFormats()) {
      if (f.Name == floppy.Name) named = &f;
    }
    ASSERT_NE(named, nullptr) << floppy.Name;
    const DiskFormat& f = named->Format;
    cases.push_back({floppy.Name, [&floppy](const std::string& image) { MakeFloppy(image, floppy); },
                     "Format: " + std::string(floppy.Name) + ": " + std::to_string(f.Cylinders) +
                         " cylinders, " + std::to_string(f.Heads) +
                         (f.Heads == 1 ? " head, " : " heads, ") +
                         std::to_string(f.SectorsPerTrack) + " sectors a track of 512 bytes (" +
                         GroupedDigits(f.Bytes(), ",") + " bytes)."});
  }
  cases.push_back({"1024-byte sectors",
                   [](const std::string& image) {
                     MustRun("mkfs.fat", {"-C", "-F", "12", "-S", "1024", image, "1440"});
                   },
                   "Format: 40/2/18/1024: 40 cylinders, 2 heads, 18 sectors a track of 1024 bytes "
                   "(1,474,560 bytes).",
                   1024});
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = Path("format.img");
    fs::remove(image);
    c.Make(image);
    WriteBytes(Path("kernel.sys"), kernel_);
    CopyIn(image, Path("kernel.sys"), "/KERNEL.SYS");
    const PeerShape peer = ShapeOf(image);
    ASSERT_EQ(peer.BytesPerSector, c.BytesPerSector);

    const Ran text = Cli({"info", "format.img"});
    EXPECT_EQ(text.Code, 0);
    EXPECT_THAT(text.Out, StartsWith("Sector 1 of \"format.img\":\n" + c.Line + "\n"));
    EXPECT_THAT(text.Out, HasSubstr("\nNo problems.\n"));
    EXPECT_THAT(text.Out, HasSubstr("\n" + std::to_string(kernel_.size()) + "  /KERNEL.SYS\n"));

    const json document = json::parse(Cli({"info", "format.img", "--json"}).Out);
    EXPECT_EQ(document["format"]["line"], c.Line);
    EXPECT_EQ(document["format"]["bytes_per_sector"], c.BytesPerSector);
    EXPECT_EQ(document["file_system_known"], true);
    EXPECT_EQ(document["problems"], json::array());
    const json root = json{{"name", "Root folder"},
                           {"first_row", peer.RootFirst()},
                           {"last_row", peer.DataFirst() - 1},
                           {"sectors", peer.RootSectors()}};
    ASSERT_EQ(document["areas"].size(), 2u + peer.Fats);
    EXPECT_EQ(document["areas"][peer.Fats], root);
    EXPECT_EQ(document["areas"].back()["last_row"],
              peer.DataFirst() + peer.Clusters() * peer.SectorsPerCluster - 1);
  }
}

TEST_F(CliFatTest, InfoDecodesAnImagesFirstSector) {
  using nlohmann::json;
  const auto expected = [](const std::vector<uint8_t>& bytes) {
    const BootSectorReport report = DescribeBootSector(bytes);
    json fields = json::array(), areas = json::array();
    for (const BootField& f : report.Fields) {
      fields.push_back({{"name", f.Name},
                        {"offset", f.Offset},
                        {"size", f.Size},
                        {"value", f.Value},
                        {"meaning", f.Meaning}});
    }
    for (const BootArea& a : report.Areas) {
      areas.push_back({{"name", a.Name},
                       {"first_row", a.Rows.First},
                       {"last_row", a.Rows.Last},
                       {"sectors", a.Rows.Count()}});
    }
    return std::tuple{fields, areas, json(report.Problems)};
  };
  std::vector<uint8_t> unsigned_ = formatted_;
  unsigned_[510] = 0;
  std::vector<uint8_t> other = formatted_;
  other[24] = 9;  // sectors a track
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Known;
  } cases[] = {
      {"the floppy", formatted_, true},
      {"no 55 AA", unsigned_, true},
      {"another disk's geometry", other, false},
      {"an empty file", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Path("case.img"), c.Bytes);
    const Ran ran = Cli({"info", "case.img", "--json"});
    EXPECT_EQ(ran.Code, 0);
    EXPECT_EQ(ran.Err, "");
    const json document = json::parse(ran.Out);
    const auto [fields, areas, problems] = expected(c.Bytes);
    EXPECT_EQ(document["kind"], "image");
    EXPECT_EQ(document["image"], Path("case.img"));
    EXPECT_EQ(document["fields"], fields);
    EXPECT_EQ(document["areas"], areas);
    EXPECT_EQ(document["file_system_known"], c.Known);
    EXPECT_EQ(document["files"].is_null(), !c.Known);
    // An image shorter than a sector says so after the sector's problems.
    json told = problems;
    if (c.Bytes.size() < 512) {
      told.push_back("The image ends after " + std::to_string(c.Bytes.size()) +
                     " bytes; the rest of sector 1 reads as zeros.");
    }
    EXPECT_EQ(document["problems"], told);

    // The text form has a line for each field and area, and each problem.
    const Ran text = Cli({"info", "case.img"});
    EXPECT_EQ(text.Code, 0);
    EXPECT_THAT(text.Out, StartsWith("Sector 1 of \"case.img\":\nFormat: "));
    EXPECT_THAT(text.Out, HasSubstr(".\nOFFSET  SIZE  FIELD"));
    for (const json& field : fields) {
      EXPECT_THAT(text.Out,
                  ::testing::ContainsRegex(" " + std::to_string(field["offset"].get<int>()) + " +" +
                                           std::to_string(field["size"].get<int>()) + "  " +
                                           Escaped(field["name"].get<std::string>()) + " +"));
    }
    for (const json& area : areas) {
      EXPECT_THAT(text.Out, ::testing::ContainsRegex(
                                " " + std::to_string(area["first_row"].get<int>()) + " +" +
                                std::to_string(area["last_row"].get<int>()) + " +[0-9]+  " +
                                Escaped(area["name"].get<std::string>()) + "\n"));
    }
    if (told.empty()) {
      EXPECT_THAT(text.Out, HasSubstr("\nNo problems.\n"));
    }
    for (const json& problem : told) {
      EXPECT_THAT(text.Out, HasSubstr("\n  " + problem.get<std::string>() + "\n"));
    }
  }
  // The first field lines as they read.
  WriteBytes(Path("case.img"), formatted_);
  EXPECT_THAT(Cli({"info", "case.img"}).Out,
              HasSubstr("     0     3  Jump                      EB 3C 90       Short jump to byte "
                        "62\n     3     8  OEM name                  \"mkfs.fat\"     The system "
                        "that formatted the disk; read by none\n    11     2  Bytes per sector     "
                        "     512\n"));
}

// For a layout, info decodes the sector create would write: it is the one
// that info then reads from the image create wrote, for each way of
// writing it. The warnings the map gives for the disk are among the
// problems.
TEST_F(CliFatTest, InfoOfALayoutDecodesTheSectorCreateWrites) {
  using nlohmann::json;
  const struct {
    const char* Name;
    size_t Size;             // of boot.bin; 0: no file at row 1
    bool Signed, SameBlock;  // see Boot
    std::vector<std::string> Options;
    std::string Source;             // the line after the heading
    std::vector<std::string> Told;  // problems after the sector's own
  } cases[] = {
      {"another block",
       512,
       true,
       false,
       {},
       "From record 1 \"boot.bin\" (boot.bin), over the image's own sector.",
       {kReplaces}},
      {"the same block",
       512,
       true,
       true,
       {},
       "From record 1 \"boot.bin\" (boot.bin), over the image's own sector.",
       {}},
      {"kept block",
       512,
       false,
       false,
       {"--keep-bpb"},
       "From record 1 \"boot.bin\" (boot.bin), bytes 3 to 61 the image's own (--keep-bpb).",
       {}},
      {"a short file",
       100,
       false,
       false,
       {},
       "From record 1 \"boot.bin\" (boot.bin), over the image's own sector.",
       {kReplaces}},
      {"a short file, fresh",
       100,
       false,
       false,
       {"--fresh"},
       "From record 1 \"boot.bin\" (boot.bin), over zeros.",
       {}},
      {"no file at row 1",
       0,
       false,
       false,
       {},
       "No file is placed at row 1: the image's own sector.",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Path("disk.img"), formatted_);
    if (c.Size > 0) {
      Boot("boot.bin", c.Size, c.Signed, c.SameBlock);
      SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});
    } else {
      ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img", "--force"}).Code, 0);
    }
    std::vector<std::string> args{"info", "disk.dlf", "--json"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const Ran before = Cli(args);
    ASSERT_EQ(before.Code, 0) << before.Err;
    const json told = json::parse(before.Out);
    EXPECT_EQ(told["kind"], "layout");
    EXPECT_EQ(told["image"], Path("disk.img"));
    EXPECT_EQ(told["record"], c.Size > 0 ? json(1) : json(nullptr));

    std::vector<std::string> textArgs{"info", "disk.dlf"};
    textArgs.insert(textArgs.end(), c.Options.begin(), c.Options.end());
    EXPECT_THAT(Cli(textArgs).Out, StartsWith("Sector 1 as create would write it to \"" +
                                              Path("disk.img") + "\":\n" + c.Source + "\n"));

    // What create then writes, read back as an image: whole, so that a
    // fresh one is not told short.
    std::vector<std::string> create{"create", "disk.dlf", "-q", "--full-disk"};
    create.insert(create.end(), c.Options.begin(), c.Options.end());
    ASSERT_EQ(Cli(create).Code, 0);
    const json written = json::parse(Cli({"info", "disk.img", "--json"}).Out);
    EXPECT_EQ(told["fields"], written["fields"]);
    EXPECT_EQ(told["areas"], written["areas"]);
    json problems = written["problems"];
    for (const std::string& text : c.Told) problems.push_back(text);
    EXPECT_EQ(told["problems"], problems);
  }
}

TEST_F(CliFatTest, InfoSaysWhatItCannotRead) {
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Err;
  } cases[] = {
      {{"info", "missing.img"}, 1, "sectorsmith-cli: \"missing.img\": No such file or directory\n"},
      {{"info", "."}, 1, "sectorsmith-cli: \".\": it is a folder\n"},
      {{"info", "disk.img", "--keep-bpb"},
       2,
       "sectorsmith-cli: info: -o, --fresh and --keep-bpb are for a layout (.dlf), not an image "
       "(see 'sectorsmith-cli info --help')\n"},
      {{"info", "disk.dlf", "--keep-bpb", "--fresh"}, 2, ""},
  };
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  for (const auto& c : cases) {
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code) << c.Args[1];
    EXPECT_EQ(ran.Out, "");
    if (!c.Err.empty()) {
      EXPECT_EQ(ran.Err, c.Err);
    }
  }
  // CD images, made by xorriso from a folder holding the floppy, one of
  // them booting it by El Torito: what the file is, not its first sector
  // of zeros read as a boot sector.
  fs::create_directory(Path("cd"));
  fs::copy_file(Path("disk.img"), Path("cd/boot.img"));
  MustRun("xorriso", {"-as", "mkisofs", "-quiet", "-o", Path("plain.iso"), Path("cd")});
  MustRun("xorriso",
          {"-as", "mkisofs", "-quiet", "-b", "boot.img", "-o", Path("boot.iso"), Path("cd")});
  for (const auto& [iso, elTorito] : {std::pair<std::string, std::string>{"plain.iso", ""},
                                      {"boot.iso", ", with an El Torito boot record"}}) {
    const Ran ran = Cli({"info", iso});
    EXPECT_EQ(ran.Code, 1) << iso;
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.Err, "sectorsmith-cli: \"" + iso + "\": it is an ISO 9660 file (a CD image) of " +
                           ByteCountText(static_cast<int64_t>(fs::file_size(Path(iso))), ",") +
                           elTorito + ", not a floppy image: it has no boot sector to decode\n");
  }
  // A layout is told by its bytes as well as by its name: the layout's
  // options are taken, and the sector is the one create would write.
  fs::copy_file(Path("disk.dlf"), Path("disk.layout"));
  const Ran byBytes = Cli({"info", "disk.layout", "--fresh"});
  EXPECT_EQ(byBytes.Code, 0) << byBytes.Err;
  EXPECT_THAT(byBytes.Out, HasSubstr("Sector 1 as create would write it to"));
  // A layout with a record that cannot be placed is told, refused on
  // standard error, with exit 1.
  Boot("boot.bin", 512, true, true);
  SaveLayoutFile("disk.dlf", "disk.img", {{"boot.bin", {0, 0, 1}, ""}});
  fs::remove(Path("boot.bin"));
  const Ran gone = Cli({"info", "disk.dlf"});
  EXPECT_EQ(gone.Code, 1);
  EXPECT_THAT(gone.Err, HasSubstr("boot.bin"));
}

// ------------------------------------------------------- names and paths

// A path or a name may hold a line break or an escape. Wherever the program
// names one it is quoted and escaped, so that it can neither start a line
// that reads as the program's own nor reach the terminal as a command.
TEST_F(CliTest, ControlCharactersInNamesAndPathsAreShownEscaped) {
  const std::string forged = "\nsectorsmith-cli: forged\x1b[31m";
  const std::string escaped = "\\nsectorsmith-cli: forged\\x1b[31m";
  const std::string layout = "lay" + forged + ".dlf";
  const std::string input = "in" + forged + ".bin";
  const std::string missing = "none" + forged + "/x.img";
  Input("a.bin", 700);  // no boot signature: create and check warn of it
  Input(input, 100);
  SaveLayoutFile(layout, "out" + forged + ".img",
                 {{"a.bin", {0, 0, 1}, ""}, {input, {0, 0, 5}, "name" + forged}});
  const std::string shownLayout = "\"lay" + escaped + ".dlf\"";
  const std::string shownImage = "\"" + Path("out" + escaped + ".img") + "\"";
  const std::string shownMissing = "\"" + Path("none" + escaped + "/x.img") + "\"";

  const struct {
    std::vector<std::string> Args;
    std::function<void()> Before;
    int Code;
    std::string Line;  // one of its lines, those of standard error without their prefix
  } cases[] = {
      {{"create", layout},
       [] {},
       0,
       "Image successfully created! " + shownImage + ": 2 files in 3 sectors, 2,148 bytes long."},
      {{"check", layout}, [] {}, 0, "create would write 2 files to " + shownImage + "."},
      {{"verify", layout},
       [] {},
       0,
       "record 2 \"name" + escaped + "\" (in" + escaped + ".bin): matches"},
      {{"map", layout},
       [] {},
       0,
       "0/0/5      5     5    2048        1   100  name" + escaped + "  in" + escaped + ".bin"},
      {{"create", layout, "--strict"},
       [] {},
       1,
       shownLayout + ": no image was written: --strict makes its warning a failure"},
      {{"create", layout, "-o", missing},
       [] {},
       1,
       shownMissing + ": its folder \"" + Path("none" + escaped) +
           "\" cannot be used: No such file or directory"},
      {{"check", layout, "-o", missing},
       [] {},
       1,
       shownLayout + ": create would refuse this layout: the output " + shownMissing +
           " cannot be written: its folder \"" + Path("none" + escaped) +
           "\" cannot be used: No such file or directory"},
      {{"verify", layout, "-o", missing},
       [] {},
       1,
       "Cannot read the image " + shownMissing + ": No such file or directory."},
      {{"add", layout, "gone" + forged + ".bin", "--row", "100"},
       [] {},
       1,
       shownLayout + ": Cannot place \"gone" + escaped + ".bin\": No such file or directory."},
      {{"add", layout, "a.bin", "--row", "5", "--name", "n" + forged},
       [] {},
       1,
       shownLayout + ": There is no enough space to put this file at the selected location"},
      {{"remove", layout, "--name", "n" + forged},
       [] {},
       1,
       shownLayout + ": no file is named \"n" + escaped + "\""},
      {{"new", layout, "-o", "x.img"},
       [] {},
       1,
       shownLayout + ": it exists already; give --force to replace it"},
      {{"frob" + forged},
       [] {},
       2,
       "'frob" + escaped + "' is not a sectorsmith-cli command (see 'sectorsmith-cli --help')"},
      {{"create", layout},
       [&] { fs::remove(Path(input)); },
       1,
       shownLayout + ": record 2 \"name" + escaped + "\" (in" + escaped +
           ".bin) at H0 C0 S5: No such file or directory"},
      {{"check", layout},
       [] {},
       1,
       "record 2 \"name" + escaped + "\" (in" + escaped +
           ".bin) at H0 C0 S5: refused: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    c.Before();
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code);
    EXPECT_EQ(ran.Out.find('\x1b'), std::string::npos);
    EXPECT_EQ(ran.Err.find('\x1b'), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream out(ran.Out);
    for (std::string line; std::getline(out, line);) {
      EXPECT_THAT(line, ::testing::Not(StartsWith("sectorsmith-cli:")));
      lines.push_back(line);
    }
    const std::string prefix = "sectorsmith-cli: ";
    for (const std::string& line : ran.ErrLines()) {
      EXPECT_THAT(line, StartsWith(prefix));
      EXPECT_THAT(line, ::testing::Not(StartsWith(prefix + "forged")));
      lines.push_back(line.substr(std::min(line.size(), prefix.size())));
    }
    EXPECT_THAT(lines, ::testing::Contains(c.Line)) << ran.Out << ran.Err;
  }
}

// The layout's code page gives bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D the
// C1 controls of their own value, which a terminal obeys as it does the C0
// ones: every command that prints a name or a path escapes them.
TEST_F(CliTest, C1ControlsFromTheLayoutsCodePageAreShownEscaped) {
  const std::string c1 = "\u0081\u008d\u008f\u0090\u009d";
  const std::string escaped = "\\x81\\x8d\\x8f\\x90\\x9d";
  BootInput("boot" + c1 + ".bin", 512);
  Input("in" + c1 + ".bin", 100);
  SaveLayoutFile(
      "disk.dlf", "out" + c1 + ".img",
      {{"boot" + c1 + ".bin", {0, 0, 1}, "b" + c1}, {"in" + c1 + ".bin", {0, 0, 5}, "n" + c1}});
  const std::string boot = "record 1 \"b" + escaped + "\" (boot" + escaped + ".bin)";
  const std::string input = "record 2 \"n" + escaped + "\" (in" + escaped + ".bin)";
  const std::string image = "\"" + Path("out" + escaped + ".img") + "\"";
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Line;  // one of its lines, of standard error without the prefix
  } cases[] = {
      {{"check", "disk.dlf"}, 0, "create would write 2 files to " + image + "."},
      {{"create", "disk.dlf"},
       0,
       "Image successfully created! " + image + ": 2 files in 2 sectors, 2,148 bytes long."},
      {{"verify", "disk.dlf"}, 0, input + ": matches"},
      {{"map", "disk.dlf"},
       0,
       "0/0/5      5     5    2048        1   100  n" + escaped + "  in" + escaped + ".bin"},
      {{"info", "disk.dlf"}, 0, "From " + boot + ", over the image's own sector."},
      {{"remove", "disk.dlf", "--name", "x" + c1},
       1,
       "\"disk.dlf\": no file is named \"x" + escaped + "\""},
      {{"dump", "disk.dlf", "--row", "1", "--image", "-o", "none" + c1 + ".img"},
       1,
       "\"" + Path("none" + escaped + ".img") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code);
    for (const std::string& text : {ran.Out, ran.Err}) {
      for (size_t at = text.find('\xc2'); at != std::string::npos; at = text.find('\xc2', at + 1)) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "a C1 control at byte " << at << ": " << text;
      }
    }
    std::vector<std::string> lines;
    std::istringstream out(ran.Out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    for (const std::string& line : ran.ErrLines()) lines.push_back(line.substr(17));
    EXPECT_THAT(lines, ::testing::Contains(c.Line)) << ran.Out << ran.Err;
  }
}

// --------------------------------------------------------- new, add, remove

// What the window's Save writes after Load and one change: `change` is
// given the loaded layout. Saved beside the original, so that relative
// paths stay as they are, and read back.
Bytes WindowSave(const std::string& layoutFile, const std::function<void(Layout&)>& change) {
  const std::string copy = layoutFile + ".window";
  fs::copy_file(layoutFile, copy, fs::copy_options::overwrite_existing);
  Layout layout;
  const LoadOutcome loaded = LoadLayout(copy, layout);
  EXPECT_TRUE(loaded.Loaded);
  change(layout);
  EXPECT_TRUE(SaveLayout(layout, loaded.OutputPath, copy).Saved());
  Bytes bytes = ReadAll(copy);
  fs::remove(copy);
  return bytes;
}

TEST_F(CliTest, NewWritesTheEmptyLayoutTheWindowSaves) {
  const Ran ran = Cli({"new", "disk.dlf", "-o", "disk.img"});
  EXPECT_EQ(ran.Code, 0);
  EXPECT_EQ(ran.Out, "");
  EXPECT_EQ(ran.Err, "");
  const Bytes made = ReadAll(Path("disk.dlf"));
  EXPECT_EQ(made.size(), 258u);
  const EncodedLayout encoded = EncodeLayoutFile({"disk.img", {}});
  EXPECT_TRUE(SameBytes(made, Bytes(encoded.Bytes.begin(), encoded.Bytes.end())));
  // The window gets there by adding a file and removing it again.
  Input("a.bin", 10);
  Layout layout;
  ASSERT_TRUE(AddFile(layout, Path("a.bin"), "", 0, 0, 1).Placed());
  layout.RemoveFile(1);
  ASSERT_TRUE(SaveLayout(layout, "disk.img", Path("window.dlf")).Saved());
  EXPECT_TRUE(SameBytes(made, ReadAll(Path("window.dlf"))));

  // An existing file is kept unless --force.
  const Ran again = Cli({"new", "disk.dlf", "-o", "other.img"});
  EXPECT_EQ(again.Code, 1);
  EXPECT_EQ(again.Err,
            "sectorsmith-cli: \"disk.dlf\": it exists already; give --force to replace it\n");
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), made));
  const Ran forced = Cli({"new", "disk.dlf", "-o", "other.img", "--force"});
  EXPECT_EQ(forced.Code, 0);
  const EncodedLayout other = EncodeLayoutFile({"other.img", {}});
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), Bytes(other.Bytes.begin(), other.Bytes.end())));

  // A layout that cannot be written says so and leaves nothing.
  const Ran nowhere = Cli({"new", "none/disk.dlf", "-o", "disk.img"});
  EXPECT_EQ(nowhere.Code, 1);
  EXPECT_THAT(nowhere.Err,
              StartsWith("sectorsmith-cli: Cannot save the layout to \"none/disk.dlf\": "));
  EXPECT_THAT(nowhere.Err, HasSubstr("No such file or directory. Nothing was written.\n"));
  EXPECT_FALSE(fs::exists(Path("none")));
}

// The lines standard error holds when the program says `err`, one line
// after its name; none for an empty `err`.
std::vector<std::string> SaidLines(const std::string& err) {
  if (err.empty()) return {};
  return {"sectorsmith-cli: " + err};
}

// The text of the layout file at `path`.
std::string TextOf(const std::string& path) {
  const Bytes bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(CliTest, NewWritesALayoutOfTheFormatAskedFor) {
  const struct {
    std::vector<std::string> Geometry;  // after "new LAYOUT -o disk.img"
    const char* Layout;
    int Code;
    DiskFormat Format;  // of a layout written
    std::string Err;    // the one line after "sectorsmith-cli: ", empty for none
  } cases[] = {
      {{}, "plain.toml", 0, kFloppy144, ""},
      {{"--geometry", "160K"}, "160.toml", 0, {40, 1, 8, 512}, ""},
      {{"--geometry", "720k"}, "720.toml", 0, {80, 2, 9, 512}, ""},
      {{"--geometry", "1.2M"}, "12.TOML", 0, {80, 2, 15, 512}, ""},
      {{"--geometry", "1.44M"}, "144.toml", 0, kFloppy144, ""},
      {{"--geometry", "dmf"}, "dmf.toml", 0, {80, 2, 21, 512}, ""},
      {{"--geometry", "2.88M"}, "288.toml", 0, {80, 2, 36, 512}, ""},
      {{"--geometry", "81/2/10"}, "shape.toml", 0, {81, 2, 10, 512}, ""},
      {{"--geometry", "80/2/18"}, "named.toml", 0, kFloppy144, ""},
      // A .dlf holds the 1.44M disk and no other.
      {{"--geometry", "1.44M"}, "disk.dlf", 0, kFloppy144, ""},
      {{"--geometry", "720K"},
       "refused.dlf",
       1,
       {},
       "\"refused.dlf\": a .dlf layout holds 1.44M disks only; to lay out a 720K disk, name the "
       "layout \"refused.toml\""},
      {{"--geometry", "81/2/10"},
       "sub.DLF",
       1,
       {},
       "\"sub.DLF\": a .dlf layout holds 1.44M disks only; to lay out a 81/2/10 disk, name the "
       "layout \"sub.toml\""},
      {{"--geometry", "2.88M"},
       "disk.img",
       1,
       {},
       "\"disk.img\": a .dlf layout holds 1.44M disks only; to lay out a 2.88M disk, name the "
       "layout \"disk.img.toml\""},
      {{"--geometry", "3M"},
       "bad.toml",
       2,
       {},
       "new: --geometry: \"3M\" is no floppy format: give one of 160K, 180K, 320K, 360K, 720K, "
       "1.2M, 1.44M, 1.68M (DMF), 1.72M, 2.88M, or CYLINDERS/HEADS/SECTORS such as 80/2/18 "
       "(see 'sectorsmith-cli new --help')"},
      {{"--geometry", "85/2/18"},
       "bad.toml",
       2,
       {},
       "new: --geometry: \"85/2/18\" is no floppy format a PC can address: cylinders must be 1 "
       "to 84, not 85 (see 'sectorsmith-cli new --help')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + ::testing::PrintToString(c.Geometry));
    std::vector<std::string> args{"new", c.Layout, "-o", "disk.img"};
    args.insert(args.end(), c.Geometry.begin(), c.Geometry.end());
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, c.Code);
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.ErrLines(), SaidLines(c.Err));
    if (c.Code != 0) {
      EXPECT_FALSE(fs::exists(Path(c.Layout)));
      continue;
    }
    if (!IsTextLayoutPath(c.Layout)) {
      const EncodedLayout encoded = EncodeLayoutFile({"disk.img", {}});
      EXPECT_TRUE(SameBytes(ReadAll(Path(c.Layout)), Bytes(encoded.Bytes.begin(), encoded.Bytes.end())));
      continue;
    }
    const std::string text = TextOf(Path(c.Layout));
    const TextLayout expected{c.Format, {"disk.img", {}}, {}, {}};
    EXPECT_EQ(text, WriteTextLayout(expected));
    const ParsedTextLayout parsed = ParseTextLayout(text);
    ASSERT_TRUE(parsed.Layout) << text;
    EXPECT_EQ(*parsed.Layout, expected);
  }

  // A text layout is kept as a .dlf is: replaced with --force alone.
  const std::string before = TextOf(Path("720.toml"));
  const Ran again = Cli({"new", "720.toml", "-o", "other.img", "--geometry", "2.88M"});
  EXPECT_EQ(again.Code, 1);
  EXPECT_EQ(again.Err,
            "sectorsmith-cli: \"720.toml\": it exists already; give --force to replace it\n");
  EXPECT_EQ(TextOf(Path("720.toml")), before);
  const Ran forced =
      Cli({"new", "720.toml", "-o", "other.img", "--geometry", "2.88M", "--force"});
  EXPECT_EQ(forced.Code, 0);
  EXPECT_EQ(TextOf(Path("720.toml")),
            WriteTextLayout({{80, 2, 36, 512}, {"other.img", {}}, {}, {}}));
  // One that cannot be written says so and leaves nothing.
  const Ran nowhere = Cli({"new", "none/disk.toml", "-o", "disk.img", "--geometry", "720K"});
  EXPECT_EQ(nowhere.Code, 1);
  EXPECT_THAT(nowhere.Err,
              StartsWith("sectorsmith-cli: Cannot save the layout to \"none/disk.toml\": "));
  EXPECT_THAT(nowhere.Err, HasSubstr("No such file or directory. Nothing was written.\n"));
  EXPECT_FALSE(fs::exists(Path("none")));
}

// A .dlf the window's Save wrote, made from `content` as a file of the
// same bytes loaded and saved again: held records and all. One of no
// records is what new writes, which the window does not save.
Bytes SavedThroughTheWindow(const std::string& path, const LayoutContent& content) {
  const EncodedLayout encoded = EncodeLayoutFile(content);
  EXPECT_FALSE(encoded.Error);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded.Bytes.data()),
              static_cast<std::streamsize>(encoded.Bytes.size()));
  }
  if (content.Records.empty()) return Bytes(encoded.Bytes.begin(), encoded.Bytes.end());
  return WindowSave(path, [](Layout&) {});
}

TEST_F(CliTest, ConvertCarriesADlfThroughATextLayoutByteForByte) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  Input("bin/c.bin", 3000);
  const struct {
    const char* Name;
    LayoutContent Content;
  } fixtures[] = {
      {"empty", {"disk.img", {}}},
      {"placed",
       {"out/disk.img",
        {{"a.bin", "a.bin", 0, 0, 1}, {"bin/c.bin", "kernel \u00e9t\u00e9", 1, 79, 10},
         {"b.bin", "", 0, 0, 5}}}},
      // Held: b.bin over a.bin, a file not built yet, a Windows path, an
      // absolute one and a name of a control character and quotes.
      {"held",
       {"C:\\out\\disk.img",
        {{"a.bin", "a.bin", 0, 0, 1},
         {"b.bin", "over", 0, 0, 2},
         {"later.bin", "later.bin", 1, 0, 1},
         {"bin\\c.bin", "c \"quoted\"\x7f", 0, 1, 1},
         {"/nowhere/d.bin", "  spaced", 1, 79, 18}}}},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.Name);
    const Bytes saved = SavedThroughTheWindow(Path("disk.dlf"), f.Content);
    dir_.Write("disk.dlf", saved);
    fs::remove(Path("disk.toml"));
    fs::remove(Path("back.dlf"));
    const Ran there = Cli({"convert", "disk.dlf", "disk.toml"});
    EXPECT_EQ(there.Code, 0);
    EXPECT_EQ(there.Out, "");
    EXPECT_EQ(there.Err, "");
    const DecodedLayout decoded = DecodeLayoutFile(
        std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()));
    const ParsedTextLayout parsed = ParseTextLayout(TextOf(Path("disk.toml")));
    ASSERT_TRUE(parsed.Layout) << TextOf(Path("disk.toml"));
    EXPECT_EQ(*parsed.Layout, TextLayoutOf(decoded.Content));
    const Ran back = Cli({"convert", "disk.toml", "back.dlf"});
    EXPECT_EQ(back.Code, 0);
    EXPECT_EQ(back.Err, "");
    EXPECT_TRUE(SameBytes(ReadAll(Path("back.dlf")), saved));
  }
}

TEST_F(CliTest, ConvertRefusesWhatTheOtherKindCannotHoldAndSaysWhy) {
  Input("a.bin", 700);
  SaveLayoutFile("disk.dlf", "disk.img", {{"a.bin", {0, 0, 1}, ""}});
  const Bytes dlf = ReadAll(Path("disk.dlf"));
  dir_.Write("short.dlf", Bytes(dlf.begin(), dlf.end() - 1));
  const auto text = [&](const std::string& name, const std::string& body) {
    dir_.Write(name, Bytes(body.begin(), body.end()));
  };
  text("720.toml", "version = 1\nformat = \"720K\"\noutput = \"disk.img\"\n");
  text("fresh.toml", "version = 1\noutput = \"disk.img\"\n[create]\nfresh = true\n");
  text("wrong.toml", "version = 1\nouptut = \"disk.img\"\n");
  text("plain.toml", "version = 1\noutput = \"disk.img\"\n");
  text("files.toml", "version = 1\noutput = \"disk.img\"\n[filesystem]\n[[put]]\npath = \"k\"\n");
  text("there.dlf", "keep me");
  fs::create_directories(Path("sub"));
  const std::string help = " (see 'sectorsmith-cli convert --help')";
  const struct {
    std::vector<std::string> Args;  // after "convert"
    int Code;
    std::vector<std::string> Err;  // each after "sectorsmith-cli: "
    const char* Untouched;         // B, as it was before (absent or "keep me")
  } cases[] = {
      {{"720.toml", "720.dlf"},
       1,
       {"\"720.toml\": cannot be a .dlf: a .dlf layout is always 1.44M, and this one is 720K; "
        "keep it as a text layout"},
       "720.dlf"},
      {{"fresh.toml", "fresh.dlf"},
       1,
       {"\"fresh.toml\": cannot be a .dlf: a .dlf layout keeps none of Create's choices, and "
        "this one keeps some; keep it as a text layout"},
       "fresh.dlf"},
      {{"files.toml", "files.dlf"},
       1,
       {"\"files.toml\": cannot be a .dlf: a .dlf layout cannot hold a file system, and this "
        "one formats one and puts files into it; keep it as a text layout"},
       "files.dlf"},
      {{"wrong.toml", "wrong.dlf"},
       1,
       {"Cannot load the layout \"wrong.toml\": wrong.toml:2:1: unknown key \"ouptut\": a text "
        "layout has version, format, output, [create], [filesystem], [[file]] and [[put]]",
        "\"wrong.toml\":   ouptut = \"disk.img\"", "\"wrong.toml\":   ^"},
       "wrong.dlf"},
      {{"short.dlf", "short.toml"},
       1,
       {"\"short.dlf\" ends after 0 of the 1 record it announces: it is 589 bytes long, and 1 "
        "record needs 590 bytes. Only the complete records were read.",
        "\"short.dlf\": not converted: the text would lose the record it ends inside"},
       "short.toml"},
      {{"none.dlf", "none.toml"},
       1,
       {"Cannot load the layout \"none.dlf\": No such file or directory."},
       "none.toml"},
      {{"disk.dlf", "sub/disk.toml"},
       1,
       {"\"sub/disk.toml\": not converted: it lies in another folder than \"disk.dlf\", whose "
        "relative paths name files from its own; convert beside it, then move both"},
       "sub/disk.toml"},
      {{"plain.toml", "there.dlf"},
       1,
       {"\"there.dlf\": it exists already; give --force to replace it"},
       "there.dlf"},
      {{"disk.dlf", "disk.img"},
       2,
       {"convert: \"disk.img\" names no layout: give a name ending in .dlf or .toml" + help},
       "disk.img"},
      {{"disk.dlf", "copy.DLF"},
       2,
       {"convert: both are .dlf layouts: convert turns a .dlf into a text layout, or back" +
        help},
       "copy.DLF"},
      {{"plain.toml", "copy.toml"},
       2,
       {"convert: both are text layouts (.toml): convert turns a .dlf into a text layout, or "
        "back" +
        help},
       "copy.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const bool existed = fs::exists(Path(c.Untouched));
    const Bytes before = existed ? ReadAll(Path(c.Untouched)) : Bytes();
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, c.Code);
    EXPECT_EQ(ran.Out, "");
    std::vector<std::string> err;
    for (const std::string& line : c.Err) err.push_back("sectorsmith-cli: " + line);
    EXPECT_EQ(ran.ErrLines(), err);
    EXPECT_EQ(fs::exists(Path(c.Untouched)), existed);
    if (existed) {
      EXPECT_TRUE(SameBytes(ReadAll(Path(c.Untouched)), before));
    }
  }
  // Given --force, B is replaced; and a folder apart from A is no fault
  // when the layout holds no relative path.
  EXPECT_EQ(Cli({"convert", "plain.toml", "there.dlf", "--force"}).Code, 0);
  const EncodedLayout plain = EncodeLayoutFile({"disk.img", {}});
  EXPECT_TRUE(SameBytes(ReadAll(Path("there.dlf")), Bytes(plain.Bytes.begin(), plain.Bytes.end())));
  text("absolute.toml", "version = 1\noutput = \"/tmp/disk.img\"\n");
  const Ran apart = Cli({"convert", "absolute.toml", "sub/absolute.dlf"});
  EXPECT_EQ(apart.Code, 0) << apart.Err;
}

// The formats a text layout's commands are tried on: small, odd, the
// .dlf's own, large, and a shape of its own.
struct FormatCase {
  const char* Geometry;  // as --geometry takes it
  DiskFormat Format;
  std::string OnDisk;  // how a range is told on it: nothing for the .dlf's 1.44M
};
const FormatCase kFormatCases[] = {
    {"160K", {40, 1, 8, 512}, " on a 160K disk"},
    {"720K", {80, 2, 9, 512}, " on a 720K disk"},
    {"1.2M", {80, 2, 15, 512}, " on a 1.2M disk"},
    {"1.44M", kFloppy144, ""},
    {"2.88M", {80, 2, 36, 512}, " on a 2.88M disk"},
    {"81/2/10", {81, 2, 10, 512}, " on a 81/2/10 disk"},
};

TEST_F(CliTest, AddAndMapFollowTheTextLayoutsFormat) {
  BootInput("boot.bin", 512);
  Input("k.bin", 1000);
  const std::string help = " (see 'sectorsmith-cli add --help')";
  for (const FormatCase& f : kFormatCases) {
    SCOPED_TRACE(f.Geometry);
    const DiskFormat& d = f.Format;
    const int last = d.SectorsOnDisk();
    ASSERT_EQ(Cli({"new", "disk.toml", "-o", "disk.img", "--geometry", f.Geometry, "--force"}).Code,
              0);
    const std::string n = std::to_string(last);
    const std::string lastOffset = std::to_string(int64_t{last - 1} * 512);
    const std::string end = std::to_string(d.Bytes());
    // Off the disk, each way of saying where; nothing is saved.
    const struct {
      std::vector<std::string> Where;
      int Code;
      std::string Err;
    } refused[] = {
        {{"--row", std::to_string(last + 1)},
         2,
         "add: --row: \"" + std::to_string(last + 1) + "\" is out of range 1 to " + n + f.OnDisk +
             help},
        {{"--seek", n},
         2,
         "add: --seek: \"" + n + "\" is out of range 0 to " + std::to_string(last - 1) +
             f.OnDisk + help},
        {{"--offset", end},
         2,
         "add: --offset: \"" + end + "\" is out of range 0 to " + lastOffset + f.OnDisk + help},
        {{"--at", "0/" + std::to_string(d.Cylinders) + "/1"},
         1,
         "\"disk.toml\": The location H0 C" + std::to_string(d.Cylinders) +
             " S1 of \"k.bin\" is outside the disk: the head is " +
             (d.Heads == 1 ? std::string("0") : std::string("0 or 1")) + ", the cylinder 0 to " +
             std::to_string(d.Cylinders - 1) + " and the sector 1 to " +
             std::to_string(d.SectorsPerTrack) + "."},
        {{"--at", "0/0/" + std::to_string(d.SectorsPerTrack + 1)},
         1,
         "\"disk.toml\": The location H0 C0 S" + std::to_string(d.SectorsPerTrack + 1) +
             " of \"k.bin\" is outside the disk: the head is " +
             (d.Heads == 1 ? std::string("0") : std::string("0 or 1")) + ", the cylinder 0 to " +
             std::to_string(d.Cylinders - 1) + " and the sector 1 to " +
             std::to_string(d.SectorsPerTrack) + "."},
    };
    const std::string before = TextOf(Path("disk.toml"));
    for (const auto& r : refused) {
      SCOPED_TRACE(::testing::PrintToString(r.Where));
      std::vector<std::string> args{"add", "disk.toml", "k.bin"};
      args.insert(args.end(), r.Where.begin(), r.Where.end());
      const Ran ran = Cli(args);
      EXPECT_EQ(ran.Code, r.Code);
      EXPECT_EQ(ran.ErrLines(), std::vector<std::string>{"sectorsmith-cli: " + r.Err});
      EXPECT_EQ(TextOf(Path("disk.toml")), before);
    }
    // On it: the first sector, the one after the first track (head 1, or
    // cylinder 1 on a one-sided disk), and the last, by each way.
    const SectorAddress second =
        d.Heads == 2 ? SectorAddress{1, 0, 1} : SectorAddress{0, 1, 1};
    const SectorAddress lastAt{d.Heads - 1, d.Cylinders - 1, d.SectorsPerTrack};
    const auto slashed = [](const SectorAddress& a) {
      return std::to_string(a.Head) + "/" + std::to_string(a.Cylinder) + "/" +
             std::to_string(a.Sector);
    };
    const std::vector<std::vector<std::string>> placed{
        {"add", "disk.toml", "boot.bin", "--at", "0/0/1"},
        {"add", "disk.toml", "k.bin", "--seek", std::to_string(d.SectorsPerTrack), "--name", "second"},
        {"add", "disk.toml", "boot.bin", "--offset", lastOffset, "--name", "last"},
    };
    for (const auto& args : placed) {
      const Ran ran = Cli(args);
      EXPECT_EQ(ran.Code, 0) << ran.Err;
    }
    const Ran map = Cli({"map", "disk.toml", "--json"});
    ASSERT_EQ(map.Code, 0) << map.Err;
    const nlohmann::json json = nlohmann::json::parse(map.Out);
    EXPECT_EQ(json["format"]["name"], FormatText(d));
    EXPECT_EQ(json["format"]["sectors"], last);
    EXPECT_EQ(json["format"]["bytes"], d.Bytes());
    EXPECT_EQ(json["format"]["sectors_per_track"], d.SectorsPerTrack);
    EXPECT_EQ(json["free"]["sectors"], last - 4);
    ASSERT_EQ(json["records"].size(), 3u);
    const struct {
      SectorAddress At;
      int First, Last;
    } rows[] = {{{0, 0, 1}, 1, 1},
                {second, d.SectorsPerTrack + 1, d.SectorsPerTrack + 2},
                {lastAt, last, last}};
    for (size_t i = 0; i < 3; ++i) {
      const nlohmann::json& record = json["records"][i];
      EXPECT_EQ(record["start"]["head"], rows[i].At.Head) << i;
      EXPECT_EQ(record["start"]["cylinder"], rows[i].At.Cylinder) << i;
      EXPECT_EQ(record["start"]["sector"], rows[i].At.Sector) << i;
      EXPECT_EQ(record["first_row"], rows[i].First) << i;
      EXPECT_EQ(record["last_row"], rows[i].Last) << i;
    }
    // The text form: the runs start at the format's addresses.
    const Ran text = Cli({"map", "disk.toml"});
    EXPECT_THAT(text.Out, HasSubstr("\n" + slashed(second) + " "));
    EXPECT_THAT(text.Out, HasSubstr("\n" + slashed(lastAt) + " "));
    // And what is saved reads back as the format's addresses.
    const ParsedTextLayout saved = ParseTextLayout(TextOf(Path("disk.toml")));
    ASSERT_TRUE(saved.Layout);
    EXPECT_EQ(saved.Layout->Format, d);
    ASSERT_EQ(saved.Layout->Content.Records.size(), 3u);
    const LayoutRecord& k = saved.Layout->Content.Records[1];
    EXPECT_EQ((SectorAddress{k.Head, k.Cylinder, k.Sector}), second);
    // create makes the format's whole disk, each file at its row's offset.
    fs::remove(Path("disk.img"));
    const Ran created = Cli({"create", "disk.toml", "--full-disk", "-q"});
    ASSERT_EQ(created.Code, 0) << created.Err;
    const Bytes image = ReadAll(Path("disk.img"));
    ASSERT_EQ(static_cast<int64_t>(image.size()), d.Bytes());
    const Bytes kernel = ReadAll(Path("k.bin"));
    const Bytes boot = ReadAll(Path("boot.bin"));
    const auto at = [&](int64_t offset, size_t size) {
      return Bytes(image.begin() + offset, image.begin() + offset + static_cast<int64_t>(size));
    };
    EXPECT_EQ(at(int64_t{d.SectorsPerTrack} * 512, kernel.size()), kernel);
    EXPECT_EQ(at(int64_t{last - 1} * 512, boot.size()), boot);
    EXPECT_EQ(Cli({"verify", "disk.toml"}).Code, 0);
    // dump reads a text layout as a layout, by its rows and addresses.
    const Ran dumped = Cli({"dump", "disk.toml", "--at", slashed(lastAt)});
    EXPECT_EQ(dumped.Code, 0) << dumped.Err;
    char first[32];
    std::snprintf(first, sizeof first, "%08llx  %02x %02x ",
                  static_cast<unsigned long long>(int64_t{last - 1} * 512),
                  static_cast<uint8_t>(boot[0]), static_cast<uint8_t>(boot[1]));
    EXPECT_THAT(dumped.Out, StartsWith(first));
    // dump and remove take the format's rows too; an image of a named
    // format is dumped by the rows its size tells.
    const std::string past = std::to_string(last + 1);
    const bool named = NamedFormatOf(d) != nullptr;
    const struct {
      std::string Command, File;
    } pastTheLast[] = {{"dump", "disk.toml"}, {"remove", "disk.toml"}, {"dump", "disk.img"}};
    for (const auto& p : pastTheLast) {
      if (p.File == "disk.img" && !named) continue;
      SCOPED_TRACE(p.Command + " " + p.File);
      const Ran ran = Cli({p.Command, p.File, "--row", past});
      EXPECT_EQ(ran.Code, 2);
      EXPECT_EQ(ran.ErrLines(), SaidLines(p.Command + ": --row: \"" + past +
                                          "\" is out of range 1 to " + n + f.OnDisk +
                                          " (see 'sectorsmith-cli " + p.Command + " --help')"));
    }
    if (named) {
      const Ran imageLast = Cli({"dump", "disk.img", "--at", slashed(lastAt)});
      EXPECT_EQ(imageLast.Code, 0) << imageLast.Err;
      EXPECT_THAT(imageLast.Out, StartsWith(first));
    }
    EXPECT_EQ(Cli({"remove", "disk.toml", "--row", n}).Code, 0);
    const ParsedTextLayout removed = ParseTextLayout(TextOf(Path("disk.toml")));
    ASSERT_TRUE(removed.Layout);
    EXPECT_EQ(removed.Layout->Content.Records.size(), 2u);
  }
}

TEST_F(CliTest, EditsOfATextLayoutKeepWhatItsUserWrote) {
  Input("out/boot.bin", 512);
  Input("k.bin", 1000);
  // boot.bin has moved since the layout was written: relink finds it.
  const std::string moved =
      "# The 720K rescue disk.\n"
      "version = 1\n"
      "format = \"720K\"   # as the drive takes it\n"
      "output = \"disk.img\"\n"
      "\n"
      "# Boot sector first.\n"
      "[[file]]\n"
      "path = \"bin/boot.bin\"  # built by make\n"
      "seek = 0\n"
      "\n"
      "# The kernel, head 1.\n"
      "[[file]]\n"
      "name = \"kernel\"\n"
      "path = \"k.bin\"\n"
      "at = \"1/0/1\"\n";
  dir_.Write("disk.toml", Bytes(moved.begin(), moved.end()));
  std::string written = moved;
  written.replace(written.find("bin/boot.bin"), 12, "out/boot.bin");
  const std::string added = written +
                            "\n"
                            "[[file]]\n"
                            "path = \"k.bin\"\n"
                            "name = \"again\"\n"
                            "at = \"1/1/1\"\n";
  // The kernel's record goes with the comment above it and the blank
  // line after it; every other line stays.
  const std::string kernel =
      "# The kernel, head 1.\n"
      "[[file]]\n"
      "name = \"kernel\"\n"
      "path = \"k.bin\"\n"
      "at = \"1/0/1\"\n"
      "\n";
  std::string removed = added;
  removed.erase(removed.find(kernel), kernel.size());
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Text;  // the layout after it
  } steps[] = {
      {{"relink", "disk.toml", "--search", "out"}, 0, written},
      {{"add", "disk.toml", "k.bin", "--seek", "27", "--name", "again"}, 0, added},
      {{"remove", "disk.toml", "--name", "kernel"}, 0, removed},
      // A refusal changes nothing.
      {{"add", "disk.toml", "k.bin", "--at", "0/0/1"}, 1, removed},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.Args));
    EXPECT_EQ(Cli(step.Args).Code, step.Code);
    EXPECT_EQ(TextOf(Path("disk.toml")), step.Text);
  }
}

TEST_F(CliTest, AddAndRemoveSaveWhatTheWindowSaves) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  Input("bin/c.bin", 3000);
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  const struct {
    std::vector<std::string> Args;
    std::function<void(Layout&)> Window;
  } steps[] = {
      {{"add", "disk.dlf", "a.bin", "--at", "0/0/1"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "a.bin", "", 0, 0, 1).Placed()); }},
      {{"add", "disk.dlf", "b.bin", "--row", "19", "--name", "boot"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "b.bin", "boot", 1, 0, 1).Placed()); }},
      {{"add", "disk.dlf", "bin/c.bin", "--at", "0/1/1"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "bin/c.bin", "", 0, 1, 1).Placed()); }},
      {{"add", "disk.dlf", "b.bin", "--at", "1/79/18", "--name", "boot"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "b.bin", "boot", 1, 79, 18).Placed()); }},
      {{"remove", "disk.dlf", "--row", "38"}, [](Layout& l) { l.RemoveFile(38); }},
      {{"remove", "disk.dlf", "--name", "a.bin"}, [](Layout& l) { l.RemoveFile(1); }},
      // As dd counts: seek=2 is the third sector, byte 2048 the fifth.
      {{"add", "disk.dlf", "b.bin", "--seek", "2", "--name", "seek"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "b.bin", "seek", 0, 0, 3).Placed()); }},
      {{"add", "disk.dlf", "b.bin", "--offset", "2048", "--name", "offset"},
       [](Layout& l) { ASSERT_TRUE(AddFile(l, "b.bin", "offset", 0, 0, 5).Placed()); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.Args));
    const Bytes expected = WindowSave(Path("disk.dlf"), step.Window);
    const Ran ran = Cli(step.Args);
    EXPECT_EQ(ran.Code, 0);
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.Err, "");
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), expected));
  }
  Layout layout;
  ASSERT_TRUE(LoadLayout(Path("disk.dlf"), layout).Loaded);
  ASSERT_EQ(layout.FileCount(), 4);
  EXPECT_EQ(layout.Entry(1).DisplayName(), "boot");
  EXPECT_EQ(layout.Entry(2).Start(), (SectorAddress{1, 79, 18}));
  EXPECT_EQ(layout.RunOf(3), (RowRange{3, 3}));
  EXPECT_EQ(layout.RunOf(4), (RowRange{5, 5}));
}

TEST_F(CliTest, ARefusedChangeLeavesTheLayoutAsItWas) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  Input("\u0142.bin", 10);
  Input("empty.bin", 0);
  SaveLayoutFile(
      "disk.dlf", "disk.img",
      {{"a.bin", {0, 0, 1}, ""}, {"b.bin", {0, 0, 5}, "same"}, {"b.bin", {0, 0, 9}, "same"}});
  // The core's own words for the overlap, which the command line passes on.
  Layout loaded;
  ASSERT_TRUE(LoadLayout(Path("disk.dlf"), loaded).Loaded);
  const std::string overlap = AddFile(loaded, "b.bin", "", 0, 0, 2).Reason;
  ASSERT_THAT(overlap, HasSubstr("\"a.bin\""));
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Lines;  // after "sectorsmith-cli: "
  } cases[] = {
      {{"add", "disk.dlf", "b.bin", "--at", "0/0/2"},
       {"\"disk.dlf\": There is no enough space to put this file at the selected location",
        "\"disk.dlf\": \"b.bin\": " + overlap}},
      {{"add", "disk.dlf", "b.bin", "--at", "2/0/1"},
       {"\"disk.dlf\": The location H2 C0 S1 of \"b.bin\" is outside the disk: the head is 0 or 1, "
        "the cylinder 0 to 79 and the sector 1 to 18."}},
      {{"add", "disk.dlf", "none.bin", "--row", "100"},
       {"\"disk.dlf\": Cannot place \"none.bin\": No such file or directory."}},
      {{"add", "disk.dlf", "empty.bin", "--seek", "99"},
       {"\"disk.dlf\": Cannot place \"empty.bin\": it is empty: there is nothing to place."}},
      // A file not built yet is checked as far as it can be.
      {{"add", "disk.dlf", "none.bin", "--at", "0/80/1", "--allow-missing"},
       {"\"disk.dlf\": The location H0 C80 S1 of \"none.bin\" is outside the disk: the head is 0 "
        "or 1, the cylinder 0 to 79 and the sector 1 to 18."}},
      {{"add", "disk.dlf", "empty.bin", "--row", "100", "--allow-missing"},
       {"\"disk.dlf\": Cannot place \"empty.bin\": it is empty: there is nothing to place."}},
      // What the layout could not keep is refused now, not at the save.
      {{"add", "disk.dlf", "b.bin", "--row", "100", "--name", std::string(65, 'n')},
       {"\"disk.dlf\": Cannot place \"b.bin\": its display name is 65 characters long, and a "
        "layout "
        "holds names of at most 64."}},
      {{"add", "disk.dlf", "\u0142.bin", "--row", "100"},
       {"\"disk.dlf\": Cannot place \"\u0142.bin\": its path holds the character \"\u0142\" "
        "(U+0142), which Windows-1252 cannot hold, and a layout keeps its paths in Windows-1252. "
        "Rename the file."}},
      {{"add", "disk.dlf", "b.bin", "--row", "100", "--name", "\u0142"},
       {"\"disk.dlf\": Cannot place \"b.bin\": its display name \"\u0142\" holds the character "
        "\"\u0142\" (U+0142), which Windows-1252 cannot hold, and a layout keeps its names in "
        "Windows-1252. Choose another name."}},
      {{"remove", "disk.dlf", "--row", "3"},
       {"\"disk.dlf\": row 3 is free: there is no file to remove"}},
      {{"remove", "disk.dlf", "--name", "none"}, {"\"disk.dlf\": no file is named \"none\""}},
      {{"remove", "disk.dlf", "--name", "same"},
       {"\"disk.dlf\": 2 files are named \"same\", at row 5 and row 9; say which with --row"}},
  };
  const Bytes before = ReadAll(Path("disk.dlf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, 1);
    EXPECT_EQ(ran.Out, "");
    std::vector<std::string> expected;
    for (const std::string& line : c.Lines) expected.push_back("sectorsmith-cli: " + line);
    EXPECT_EQ(ran.ErrLines(), expected);
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), before));
  }

  // A file that ends inside a record is not saved over: the part of the
  // record it holds would be lost.
  Bytes cut = before;
  cut.resize(cut.size() - 100);
  dir_.Write("disk.dlf", cut);
  Input("c.bin", 10);
  const Ran ran = Cli({"add", "disk.dlf", "c.bin", "--row", "100"});
  EXPECT_EQ(ran.Code, 1);
  EXPECT_THAT(ran.ErrLines(),
              ElementsAre(StartsWith("sectorsmith-cli: \"disk.dlf\" ends after 2 of the 3 "
                                     "records it announces"),
                          "sectorsmith-cli: \"disk.dlf\": not changed: saving it would drop the "
                          "record it ends inside. Mend the file first."));
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), cut));
}

// The bytes of record `k` (from 0) of a layout file.
Bytes RecordBytes(const Bytes& file, size_t k) {
  const size_t at = LayoutFileSize(static_cast<int>(k));
  return Bytes(file.begin() + static_cast<ptrdiff_t>(at),
               file.begin() + static_cast<ptrdiff_t>(at + kLayoutRecordSize));
}

// A record that cannot be placed stays in the layout as it was stored:
// add and remove save it back byte for byte, in its place, and say so.
TEST_F(CliTest, AddAndRemoveKeepTheRecordsThatCannotBePlaced) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  Input("c.bin", 10);
  SaveLayoutFile("disk.dlf", "disk.img",
                 {{"a.bin", {0, 0, 1}, ""}, {"b.bin", {0, 0, 5}, ""}, {"c.bin", {0, 0, 9}, ""}});
  // Record 2 goes missing; its name field holds Windows-1252 bytes that are
  // no UTF-8 ("Se\xF1al") and bytes past its text.
  fs::remove(Path("b.bin"));
  Bytes bytes = ReadAll(Path("disk.dlf"));
  const std::string odd =
      "Se\xF1"
      "al\x81 x";
  std::copy(odd.begin(), odd.end(), bytes.begin() + 590 + 256);
  dir_.Write("disk.dlf", bytes);
  const Bytes held = RecordBytes(bytes, 1);
  const std::string note =
      "sectorsmith-cli: \"disk.dlf\": note: record 2 \"Se\u00F1al\\x81 x\" (b.bin) at H0 C0 S5 "
      "is not placed (No such file or directory); it is kept as it was stored";

  Input("d.bin", 100);
  const Bytes expected = WindowSave(Path("disk.dlf"), [](Layout& l) {
    ASSERT_TRUE(AddFile(l, "d.bin", "", 1, 0, 2).Placed());  // row 20
  });
  const Ran added = Cli({"add", "disk.dlf", "d.bin", "--seek", "19"});
  EXPECT_EQ(added.Code, 0);
  EXPECT_THAT(added.ErrLines(), ElementsAre(note));
  Bytes now = ReadAll(Path("disk.dlf"));
  EXPECT_TRUE(SameBytes(now, expected));
  ASSERT_EQ(now.size(), LayoutFileSize(4));
  EXPECT_EQ(now[0], 4);
  EXPECT_TRUE(SameBytes(RecordBytes(now, 1), held)) << "in its place, byte for byte";

  // Removing a placed file, by row or by name, keeps it too.
  const Ran byRow = Cli({"remove", "disk.dlf", "--row", "9"});
  EXPECT_EQ(byRow.Code, 0);
  EXPECT_THAT(byRow.ErrLines(), ElementsAre(note));
  now = ReadAll(Path("disk.dlf"));
  ASSERT_EQ(now.size(), LayoutFileSize(3));
  EXPECT_TRUE(SameBytes(RecordBytes(now, 1), held));
  EXPECT_EQ(Cli({"remove", "disk.dlf", "--row", "5"}).Code, 1) << "it has no row to name it by";
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), now));

  // By its name, it goes; the others stay as they were.
  const Ran byName = Cli({"remove", "disk.dlf", "--name", "Se\u00F1al\u0081 x"});
  EXPECT_EQ(byName.Code, 0);
  EXPECT_THAT(byName.ErrLines(), ElementsAre(note));
  const Bytes after = ReadAll(Path("disk.dlf"));
  ASSERT_EQ(after.size(), LayoutFileSize(2));
  EXPECT_TRUE(SameBytes(RecordBytes(after, 0), RecordBytes(now, 0)));
  EXPECT_TRUE(SameBytes(RecordBytes(after, 1), RecordBytes(now, 2)));
}

// Addresses as dd scripts and Makefiles give them, and inputs that a build
// makes later: each case runs on a fresh layout holding a.bin at row 1.
TEST_F(CliTest, AddTakesDdStyleAddressesAndFilesNotBuiltYet) {
  Input("a.bin", 512);
  Input("k.bin", 1000);
  const std::string help = " (see 'sectorsmith-cli add --help')";
  const struct {
    std::vector<std::string> Where;  // after "add disk.dlf FILE"
    std::string File;
    int Code;
    std::string Err;     // the one line after "sectorsmith-cli: ", empty for none
    int Row = 0;         // where FILE's record starts, when saved
    bool Placed = true;  // false: kept unplaced, to be measured later
  } cases[] = {
      {{"--seek", "1"}, "k.bin", 0, "", 2},
      {{"--seek", "2879"}, "b.bin", 0, "", 2880},
      {{"--offset", "512"}, "k.bin", 0, "", 2},
      {{"--offset", "1474048"}, "b.bin", 0, "", 2880},
      {{"--offset", "1000"},
       "k.bin",
       2,
       "add: --offset: \"1000\" is not a multiple of 512: no sector starts there (the sector "
       "before starts at 512)" +
           help},
      {{"--offset", "1474560"},
       "k.bin",
       2,
       "add: --offset: \"1474560\" is out of range 0 to 1474048" + help},
      {{"--offset", "0x200"}, "k.bin", 2, "add: --offset: \"0x200\" is not a whole number" + help},
      {{"--seek", "2880"}, "k.bin", 2, "add: --seek: \"2880\" is out of range 0 to 2879" + help},
      {{"--seek", "-1"}, "k.bin", 2, "add: --seek: \"-1\" is out of range 0 to 2879" + help},
      {{"--seek", "1", "--at", "0/0/2"}, "k.bin", 2, "add: --at excludes --seek" + help},
      {{"--offset", "512", "--row", "2"}, "k.bin", 2, "add: --row excludes --offset" + help},
      {{"--seek", "1", "--offset", "512"}, "k.bin", 2, "add: --seek excludes --offset" + help},
      // The disk is checked at once, the file's length once it is built.
      {{"--seek", "1", "--allow-missing"},
       "later.bin",
       0,
       "\"disk.dlf\": note: \"later.bin\" does not exist yet; its record at H0 C0 S2 is stored, "
       "and the file is measured when check or create runs",
       2,
       false},
      {{"--seek", "2879", "--allow-missing"},
       "later.bin",
       0,
       "\"disk.dlf\": note: \"later.bin\" does not exist yet; its record at H1 C79 S18 is "
       "stored, and the file is measured when check or create runs",
       2880,
       false},
      {{"--seek", "1", "--allow-missing"}, "k.bin", 0, "", 2},  // there: placed as ever
      {{"--seek", "1"},
       "later.bin",
       1,
       "\"disk.dlf\": Cannot place \"later.bin\": No such file or directory."},
  };
  Input("b.bin", 512);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Where));
    ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img", "--force"}).Code, 0);
    ASSERT_EQ(Cli({"add", "disk.dlf", "a.bin", "--row", "1"}).Code, 0);
    const Bytes before = ReadAll(Path("disk.dlf"));
    std::vector<std::string> args{"add", "disk.dlf", c.File};
    args.insert(args.end(), c.Where.begin(), c.Where.end());
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, c.Code);
    EXPECT_EQ(ran.Out, "");
    EXPECT_EQ(ran.ErrLines(), SaidLines(c.Err));
    if (c.Code != 0) {
      EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), before));
      continue;
    }
    const Bytes after = ReadAll(Path("disk.dlf"));
    ASSERT_EQ(after.size(), LayoutFileSize(2));
    const DecodedLayout decoded =
        DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(after.data()), after.size()));
    const LayoutRecord& record = decoded.Content.Records.at(1);
    EXPECT_EQ(record.File, c.File);
    EXPECT_EQ(RowOfAddress({record.Head, record.Cylinder, record.Sector}), c.Row);
    Layout loaded;
    const LoadOutcome outcome = LoadLayout(Path("disk.dlf"), loaded);
    EXPECT_EQ(outcome.Records.at(1).Result.Placed(), c.Placed);
  }
}

// A record stored for a file not built yet is measured when the layout is
// loaded: check and create refuse while it is missing, and take it once
// it is there.
TEST_F(CliTest, ARecordForAFileNotBuiltYetIsMeasuredByCheckAndCreate) {
  Input("boot.bin", 512);
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "boot.bin", "--seek", "0"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "build/kernel.bin", "--seek", "1", "--allow-missing"}).Code, 0);
  const std::string refused =
      "sectorsmith-cli: \"disk.dlf\": record 2 \"kernel.bin\" (build/kernel.bin) at H0 C0 S2: "
      "No such file or directory";

  const Ran check = Cli({"check", "disk.dlf"});
  EXPECT_EQ(check.Code, 1);
  EXPECT_THAT(check.Out, HasSubstr("record 2 \"kernel.bin\" (build/kernel.bin) at H0 C0 S2: "
                                   "refused: No such file or directory"));
  const Ran create = Cli({"create", "disk.dlf"});
  EXPECT_EQ(create.Code, 1);
  EXPECT_THAT(create.ErrLines(),
              ElementsAre(refused, "sectorsmith-cli: \"disk.dlf\": no image was written"));
  EXPECT_FALSE(fs::exists(Path("disk.img")));

  Input("build/kernel.bin", 2000);
  EXPECT_EQ(Cli({"check", "disk.dlf"}).Code, 0);
  const Ran made = Cli({"create", "disk.dlf", "-q"});
  EXPECT_EQ(made.Code, 0) << made.Err;
  EXPECT_EQ(fs::file_size(Path("disk.img")), 512u + 2000u);
  const Ran map = Cli({"map", "disk.dlf"});
  EXPECT_EQ(map.Code, 0);
  EXPECT_THAT(
      map.Out,
      HasSubstr("\n0/0/2      2     5     512        4  2000  kernel.bin  build/kernel.bin\n"));
}

// A file's own name, which nobody typed, is cut to the 64 characters a
// layout holds; it goes by the whole of it still, as the user knows it.
TEST_F(CliTest, AFilesOwnLongNameIsCutAndStillFindsIt) {
  const std::string name = std::string(66, 'L') + ".bin";  // 70 characters
  const std::string cut(64, 'L');
  Input(name, 600);
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  const Bytes empty = ReadAll(Path("disk.dlf"));
  for (const std::string& by : {name, cut}) {
    SCOPED_TRACE(by);
    const Ran added = Cli({"add", "disk.dlf", name, "--row", "10"});
    EXPECT_EQ(added.Code, 0);
    EXPECT_EQ(added.Err, "");
    const Ran checked = Cli({"check", "disk.dlf", "-o", "disk.img"});
    EXPECT_THAT(checked.Out, StartsWith("record 1 \"" + cut + "\" (" + name +
                                        ") at H0 C0 S10: "
                                        "placed, 600 bytes in rows 10 to 11\n"));
    const Ran removed = Cli({"remove", "disk.dlf", "--name", by});
    EXPECT_EQ(removed.Code, 0);
    EXPECT_EQ(removed.Err, "");
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), empty));
  }
}

// A negative count before whole records, or bytes that are no layout at
// all: every command refuses in one line and leaves everything as it
// was, where each used to take the file for a layout without records and
// add or remove would save over them.
TEST_F(CliTest, ADamagedOrForeignLayoutIsRefusedByEveryCommand) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  SaveLayoutFile("disk.dlf", "disk.img", {{"a.bin", {0, 0, 1}, ""}});
  const Bytes saved = ReadAll(Path("disk.dlf"));
  const auto withCount = [&](char low, char high) {
    Bytes bytes = saved;
    bytes[0] = low;
    bytes[1] = high;
    return bytes;
  };
  Bytes png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, '\r', 'I', 'H', 'D', 'R'};
  png.resize(1200, 'Z');
  const struct {
    const char* Name;
    Bytes File;
    std::string Line;
  } layouts[] = {
      {"N = -1", withCount('\xFF', '\xFF'),
       "it is damaged: its header announces -1 records, yet a complete record follows it."},
      {"a PNG", png,
       "not a Sectorsmith layout file: its output path holds a zero byte (byte 8 of the file), "
       "which a layout's text never does."},
  };
  const std::vector<std::string> commands[] = {
      {"check", "x.dlf"},
      {"create", "x.dlf", "-q"},
      {"map", "x.dlf"},
      {"verify", "x.dlf"},
      {"add", "x.dlf", "b.bin", "--row", "100"},
      {"remove", "x.dlf", "--row", "1"},
  };
  for (const auto& layout : layouts) {
    dir_.Write("x.dlf", layout.File);
    const std::set<std::string> before = Listing(Root());
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(layout.Name) + ": " + command[0]);
      const Ran ran = Cli(command);
      EXPECT_EQ(ran.Code, 1);
      EXPECT_EQ(ran.Out, "");
      EXPECT_EQ(ran.Err,
                "sectorsmith-cli: Cannot load the layout \"x.dlf\": " + layout.Line + "\n");
      EXPECT_TRUE(SameBytes(ReadAll(Path("x.dlf")), layout.File));
      EXPECT_EQ(Listing(Root()), before);
    }
  }
}

// A layout saved from the start over a longer one by an older writer,
// which did not cut the file short: the records after its count are no
// part of it. Every command that loads it says so in one line, and goes on
// as with the layout the count gives.
TEST_F(CliTest, RecordsAfterTheCountAreIgnoredAndSaidByEveryCommand) {
  Input("a.bin", 700);
  Input("b.bin", 512);
  SaveLayoutFile("full.dlf", "disk.img", {{"a.bin", {0, 0, 1}, ""}, {"b.bin", {0, 0, 10}, ""}});
  const Bytes full = ReadAll(Path("full.dlf"));
  const auto withCount = [&](char count) {
    Bytes bytes = full;
    bytes[0] = count;
    return bytes;
  };
  const struct {
    const char* Name;
    Bytes File;
    std::string Line;
    const char* Check;  // check's verdict on standard output
  } layouts[] = {
      {"N = 0", withCount(0), "2 old records follow the count of 0 and are ignored.",
       "create would write 0 files to"},
      {"N = 1", withCount(1), "1 old record follows the count of 1 and is ignored.",
       "create would write 1 file to"},
  };
  const std::vector<std::string> commands[] = {
      {"check", "x.dlf"},
      {"create", "x.dlf", "-q"},
      {"verify", "x.dlf"},  // the image create wrote
      {"map", "x.dlf"},
      {"info", "x.dlf"},
      {"dump", "x.dlf", "--row", "1"},
      {"relink", "x.dlf", "--search", "."},
      {"remove", "x.dlf", "--name", "none"},
  };
  const std::string said = "sectorsmith-cli: \"x.dlf\": ";
  for (const auto& layout : layouts) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(layout.Name) + ": " + command[0]);
      dir_.Write("x.dlf", layout.File);
      const Ran ran = Cli(command);
      EXPECT_THAT(ran.ErrLines(), Contains(said + layout.Line));
      EXPECT_THAT(ran.Err, Not(HasSubstr("b.bin")));
      // Told of, not refused: each does what the count's layout asks.
      EXPECT_EQ(ran.Code, command[0] == "remove" ? 1 : 0) << ran.Err;
      if (command[0] == "check") {
        EXPECT_THAT(ran.Out, HasSubstr(layout.Check));
      }
      EXPECT_TRUE(SameBytes(ReadAll(Path("x.dlf")), layout.File));
    }
    // A change saves the layout the count gives, and only that, after the line.
    dir_.Write("x.dlf", layout.File);
    const Ran added = Cli({"add", "x.dlf", "b.bin", "--row", "20"});
    EXPECT_EQ(added.Code, 0) << added.Err;
    EXPECT_EQ(added.ErrLines(), std::vector<std::string>{said + layout.Line});
    const Bytes after = ReadAll(Path("x.dlf"));
    const DecodedLayout decoded =
        DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(after.data()), after.size()));
    EXPECT_EQ(decoded.IgnoredRecords, 0u);
    ASSERT_EQ(decoded.Content.Records.size(), static_cast<size_t>(layout.File[0]) + 1);
    EXPECT_EQ(decoded.Content.Records.back().File, "b.bin");
  }
}

// A record kept for a file not built yet, or one that Load could not
// place, keeps its first sector (or the size its file last had) from every
// file added after it: the layout never holds two records that want one
// sector, to be found out only once both files exist.
TEST_F(CliTest, AddKeepsOffTheSectorsOfRecordsNotPlaced) {
  Input("a.bin", 512);
  Input("c.bin", 512);
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "a.bin", "--row", "1"}).Code, 0);
  ASSERT_EQ(Cli({"add", "disk.dlf", "build/kernel.bin", "--row", "5", "--allow-missing"}).Code, 0);
  const Bytes before = ReadAll(Path("disk.dlf"));
  const std::string kept =
      "sectorsmith-cli: \"disk.dlf\": note: record 2 \"kernel.bin\" (build/kernel.bin) at H0 C0 "
      "S5 is not placed (No such file or directory); it is kept as it was stored";
  const std::string noSpace =
      "sectorsmith-cli: \"disk.dlf\": There is no enough space to put this file at the selected "
      "location";
  const struct {
    std::vector<std::string> Args;
    std::string Why;  // the last line, after "sectorsmith-cli: "disk.dlf": "
  } refused[] = {
      {{"c.bin", "--row", "5"},
       "\"c.bin\": its row 5 overlaps \"kernel.bin\" at row 5, which a record not placed keeps "
       "for its file \"build/kernel.bin\""},
      {{"later.bin", "--row", "5", "--allow-missing"},
       "\"later.bin\": its row 5 overlaps \"kernel.bin\" at row 5, which a record not placed "
       "keeps for its file \"build/kernel.bin\""},
      {{"later.bin", "--row", "1", "--allow-missing"},
       "\"later.bin\": its row 1 overlaps \"a.bin\" at row 1"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Args.front() + " at " + c.Args[2]);
    std::vector<std::string> args{"add", "disk.dlf"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Ran ran = Cli(args);
    EXPECT_EQ(ran.Code, 1);
    EXPECT_THAT(ran.ErrLines(),
                ElementsAre(kept, noSpace, "sectorsmith-cli: \"disk.dlf\": " + c.Why));
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), before));
  }
  // Beside it, as ever.
  EXPECT_EQ(Cli({"add", "disk.dlf", "c.bin", "--row", "6"}).Code, 0);
}

// Two runs that change one layout take turns: each loads what the other
// saved. Twenty at once, each adding its own file at its own row: every
// one that says it added has its record in the layout, and one that could
// not wait its turn says so and fails.
TEST_F(CliTest, ConcurrentAddsToOneLayoutAllLandOrSaySo) {
  constexpr int kRuns = 20;
  ASSERT_EQ(Cli({"new", "disk.dlf", "-o", "disk.img"}).Code, 0);
  for (int i = 0; i < kRuns; ++i) Input("in" + std::to_string(i) + ".bin", 512);
  std::vector<Ran> ran(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      ran[static_cast<size_t>(i)] = Cli({"add", "disk.dlf", "in" + std::to_string(i) + ".bin",
                                         "--row", std::to_string(2 * i + 1)});
    });
  }
  for (std::thread& run : runs) run.join();

  Layout layout;
  const LoadOutcome loaded = LoadLayout(Path("disk.dlf"), layout);
  ASSERT_TRUE(loaded.Loaded);
  EXPECT_TRUE(loaded.Reports.empty());
  int added = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("in" + std::to_string(i) + ".bin");
    const Ran& r = ran[static_cast<size_t>(i)];
    const FileEntry* entry = layout.EntryAt(2 * i + 1);
    if (r.Code == 0) {
      ++added;
      EXPECT_EQ(r.Err, "");
      ASSERT_NE(entry, nullptr) << "said it added, but the record is not there";
      EXPECT_EQ(entry->DisplayName(), "in" + std::to_string(i) + ".bin");
    } else {
      EXPECT_EQ(r.Code, 1);
      EXPECT_THAT(r.Err, StartsWith("sectorsmith-cli: \"disk.dlf\": not changed: another "
                                    "Sectorsmith run is changing \"disk.dlf\""));
      EXPECT_EQ(entry, nullptr);
    }
  }
  EXPECT_EQ(layout.FileCount(), added);
  EXPECT_GT(added, 0);
}

// Two creates of two layouts onto one image: each patch is whole, and
// neither is lost, as when they run one after the other.
TEST_F(CliTest, ConcurrentCreatesOntoOneImageLoseNoPatch) {
  Input("x.bin", 700);
  Input("y.bin", 3000);
  SaveLayoutFile("x.dlf", "disk.img", {{"x.bin", {0, 0, 1}, ""}});
  SaveLayoutFile("y.dlf", "disk.img", {{"y.bin", {0, 1, 1}, ""}});
  const Bytes old = ReadAll(Input("old.img", 40000));
  Bytes both = old;
  const Bytes x = ReadAll(Path("x.bin")), y = ReadAll(Path("y.bin"));
  std::copy(x.begin(), x.end(), both.begin());
  std::copy(y.begin(), y.end(), both.begin() + 36 * 512);  // H0 C1 S1
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir_.Write("disk.img", old);
    Ran first, second;
    std::thread one([&] { first = Cli({"create", "x.dlf", "-q"}); });
    std::thread two([&] { second = Cli({"create", "y.dlf", "-q"}); });
    one.join();
    two.join();
    EXPECT_EQ(first.Code, 0) << first.Err;
    EXPECT_EQ(second.Code, 0) << second.Err;
    EXPECT_TRUE(SameBytes(ReadAll(Path("disk.img")), both));
  }
}

// A run that changes a layout waits for the one changing it now, and
// refuses once it has waited too long; reading it needs no turn.
TEST_F(CliTest, ALayoutAnotherRunIsChangingIsLeftAloneAfterAWait) {
  Input("a.bin", 700);
  SaveLayoutFile("disk.dlf", "disk.img", {{"a.bin", {0, 0, 1}, ""}});
  const Bytes before = ReadAll(Path("disk.dlf"));
  const LockResult held = LockForWriting(Path("disk.dlf"), std::chrono::milliseconds(0));
  ASSERT_TRUE(held.Lock && held.Lock->Holds());

  EXPECT_EQ(Cli({"check", "disk.dlf"}).Code, 0);
  // A shorter wait than the real one, which would only slow the test.
  RunOptions shortWait;
  shortWait.Environment = {"SECTORSMITH_LOCK_WAIT_MS=400"};
  const auto start = std::chrono::steady_clock::now();
  const Ran ran = Cli({"add", "disk.dlf", "a.bin", "--row", "100"}, shortWait);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(ran.Code, 1);
  EXPECT_EQ(ran.Err,
            "sectorsmith-cli: \"disk.dlf\": not changed: another Sectorsmith run is changing "
            "\"disk.dlf\" or another file in its folder, and was still at it after 400 "
            "milliseconds; try again once it is done\n");
  EXPECT_TRUE(SameBytes(ReadAll(Path("disk.dlf")), before));
}

// ------------------------------------------------------------ relative paths

// proj/ holds the layout, its inputs under bin/ and its image under out/,
// named relative to proj/; the program runs in elsewhere/.
TEST_F(CliTest, ARelativeLayoutWorksFromAnotherFolder) {
  BootInput("proj/bin/boot.bin", 512);
  Input("proj/bin/kernel.bin", 5000);
  Input("proj/bin/data.bin", 100);
  fs::create_directories(Path("proj/out"));
  fs::create_directories(Path("elsewhere"));
  SaveLayoutFile("proj/disk.dlf", "out/disk.img",
                 {{"bin/boot.bin", {0, 0, 1}, ""}, {"bin/kernel.bin", {0, 0, 2}, ""}});
  RunOptions elsewhere;
  elsewhere.Folder = Path("elsewhere");

  const Ran created = Cli({"create", "../proj/disk.dlf", "-q"}, elsewhere);
  EXPECT_EQ(created.Code, 0);
  EXPECT_EQ(created.Err, "");
  WindowCreate("proj/disk.dlf", "window.img");
  EXPECT_TRUE(SameBytes(ReadAll(Path("proj/out/disk.img")), ReadAll(Path("window.img"))));
  EXPECT_TRUE(Listing(Path("elsewhere")).empty());

  const Ran verified = Cli({"verify", "../proj/disk.dlf"}, elsewhere);
  EXPECT_EQ(verified.Code, 0);
  EXPECT_EQ(verified.Out, Lines({"record 1 \"boot.bin\" (bin/boot.bin): matches",
                                 "record 2 \"kernel.bin\" (bin/kernel.bin): matches"}));

  // A relative FILE is stored from the layout's folder, an absolute one as given.
  EXPECT_EQ(Cli({"add", "../proj/disk.dlf", "../proj/bin/data.bin", "--row", "20"}, elsewhere).Code,
            0);
  EXPECT_EQ(
      Cli({"add", "../proj/disk.dlf", Path("proj/bin/data.bin"), "--row", "30"}, elsewhere).Code,
      0);
  const Bytes saved = ReadAll(Path("proj/disk.dlf"));
  const DecodedLayout decoded =
      DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()));
  ASSERT_EQ(decoded.Content.Records.size(), 4u);
  EXPECT_EQ(TrimRight(decoded.Content.OutputPath), "out/disk.img");
  EXPECT_EQ(TrimRight(decoded.Content.Records[0].File), "bin/boot.bin");
  EXPECT_EQ(TrimRight(decoded.Content.Records[2].File), "bin/data.bin");
  EXPECT_EQ(TrimRight(decoded.Content.Records[3].File), Path("proj/bin/data.bin"));

  // So is the output of a new layout.
  EXPECT_EQ(Cli({"new", "../proj/new.dlf", "-o", "../proj/out/new.img"}, elsewhere).Code, 0);
  const EncodedLayout expected = EncodeLayoutFile({"out/new.img", {}});
  EXPECT_TRUE(SameBytes(ReadAll(Path("proj/new.dlf")),
                        Bytes(expected.Bytes.begin(), expected.Bytes.end())));
}

// ------------------------------------------------------------------- dump

// A boot file of known bytes at row 1 and 1,300 bytes at rows 3 to 5.
class CliDumpTest : public CliTest {
 protected:
  void SetUp() override {
    dir_.Write("boot.bin", Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 's', 'e', 'c', 't', 'o', 'r',
                                 '!', '\0', '\x01', '\xff'});
    Input("kernel.bin", 1300);
    SaveLayoutFile("disk.dlf", "disk.img",
                   {{"boot.bin", {0, 0, 1}, ""}, {"kernel.bin", {0, 0, 3}, ""}});
  }

  // What hexdump -C prints for `length` bytes of `file` from `offset`;
  // with `everyLine`, what hexdump -C -v does.
  std::string Hexdump(const std::string& file, int64_t offset, int64_t length,
                      bool everyLine = false) {
    const std::string hexdump = SECTORSMITH_HEXDUMP;
    if (hexdump.empty() || hexdump.ends_with("NOTFOUND")) {
      ADD_FAILURE() << "hexdump not found; scripts/install-deps installs bsdextrautils";
      return {};
    }
    std::vector<std::string> args{
        "-C", "-s", std::to_string(offset), "-n", std::to_string(length), Path(file)};
    if (everyLine) args.insert(args.begin() + 1, "-v");
    const Ran ran = RunProgram(hexdump, args);
    EXPECT_EQ(ran.Code, 0) << ran.Err;
    EXPECT_NE(ran.Out.find('|'), std::string::npos) << "hexdump printed no bytes";
    return ran.Out;
  }
};

TEST_F(CliDumpTest, ARowPrintsAsTheClassicHexDumpOfWhatCreateWouldWrite) {
  const std::string head =
      "00000000  48 65 6c 6c 6f 2c 20 73  65 63 74 6f 72 21 00 01  |Hello, sector!..|\n"
      "00000010  ff 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n";
  const std::string zeros =
      "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n";
  // The lines of zeros after the first fold into one "*"; -v shows each.
  const std::string folded = head + "00000020" + zeros + "*\n00000200\n";
  std::string everyLine = head;
  for (int line = 2; line < 32; ++line) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08x", line * 16);
    everyLine += std::string(offset) + zeros;
  }
  everyLine += "00000200\n";
  // A layout is told by its bytes as well as by its name, its options
  // taken.
  fs::copy_file(Path("disk.dlf"), Path("disk.layout"));
  const struct {
    std::vector<std::string> Args;
    const std::string& Out;
  } cases[] = {
      {{"dump", "disk.dlf", "--row", "1"}, folded},
      {{"dump", "disk.dlf", "--at", "0/0/1", "--count", "1"}, folded},
      {{"dump", "disk.layout", "--row", "1", "--fresh"}, folded},
      {{"dump", "disk.dlf", "--row", "1", "-v"}, everyLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, 0);
    EXPECT_EQ(ran.Err, "");
    EXPECT_EQ(ran.Out, c.Out);
  }
  EXPECT_FALSE(fs::exists(Path("disk.img"))) << "dump writes nothing";
}

TEST_F(CliDumpTest, TheLinesAreHexdumpsForTheSameBytes) {
  // Before the image is made: what create would write, held against what
  // it then wrote. The new image ends inside row 5, where the dump ends.
  const Ran before = Cli({"dump", "disk.dlf", "--row", "3", "--count", "3"});
  EXPECT_EQ(before.Code, 0);
  EXPECT_EQ(before.Err, "sectorsmith-cli: \"" + Path("disk.img") +
                            "\": create would end the image at byte 2,324 (in row 5), so the rest "
                            "of rows 3 to 5 would not be there\n");
  ASSERT_EQ(Cli({"create", "disk.dlf", "-q", "--full-disk", "-o", "full.img"}).Code, 0);
  const Ran full =
      Cli({"dump", "disk.dlf", "--full-disk", "-o", "full.img", "--row", "2", "--count", "5"});
  ASSERT_EQ(Cli({"create", "disk.dlf", "-q"}).Code, 0);
  EXPECT_EQ(before.Out, Hexdump("disk.img", 1024, 1300));
  EXPECT_EQ(full.Out, Hexdump("full.img", 512, 5 * 512));

  // Lines of the same bytes, a short line after them and a line like the
  // one before a fold: where hexdump -C folds and where it does not.
  Bytes pattern(4004, 'a');
  pattern[48] = 'b';
  std::fill(pattern.begin() + 3000, pattern.begin() + 3008, '\0');
  dir_.Write("pattern.img", pattern);
  const struct {
    std::vector<std::string> Args;
    std::string File;
    int64_t Offset, Length;
    std::string Err;
    bool EveryLine = false;
  } cases[] = {
      {{"dump", "disk.img", "--at", "0/0/2", "--count", "2"}, "disk.img", 512, 1024, ""},
      {{"dump", "disk.img", "--at", "0/0/2", "--count", "2", "-v"},
       "disk.img",
       512,
       1024,
       "",
       true},
      {{"dump", "pattern.img", "--row", "1", "--count", "8"},
       "pattern.img",
       0,
       4004,
       "sectorsmith-cli: \"pattern.img\": the image ends at byte 4,004 (in row 8), so the rest of "
       "rows 1 to 8 is not "
       "there\n"},
      {{"dump", "pattern.img", "--row", "1", "--count", "8", "-v"},
       "pattern.img",
       0,
       4004,
       "sectorsmith-cli: \"pattern.img\": the image ends at byte 4,004 (in row 8), so the rest of "
       "rows 1 to 8 is not "
       "there\n",
       true},
      {{"dump", "disk.dlf", "--image", "--row", "1", "--count", "6"},
       "disk.img",
       0,
       2324,
       "sectorsmith-cli: \"" + Path("disk.img") +
           "\": the image ends at byte 2,324 (in row 5), so the rest of rows 1 to 6 is not "
           "there\n"},
      {{"dump", "disk.dlf", "--image", "-o", "full.img", "--row", "2879", "--count", "2"},
       "full.img",
       2878 * 512,
       1024,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, 0);
    EXPECT_EQ(ran.Err, c.Err);
    EXPECT_EQ(ran.Out, Hexdump(c.File, c.Offset, c.Length, c.EveryLine));
  }
}

TEST_F(CliDumpTest, WhatCannotBeDumpedIsSaid) {
  const std::string image = "\"" + Path("disk.img") + "\"";
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Err;
    size_t Lines = 0;  // of standard output
  } cases[] = {
      {{"dump", "disk.dlf"},
       2,
       "dump: say where with --at H/C/S or --row N (see 'sectorsmith-cli dump --help')"},
      {{"dump", "disk.dlf", "--at", "0/80/1"},
       2,
       "dump: --at: \"0/80/1\": its cylinder \"80\" is out of range 0 to 79 (see "
       "'sectorsmith-cli dump --help')"},
      {{"dump", "disk.dlf", "--row", "1", "--count", "0"},
       2,
       "dump: --count: \"0\" is out of range 1 to 2147483647 (see 'sectorsmith-cli dump "
       "--help')"},
      {{"dump", "disk.dlf", "--row", "1", "--count", "2147483648"},
       2,
       "dump: --count: \"2147483648\" is out of range 1 to 2147483647 (see 'sectorsmith-cli "
       "dump --help')"},
      {{"dump", "disk.img", "--row", "1", "--full-disk"},
       2,
       "dump: --full-disk is for a layout (.dlf); an image is dumped as it is (see "
       "'sectorsmith-cli dump --help')"},
      {{"dump", "disk.dlf", "--row", "1", "--image"}, 1, image + ": No such file or directory"},
      {{"dump", "disk.dlf", "--row", "2879", "--count", "5"},
       0,
       image + ": create would end the image before row 2879, so rows 2879 to 2880 would not be "
               "there\nsectorsmith-cli: --count 5 from row 2879 runs past the disk's last row, "
               "2880: rows 2879 to 2880 are shown"},
      {{"dump", "disk.dlf", "--full-disk", "--row", "2880", "--count", "2"},
       0,
       "--count 2 from row 2880 runs past the disk's last row, 2880: row 2880 is shown",
       3},
      // A count past the disk's rows, even past all 2880, is cut at its end.
      {{"dump", "disk.dlf", "--full-disk", "-v", "--row", "2870", "--count", "5000"},
       0,
       "--count 5000 from row 2870 runs past the disk's last row, 2880: rows 2870 to 2880 are "
       "shown",
       11 * 32 + 1},
      {{"dump", "disk.dlf", "--full-disk", "-v", "--row", "1", "--count", "2147483647"},
       0,
       "--count 2147483647 from row 1 runs past the disk's last row, 2880: rows 1 to 2880 are "
       "shown",
       2880 * 32 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const Ran ran = Cli(c.Args);
    EXPECT_EQ(ran.Code, c.Code);
    EXPECT_EQ(ran.Err, "sectorsmith-cli: " + c.Err + "\n");
    EXPECT_EQ(static_cast<size_t>(std::count(ran.Out.begin(), ran.Out.end(), '\n')), c.Lines);
  }

  // A file gone since it was placed: create would write nothing.
  fs::remove(Path("kernel.bin"));
  const Ran gone = Cli({"dump", "disk.dlf", "--row", "3"});
  EXPECT_EQ(gone.Code, 1);
  EXPECT_EQ(gone.Out, "");
  EXPECT_THAT(gone.Err, HasSubstr("kernel.bin"));
  EXPECT_THAT(gone.Err, HasSubstr("create would write nothing"));
}

}  // namespace
}  // namespace sectorsmith
