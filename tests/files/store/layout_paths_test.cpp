/*
 * Checks the path arithmetic behind saved layouts: FolderOf gives the folder of a file, and
 * PathForLayout turns a path seen from the current folder into one seen from the layout's folder.
 * Absolute and empty paths pass through unchanged.
 */
#include "files/store/layout_paths.h"
#include "files/io/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;

TEST(LayoutPaths, FolderOfAFile) {
  EXPECT_EQ(FolderOf("a/b/disk.dlf"), "a/b");
  EXPECT_EQ(FolderOf("disk.dlf"), ".");
  EXPECT_EQ(FolderOf("/disk.dlf"), "/");
  EXPECT_EQ(FolderOf("../disk.dlf"), "..");
}

// Run from <root>/elsewhere, with the layout somewhere under <root>.
TEST(LayoutPaths, ARelativePathIsStoredFromTheLayoutsFolder) {
  TempDir dir;
  fs::create_directories(dir.Path("elsewhere"));
  // The current folder is reported with links resolved, so the root must be too, or the absolute
  // layout path below might not share its beginning.
  const fs::path root = fs::canonical(dir.Path(""));
  const struct {
    const char* Path;
    const char* Layout;
    std::string Stored;
  } cases[] = {
      {"../proj/bin/data.bin", "../proj/disk.dlf", "bin/data.bin"},
      {"bin/data.bin", "disk.dlf", "bin/data.bin"},
      {"./bin/../bin/data.bin", "./disk.dlf", "bin/data.bin"},
      {"data.bin", "../proj/disk.dlf", "../elsewhere/data.bin"},
      {"../other/x.bin", "../proj/sub/disk.dlf", "../../other/x.bin"},
      {"../proj/disk.bin", "../proj/disk.dlf", "disk.bin"},
      {"/abs/data.bin", "../proj/disk.dlf", "/abs/data.bin"},
      {"", "../proj/disk.dlf", ""},
  };
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(root / "elsewhere");
  for (const auto& c : cases) {
    EXPECT_EQ(PathForLayout(c.Path, c.Layout), c.Stored) << c.Path << " for " << c.Layout;
  }
  // An absolute layout path works the same way.
  EXPECT_EQ(PathForLayout("../proj/bin/data.bin", (root / "proj/disk.dlf").string()),
            "bin/data.bin");
  fs::current_path(before);
}

}  // namespace
}  // namespace sectorsmith
