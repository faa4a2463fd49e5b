/*
 * Builds small folder trees on disk and checks what PutsOfFolder makes of them: a sorted list of
 * puts, or no puts and a Problem that names the path at fault. Each test makes its own Tree in a
 * fresh TempDir, so a FIFO, a link or a mode set by one cannot reach another. Seen flattens the
 * puts to text, so that one comparison covers sources, targets and order together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/io/inputs.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;

// Each put as "source > path" for a file, "[path]" for an empty folder,
// sources relative to `root`.
std::vector<std::string> Seen(const std::vector<PutFile>& puts, const std::string& root) {
  std::vector<std::string> seen;
  for (const PutFile& put : puts) {
    if (put.What == PutFile::Kind::Folder) {
      seen.push_back("[" + put.Folder + put.Name + "]");
    } else {
      // lexically_relative works on the text alone and follows no link, so z.txt shows under its
      // own name and not as a.txt, which it points to.
      seen.push_back(fs::path(put.Source).lexically_relative(root).string() + " > " +
                     put.TargetPath());
    }
  }
  return seen;
}

// tree/: b.txt, a.txt, m/c.txt, void/ (empty), z.txt -> a.txt (a link to
// a file).
struct Tree {
  TempDir dir;
  // b.txt is written before a.txt, so a listing in the order of creation would not pass for a
  // sorted one.
  Tree() {
    fs::create_directories(dir.Path("tree/m"));
    fs::create_directories(dir.Path("tree/void"));
    dir.Write("tree/b.txt", 3);
    dir.Write("tree/a.txt", 3);
    dir.Write("tree/m/c.txt", 3);
    fs::create_symlink(dir.Path("tree/a.txt"), dir.Path("tree/z.txt"));
  }
};

TEST(PutsOfFolder, EachFileAndFolderInByteOrderAnEmptyFolderAsOne) {
  Tree t;
  PutFile like;
  like.Contiguous = true;
  like.Attributes = kPutReadOnly;
  // The target names the folder the contents go into, not its parent: a.txt lands at
  // /BOOT/tree/a.txt. Files and folders are sorted together, so m/c.txt comes before z.txt.
  const FolderPuts made = PutsOfFolder(t.dir.Path("tree"), "/BOOT/tree", like);
  EXPECT_EQ(made.Problem, "");
  const std::vector<std::string> expected{
      "tree/a.txt > /BOOT/tree/a.txt", "tree/b.txt > /BOOT/tree/b.txt",
      "tree/m/c.txt > /BOOT/tree/m/c.txt", "[/BOOT/tree/void]",
      "tree/z.txt > /BOOT/tree/z.txt",
  };
  EXPECT_EQ(Seen(made.Puts, t.dir.Path("")), expected);
  // Every put carries the marks asked for.
  for (const PutFile& put : made.Puts) {
    EXPECT_TRUE(put.Contiguous);
    EXPECT_EQ(put.Attributes, kPutReadOnly);
  }
  // An empty folder alone is one put.
  EXPECT_EQ(Seen(PutsOfFolder(t.dir.Path("tree/void"), "/void/", {}).Puts, t.dir.Path("")),
            std::vector<std::string>{"[/void]"});
}

struct Stop {
  const char* Name;
  std::function<void(const TempDir&)> Make;  // into tree/m
  const char* Problem;                       // after the path, quoted
};

// GoogleTest finds this by the type's namespace and prints the name for a failed case, not the
// bytes of the struct.
void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.Name; }

class PutsOfFolderStops : public testing::TestWithParam<Stop> {};

TEST_P(PutsOfFolderStops, AtWhatIsNoFileOrFolderNothingIsPut) {
  Tree t;
  // Adds tree/m/x, which sorts after a.txt, b.txt and m/c.txt. Those are good files, yet the
  // result must hold none of them.
  GetParam().Make(t.dir);
  const FolderPuts made = PutsOfFolder(t.dir.Path("tree"), "/tree/", {});
  EXPECT_TRUE(made.Puts.empty());
  EXPECT_EQ(made.Problem, "\"" + t.dir.Path("tree/m/x") + "\"" + GetParam().Problem);
}

constexpr const char* kNoFile =
    " is no regular file or folder (a device, a FIFO, a socket, or a link to a folder, which is "
    "not followed)";

INSTANTIATE_TEST_SUITE_P(
    , PutsOfFolderStops,
    testing::Values(
        Stop{"Fifo", [](const TempDir& d) { ::mkfifo(d.Path("tree/m/x").c_str(), 0600); },
             kNoFile},
        // A link up the tree would walk it for ever.
        Stop{"LinkToAFolder",
             [](const TempDir& d) { fs::create_directory_symlink(d.Path("tree"), d.Path("tree/m/x")); },
             kNoFile},
        Stop{"BrokenLink",
             [](const TempDir& d) { fs::create_symlink(d.Path("gone"), d.Path("tree/m/x")); },
             kNoFile}),
    [](const testing::TestParamInfo<Stop>& info) { return std::string(info.param.Name); });

TEST(PutsOfFolder, AFolderThatCannotBeListedIsNotTakenForAnEmptyOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any folder";
  Tree t;
  ASSERT_EQ(::chmod(t.dir.Path("tree/void").c_str(), 0), 0);
  // The mode is put back right after the call, before the checks, so the folder can be listed
  // again whatever they find.
  const FolderPuts made = PutsOfFolder(t.dir.Path("tree"), "/tree/", {});
  ::chmod(t.dir.Path("tree/void").c_str(), 0700);
  EXPECT_TRUE(made.Puts.empty());
  EXPECT_EQ(made.Problem,
            "the folder \"" + t.dir.Path("tree/void") + "\" cannot be listed: Permission denied");
}

}  // namespace
}  // namespace sectorsmith
