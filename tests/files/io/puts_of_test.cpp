#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
      seen.push_back(fs::path(put.Source).lexically_relative(root).string() + " > " +
                     put.TargetPath());
    }
  }
  return seen;
}

// tree/: b.txt, a.txt, sub/c.txt, void/ (empty), up -> tree (a link to a
// folder), fifo (neither file nor folder), and lnk.txt -> a.txt.
struct Tree {
  TempDir dir;
  Tree() {
    fs::create_directories(dir.Path("tree/sub"));
    fs::create_directories(dir.Path("tree/void"));
    dir.Write("tree/b.txt", 3);
    dir.Write("tree/a.txt", 3);
    dir.Write("tree/sub/c.txt", 3);
    fs::create_directory_symlink(dir.Path("tree"), dir.Path("tree/up"));
    fs::create_symlink(dir.Path("tree/a.txt"), dir.Path("tree/lnk.txt"));
    ::mkfifo(dir.Path("tree/fifo").c_str(), 0600);
  }
};

TEST(PutsOf, AFolderGivesWhatItHoldsInByteOrderFilesFirst) {
  Tree t;
  const std::vector<std::string> expected{
      "tree/a.txt > /BOOT/tree/a.txt",     "tree/b.txt > /BOOT/tree/b.txt",
      "tree/lnk.txt > /BOOT/tree/lnk.txt", "tree/sub/c.txt > /BOOT/tree/sub/c.txt",
      "[/BOOT/tree/void]",
  };
  EXPECT_EQ(Seen(PutsOf(t.dir.Path("tree"), "/BOOT/"), t.dir.Path("")), expected);
  // Given with a slash at its end, or into a folder without one, the same.
  EXPECT_EQ(Seen(PutsOf(t.dir.Path("tree/"), "/BOOT"), t.dir.Path("")), expected);
}

TEST(PutsOf, AnythingButAFolderIsOneFilePut) {
  Tree t;
  for (const char* name : {"tree/a.txt", "tree/lnk.txt", "tree/fifo", "tree/missing"}) {
    const std::vector<PutFile> puts = PutsOf(t.dir.Path(name), "/");
    ASSERT_EQ(puts.size(), 1u) << name;
    EXPECT_EQ(puts[0].What, PutFile::Kind::File) << name;
    EXPECT_EQ(puts[0].Source, t.dir.Path(name));
    EXPECT_EQ(puts[0].Folder, "/");
  }
}

TEST(PutsOf, AnEmptyFolderIsPutAsOne) {
  Tree t;
  const std::vector<PutFile> puts = PutsOf(t.dir.Path("tree/void"), "/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].What, PutFile::Kind::Folder);
  EXPECT_EQ(puts[0].TargetPath(), "/void");
}

TEST(PutsOf, AFolderThatCannotBeReadIsNotTakenForAnEmptyOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  Tree t;
  ASSERT_EQ(::chmod(t.dir.Path("tree/void").c_str(), 0), 0);
  const std::vector<PutFile> puts = PutsOf(t.dir.Path("tree"), "/");
  ASSERT_FALSE(puts.empty());
  // Put as a file of its own path, which planning refuses for what it is.
  EXPECT_EQ(puts.back().What, PutFile::Kind::File);
  EXPECT_EQ(puts.back().Source, t.dir.Path("tree/void"));
  EXPECT_EQ(puts.back().TargetPath(), "/tree/void");
  ::chmod(t.dir.Path("tree/void").c_str(), 0700);
}

}  // namespace
}  // namespace sectorsmith
