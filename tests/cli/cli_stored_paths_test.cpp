// sectorsmith-cli with layouts made elsewhere: written on Windows, with
// backslashes, drive letters, other letter case and Windows-1252 names, or
// moved away from their files. Each layout here is written byte for byte as
// Windows writes it, not through the program's own encoder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.h"
#include "files/store/layout_file.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kCli = SECTORSMITH_CLI;

// A record as Windows stores it: Windows-1252 bytes.
struct RawRecord {
  std::string File;
  std::string Name;
  int32_t Head = 0, Cylinder = 0, Sector = 1;
};

void PutText(Bytes& bytes, const std::string& text, size_t width) {
  std::string field = text;
  field.resize(width, ' ');
  bytes.insert(bytes.end(), field.begin(), field.end());
}

void PutInt(Bytes& bytes, int32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

Bytes RawLayout(const std::string& output, const std::vector<RawRecord>& records,
                const std::string& after = {}) {
  Bytes bytes;
  PutInt(bytes, static_cast<int32_t>(records.size()), 2);
  PutText(bytes, output, 256);
  for (const RawRecord& r : records) {
    PutText(bytes, r.File, 256);
    PutText(bytes, r.Name, 64);
    PutInt(bytes, r.Head, 4);
    PutInt(bytes, r.Cylinder, 4);
    PutInt(bytes, r.Sector, 4);
  }
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

// The path field of record `index` (from 0), trimmed.
std::string StoredPath(const Bytes& layout, size_t index) {
  const size_t at = kLayoutHeaderSize + kLayoutRecordSize * index;
  std::string field(layout.begin() + static_cast<ptrdiff_t>(at),
                    layout.begin() + static_cast<ptrdiff_t>(at + 256));
  field.erase(field.find_last_not_of(' ') + 1);
  return field;
}

// Every name under `folder` that holds a backslash.
std::vector<std::string> NamesWithABackslash(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find('\\') != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// <root>/proj holds a layout made on Windows, with its files in other
// letter case and one (kernel) moved to <root>/moved; the program runs in
// <root>/elsewhere.
class CliStoredPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.Path("")).string();
    for (const char* folder : {"proj/Sub", "proj/Data", "moved/deep", "elsewhere"}) {
      fs::create_directories(Path(folder));
    }
    boot_ = dir_.Write("proj/Sub/Boot.bin", 700);
    senal_ = dir_.Write("proj/Data/Se\xC3\xB1" "al.bin", 1200);
    kernel_ = dir_.Write("moved/deep/KERNEL.BIN", 3000);
    layout_ = Path("proj/win.dlf");
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // Runs in <root>/elsewhere.
  Ran Cli(const std::vector<std::string>& args) {
    RunOptions options;
    options.Folder = Path("elsewhere");
    return RunProgram(kCli, args, options);
  }

  // Boot, a cp1252 name in other letter case, the moved kernel; Windows
  // output beside the layout.
  Bytes WindowsLayout(const std::string& output = "C:\\floppy\\win.img") {
    return RawLayout(output, {{"sub\\BOOT.BIN", "boot", 0, 0, 1},
                              {"data\\SE\xD1" "AL.BIN", "Se\xF1" "al", 0, 0, 5},
                              {"C:\\floppy\\kernel.bin", "kernel", 0, 1, 1}},
                     "after");
  }

  TempDir dir_;
  std::string root_, boot_, senal_, kernel_, layout_;
};

TEST_F(CliStoredPathsTest, CreateReadsWindowsPathsAndWritesTheImageBesideTheLayout) {
  dir_.Write("proj/win.dlf", WindowsLayout());

  // The kernel's absolute Windows path is missing until a search finds it.
  const Ran refused = Cli({"create", "../proj/win.dlf"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_THAT(refused.Err, HasSubstr("\"C:\\floppy\\kernel.bin\" is an absolute Windows path"));
  EXPECT_FALSE(fs::exists(Path("proj/win.img")));

  const Ran created = Cli({"create", "../proj/win.dlf", "--search", "../moved", "-q"});
  ASSERT_EQ(created.Code, 0) << created.Err;
  EXPECT_EQ(created.Out, "");
  const std::vector<std::string> expectedNotes{
      "sectorsmith-cli: \"../proj/win.dlf\": record 1 \"boot\": \"sub\\BOOT.BIN\" read as "
      "\"Sub/Boot.bin\" (Windows path, letter case differs)",
      "sectorsmith-cli: \"../proj/win.dlf\": record 2 \"Se\xC3\xB1" "al\": \"data\\SE\xC3\x91"
      "AL.BIN\" read as \"Data/Se\xC3\xB1" "al.bin\" (Windows path, letter case differs)",
      "sectorsmith-cli: \"../proj/win.dlf\": record 3 \"kernel\": \"C:\\floppy\\kernel.bin\" "
      "found as \"../moved/deep/KERNEL.BIN\" (searched by name in \"../moved\")",
      "sectorsmith-cli: \"../proj/win.dlf\": \"C:\\floppy\\win.img\" is a Windows path: the image "
      "is written as \"win.img\" beside the layout",
  };
  const std::vector<std::string> lines = created.ErrLines();
  for (const std::string& note : expectedNotes) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1) << note << "\n" << created.Err;
  }

  // Each input's bytes at its stored address, in win.img beside the layout.
  const Bytes image = ReadAll(Path("proj/win.img"));
  const struct {
    std::string File;
    size_t Offset;
  } placed[] = {{boot_, 0}, {senal_, 4 * 512}, {kernel_, 36 * 512}};
  for (const auto& p : placed) {
    const Bytes input = ReadAll(p.File);
    ASSERT_GE(image.size(), p.Offset + input.size()) << p.File;
    EXPECT_TRUE(std::equal(input.begin(), input.end(), image.begin() + static_cast<ptrdiff_t>(p.Offset)))
        << p.File;
  }
  EXPECT_THAT(NamesWithABackslash(root_), ::testing::IsEmpty());
  EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
  // The layout is only read.
  EXPECT_EQ(ReadAll(layout_), WindowsLayout());

  // -o still names the image, and then nothing is said of the layout's.
  const Ran given = Cli({"create", "../proj/win.dlf", "--search", "../moved", "-q", "-o", "mine.img"});
  EXPECT_EQ(given.Code, 0) << given.Err;
  EXPECT_THAT(given.Err, Not(HasSubstr("beside the layout")));
  EXPECT_TRUE(fs::exists(Path("elsewhere/mine.img")));
}

TEST_F(CliStoredPathsTest, ARelativeWindowsOutputIsAFolderBesideTheLayout) {
  fs::create_directories(Path("proj/OUT"));
  dir_.Write("proj/win.dlf", RawLayout("out\\disk.img", {{"sub\\boot.bin", "", 0, 0, 1}}));
  const Ran created = Cli({"create", "../proj/win.dlf", "-q"});
  ASSERT_EQ(created.Code, 0) << created.Err;
  EXPECT_THAT(created.Err, HasSubstr("\"out\\disk.img\" read as \"OUT/disk.img\""));
  EXPECT_TRUE(fs::exists(Path("proj/OUT/disk.img")));
  EXPECT_THAT(NamesWithABackslash(root_), ::testing::IsEmpty());

  // check and verify take the same image.
  const Ran checked = Cli({"check", "../proj/win.dlf"});
  EXPECT_EQ(checked.Code, 0) << checked.Err;
  EXPECT_THAT(checked.Out, HasSubstr(Path("proj/OUT/disk.img")));
  EXPECT_EQ(Cli({"verify", "../proj/win.dlf"}).Code, 0);
}

TEST_F(CliStoredPathsTest, CheckWithASearchResolvesWithoutChangingTheLayout) {
  dir_.Write("proj/win.dlf", WindowsLayout());
  const Ran without = Cli({"check", "../proj/win.dlf"});
  EXPECT_EQ(without.Code, 1);
  EXPECT_THAT(without.Out, HasSubstr("record 3 \"kernel\" (C:\\floppy\\kernel.bin) at H0 C1 S1: "
                                     "refused: \"C:\\floppy\\kernel.bin\" is an absolute Windows "
                                     "path, which cannot exist here"));
  const Ran with = Cli({"check", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(with.Code, 0) << with.Err;
  EXPECT_THAT(with.Out, HasSubstr("record 3 \"kernel\" (C:\\floppy\\kernel.bin) at H0 C1 S1: "
                                  "placed, 3,000 bytes"));
  EXPECT_EQ(ReadAll(layout_), WindowsLayout());

  // map --json says where each input was found, and by which rule.
  const Ran map = Cli({"map", "../proj/win.dlf", "--json"});
  ASSERT_EQ(map.Code, 1);  // the kernel is refused without a search
  const nlohmann::json document = nlohmann::json::parse(map.Out);
  const nlohmann::json& first = document["runs"][0];
  EXPECT_EQ(first["path"], "sub\\BOOT.BIN");
  EXPECT_EQ(first["found"]["path"], Path("proj/Sub/Boot.bin"));
  EXPECT_EQ(first["found"]["how"], "letter case");
  EXPECT_EQ(document["runs"][1]["found"]["path"], Path("proj/Data/Se\xC3\xB1" "al.bin"));
}

TEST_F(CliStoredPathsTest, RelinkRewritesOnlyThePathFieldsItFinds) {
  const Bytes before = WindowsLayout();
  dir_.Write("proj/win.dlf", before);

  const Ran dry = Cli({"relink", "../proj/win.dlf", "--search", "..", "--dry-run"});
  EXPECT_EQ(dry.Code, 0) << dry.Err;
  EXPECT_EQ(dry.Out,
            "record 1 \"boot\" (sub\\BOOT.BIN): would be stored as \"Sub/Boot.bin\": "
            "\"sub\\BOOT.BIN\" read as \"Sub/Boot.bin\" (Windows path, letter case differs)\n"
            "record 2 \"Se\xC3\xB1" "al\" (data\\SE\xC3\x91" "AL.BIN): would be stored as \"Data/Se"
            "\xC3\xB1" "al.bin\": \"data\\SE\xC3\x91" "AL.BIN\" read as \"Data/Se\xC3\xB1"
            "al.bin\" (Windows path, letter case differs)\n"
            "record 3 \"kernel\" (C:\\floppy\\kernel.bin): would be stored as \"" +
                Path("moved/deep/KERNEL.BIN") +
                "\": \"C:\\floppy\\kernel.bin\" found as \"../moved/deep/KERNEL.BIN\" (searched by "
                "name in \"..\")\n"
                "\"../proj/win.dlf\": 3 paths would be rewritten; nothing was changed (--dry-run)\n");
  EXPECT_EQ(ReadAll(layout_), before);

  const Ran relinked = Cli({"relink", "../proj/win.dlf", "--search", ".."});
  EXPECT_EQ(relinked.Code, 0) << relinked.Err;
  EXPECT_THAT(relinked.Out, HasSubstr("\"../proj/win.dlf\": 3 paths rewritten\n"));
  const Bytes after = ReadAll(layout_);
  ASSERT_EQ(after.size(), before.size());
  // Found below the layout's folder: relative, in Windows-1252; elsewhere: absolute.
  EXPECT_EQ(StoredPath(after, 0), "Sub/Boot.bin");
  EXPECT_EQ(StoredPath(after, 1), "Data/Se\xF1" "al.bin");
  EXPECT_EQ(StoredPath(after, 2), Path("moved/deep/KERNEL.BIN"));
  // Every byte but the path fields is as Windows wrote it, the bytes after
  // the records included.
  for (size_t i = 0; i < after.size(); ++i) {
    const bool inPath = i >= kLayoutHeaderSize &&
                        (i - kLayoutHeaderSize) % kLayoutRecordSize < 256 &&
                        i < kLayoutHeaderSize + 3 * kLayoutRecordSize;
    if (!inPath) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }

  // Now every input is where the layout says: nothing more to find or say.
  const Ran again = Cli({"relink", "../proj/win.dlf", "--search", ".."});
  EXPECT_EQ(again.Code, 0);
  EXPECT_THAT(again.Out, HasSubstr("record 1 \"boot\" (Sub/Boot.bin): found as stored\n"));
  EXPECT_THAT(again.Out, HasSubstr("0 paths rewritten"));
  EXPECT_EQ(ReadAll(layout_), after);
  const Ran created = Cli({"create", "../proj/win.dlf", "-q"});
  EXPECT_EQ(created.Code, 0) << created.Err;
  EXPECT_THAT(created.Err, Not(HasSubstr(" read as ")));
  EXPECT_THAT(created.Err, Not(HasSubstr(" found as ")));
}

TEST_F(CliStoredPathsTest, AnAmbiguousNameIsNeverTaken) {
  fs::create_directories(Path("moved/other"));
  dir_.Write("moved/other/kernel.bin", 10);  // a second kernel.bin, in other letter case
  const Bytes before = RawLayout("disk.img", {{"C:\\floppy\\kernel.bin", "kernel", 0, 0, 1},
                                              {"C:\\gone.bin", "gone", 0, 1, 1}});
  dir_.Write("proj/win.dlf", before);

  const std::string both = "\"../moved/deep/KERNEL.BIN\" and \"../moved/other/kernel.bin\"";
  const Ran relinked = Cli({"relink", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(relinked.Code, 1);
  EXPECT_THAT(relinked.Out, HasSubstr("record 1 \"kernel\" (C:\\floppy\\kernel.bin): ambiguous, "
                                      "not taken: \"C:\\floppy\\kernel.bin\": 2 files named "
                                      "\"kernel.bin\" in \"../moved\", none taken: " +
                                      both + "\n"));
  EXPECT_THAT(relinked.Out, HasSubstr("record 2 \"gone\" (C:\\gone.bin): still missing: "));
  EXPECT_THAT(relinked.Err, HasSubstr("2 records still name files not found"));
  EXPECT_EQ(ReadAll(layout_), before);

  const Ran created = Cli({"create", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(created.Code, 1);
  EXPECT_THAT(created.Err, HasSubstr(both));
  EXPECT_FALSE(fs::exists(Path("proj/disk.img")));
}

// A search that stopped short of a folder may have missed a second file of
// the name: the one it met is not taken, by create or by relink.
TEST_F(CliStoredPathsTest, AMatchFromASearchCutShortIsNeverTaken) {
  // Nine levels of folders below the search: one more than it reads.
  fs::create_directories(Path("moved/1/2/3/4/5/6/7/8/9"));
  const Bytes before = RawLayout("disk.img", {{"C:\\floppy\\kernel.bin", "kernel", 0, 0, 1}});
  dir_.Write("proj/win.dlf", before);
  const std::string cut =
      "the search of \"../moved\" was cut short: folders more than 8 levels down were not read";
  const std::string notTaken = "\"C:\\floppy\\kernel.bin\" found, but the search did not cover "
                               "everything: \"../moved/deep/KERNEL.BIN\" is not taken (" + cut + ")";

  const Ran relinked = Cli({"relink", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(relinked.Code, 1);
  EXPECT_EQ(relinked.Out, "record 1 \"kernel\" (C:\\floppy\\kernel.bin): not taken: " + notTaken +
                              "\n\"../proj/win.dlf\": 0 paths rewritten\n");
  EXPECT_THAT(relinked.Err, HasSubstr("\"../proj/win.dlf\": " + cut + "\n"));
  EXPECT_EQ(ReadAll(layout_), before);

  const Ran created = Cli({"create", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(created.Code, 1);
  EXPECT_THAT(created.Err, HasSubstr("record 1 \"kernel\" (C:\\floppy\\kernel.bin) at H0 C0 S1: " +
                                     notTaken + "\n"));
  const Ran checked = Cli({"check", "../proj/win.dlf", "--search", "../moved"});
  EXPECT_EQ(checked.Code, 1);
  EXPECT_THAT(checked.Out, HasSubstr("record 1 \"kernel\" (C:\\floppy\\kernel.bin) at H0 C0 S1: "
                                     "refused: " + notTaken + "\n"));
  EXPECT_FALSE(fs::exists(Path("proj/disk.img")));
  EXPECT_EQ(ReadAll(layout_), before);
}

// A relative name without a backslash, in other letter case than the file
// beside the layout: found, and said, as a Windows path's parts are.
TEST_F(CliStoredPathsTest, ARelativeNameInOtherLetterCaseIsFoundAndSaid) {
  dir_.Write("proj/Kernel.bin", 600);
  dir_.Write("proj/win.dlf", RawLayout("disk.img", {{"KERNEL.BIN", "kernel", 0, 0, 2},
                                                    {"SUB/boot.bin", "boot", 0, 0, 5}}));
  const Ran created = Cli({"create", "../proj/win.dlf", "-q"});
  EXPECT_EQ(created.Code, 0) << created.Err;
  EXPECT_EQ(created.ErrLines(),
            (std::vector<std::string>{
                "sectorsmith-cli: \"../proj/win.dlf\": record 1 \"kernel\": \"KERNEL.BIN\" read as "
                "\"Kernel.bin\" (letter case differs)",
                "sectorsmith-cli: \"../proj/win.dlf\": record 2 \"boot\": \"SUB/boot.bin\" read as "
                "\"Sub/Boot.bin\" (letter case differs)"}));
  const Bytes image = ReadAll(Path("proj/disk.img"));
  ASSERT_EQ(image.size(), 4 * 512u + 700u);
  EXPECT_TRUE(std::equal(image.begin() + 512, image.begin() + 1112,
                         ReadAll(Path("proj/Kernel.bin")).begin()));
  EXPECT_TRUE(std::equal(image.begin() + 2048, image.end(), ReadAll(boot_).begin()));
}

TEST_F(CliStoredPathsTest, ASearchFolderThatCannotBeSearchedIsSaid) {
  dir_.Write("proj/win.dlf", WindowsLayout());
  const struct {
    const char* Folder;
    const char* Said;
  } cases[] = {
      {"../proj/win.dlf", "\"../proj/win.dlf\" is not a folder"},
      {"../none", "\"../none\" does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    for (const char* command : {"relink", "check", "create"}) {
      const Ran ran = Cli({command, "../proj/win.dlf", "--search", c.Folder});
      EXPECT_EQ(ran.Code, 1) << command;
      EXPECT_THAT(ran.Err, HasSubstr(c.Said)) << command;
    }
  }
  EXPECT_EQ(ReadAll(layout_), WindowsLayout());
  EXPECT_FALSE(fs::exists(Path("proj/win.img")));
  // relink cannot run without a folder to search.
  EXPECT_EQ(Cli({"relink", "../proj/win.dlf"}).Code, 2);
}

}  // namespace
}  // namespace sectorsmith
