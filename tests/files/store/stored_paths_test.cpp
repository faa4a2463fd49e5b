#include "files/store/stored_paths.h"
#include "files/store/relink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "layout/base/text.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;

const char* HowText(Finding how) {
  switch (how) {
    case Finding::AsStored: return "AsStored";
    case Finding::WindowsPath: return "WindowsPath";
    case Finding::LetterCase: return "LetterCase";
    case Finding::Searched: return "Searched";
    case Finding::SearchCutShort: return "SearchCutShort";
    case Finding::BesideLayout: return "BesideLayout";
    case Finding::Missing: return "Missing";
    case Finding::Ambiguous: return "Ambiguous";
  }
  return "?";
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << "x";
}

TEST(StoredPaths, WhatAPathIs) {
  const struct {
    const char* Stored;
    bool Windows;
    bool Absolute;
    const char* Last;
  } cases[] = {
      {"sub\\boot.bin", true, false, "boot.bin"},
      {"C:\\floppy\\kernel.bin", true, true, "kernel.bin"},
      {"c:kernel\\x.bin", true, true, "x.bin"},  // drive-relative: still not here
      {"\\\\server\\share\\disk.img", true, true, "disk.img"},
      {"\\boot.bin", true, true, "boot.bin"},
      {"bin/boot.bin", false, false, "boot.bin"},
      {"odd\\name/boot.bin", false, false, "boot.bin"},  // a slash: a Linux path
      {"/abs/x.bin", false, false, "x.bin"},
      {"plain.bin", false, false, "plain.bin"},
      {"1:\\x.bin", true, false, "x.bin"},  // no drive letter
      {"folder\\", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(IsWindowsPath(c.Stored), c.Windows);
    EXPECT_EQ(IsAbsoluteWindowsPath(c.Stored), c.Absolute);
    EXPECT_EQ(LastPart(c.Stored), c.Last);
  }
}

// A layout in <root>/lay with its files, some of them elsewhere, and a
// folder to search in <root>/search.
class StoredPathsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.Path("")).string();
    for (const char* file :
         {"lay/plain.bin", "lay/Sub/BOOT.bin", "lay/dup/X.bin", "lay/dup/x.BIN", "lay/we\\ird",
          "lay/Se\xC3\xB1" "al.bin", "lay/Twin/a.bin", "lay/TWIN/a.bin", "other/kernel.bin",
          "search/deep/er/KERNEL.BIN", "search/x/loader.bin", "search/y/LOADER.bin"}) {
      Touch(At(file));
    }
  }
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Layout() const { return At("lay"); }

  TempDir dir_;
  std::string root_;
};

TEST_F(StoredPathsTree, InputsAreFoundByTheirRulesOrRefused) {
  const FolderSearch search(At("search"));
  ASSERT_EQ(search.Error(), "");
  ASSERT_EQ(search.CutShort(), "");
  const struct {
    const char* Stored;
    bool Search;
    Finding How;
    const char* Path;  // from <root>
    std::vector<std::string> Matches;
  } cases[] = {
      {"plain.bin", false, Finding::AsStored, "lay/plain.bin", {}},
      // A Linux name holding a backslash, there as stored: never split.
      {"we\\ird", false, Finding::AsStored, "lay/we\\ird", {}},
      {"Sub\\BOOT.bin", false, Finding::WindowsPath, "lay/Sub/BOOT.bin", {}},
      {"sub\\boot.BIN", false, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      {"SUB\\\\Boot.Bin", false, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      // Latin-1 letters fold too: Ñ is ñ's capital.
      {".\\SE\xC3\x91" "AL.BIN", false, Finding::LetterCase, "lay/Se\xC3\xB1" "al.bin", {}},
      {"gone\\..\\Sub\\.\\boot.bin", false, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      {"..\\other\\kernel.bin", false, Finding::WindowsPath, "lay/../other/kernel.bin", {}},
      {"Sub\\..\\..\\lay\\plain.bin", false, Finding::WindowsPath, "lay/../lay/plain.bin", {}},
      // Two names that fold alike: neither is taken, both are named.
      {"dup\\x.bin", false, Finding::Ambiguous, "", {"lay/dup/X.bin", "lay/dup/x.BIN"}},
      {"twin\\A.BIN", false, Finding::Ambiguous, "", {"lay/TWIN", "lay/Twin"}},
      // Any relative path whose exact name is missing: "/" between its
      // parts, each matched in any letter case, one match only.
      {"PLAIN.BIN", false, Finding::LetterCase, "lay/plain.bin", {}},
      {"./Plain.Bin", false, Finding::LetterCase, "lay/plain.bin", {}},
      {"SUB/BOOT.bin", false, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      {"sub//boot.BIN", false, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      {"Sub/../PLAIN.bin", false, Finding::LetterCase, "lay/Sub/../plain.bin", {}},
      {"../OTHER/Kernel.bin", false, Finding::LetterCase, "lay/../other/kernel.bin", {}},
      {"dup/X.BIN", false, Finding::Ambiguous, "", {"lay/dup/X.bin", "lay/dup/x.BIN"}},
      {"twin/a.bin", false, Finding::Ambiguous, "", {"lay/TWIN", "lay/Twin"}},
      // ".." in a path that is not Windows' is walked as the system walks
      // it: through a folder that must be there.
      {"gone/../plain.bin", false, Finding::Missing, "lay/gone/../plain.bin", {}},
      {"sub/", false, Finding::Missing, "lay/sub/", {}},  // a folder, not a file
      {"NOWHERE.bin", false, Finding::Missing, "lay/NOWHERE.bin", {}},
      {"Sub\\", false, Finding::Missing, "lay/Sub\\", {}},  // a folder, not a file
      {"nowhere\\boot.bin", false, Finding::Missing, "lay/nowhere\\boot.bin", {}},
      {"C:\\floppy\\kernel.bin", false, Finding::Missing, "lay/C:\\floppy\\kernel.bin", {}},
      {"C:\\floppy\\kernel.bin", true, Finding::Searched, "search/deep/er/KERNEL.BIN", {}},
      {"\\\\server\\share\\Kernel.Bin", true, Finding::Searched, "search/deep/er/KERNEL.BIN", {}},
      {"old/place/kernel.bin", true, Finding::Searched, "search/deep/er/KERNEL.BIN", {}},
      {"\\loader.bin", true, Finding::Ambiguous, "",
       {"search/x/loader.bin", "search/y/LOADER.bin"}},
      {"C:\\nothing.bin", true, Finding::Missing, "lay/C:\\nothing.bin", {}},
      // Found as a Windows path before any search.
      {"sub\\boot.bin", true, Finding::LetterCase, "lay/Sub/BOOT.bin", {}},
      {"", false, Finding::Missing, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Stored) + (c.Search ? " (searched)" : ""));
    const StoredPathLookup found = FindInput(c.Stored, Layout(), c.Search ? &search : nullptr);
    EXPECT_STREQ(HowText(found.How), HowText(c.How));
    if (c.How != Finding::Ambiguous) {
      EXPECT_EQ(found.Path, *c.Path ? At(c.Path) : "");
    }
    std::vector<std::string> matches;
    for (const auto& m : c.Matches) matches.push_back(At(m));
    EXPECT_EQ(found.Matches, matches);
    // Every substitution and refusal is said, in one line; as stored, nothing.
    if (c.How == Finding::AsStored) {
      EXPECT_EQ(found.Note, "");
    } else {
      EXPECT_NE(found.Note, "");
      EXPECT_EQ(found.Note.find('\n'), std::string::npos);
    }
    if (found.Found() && found.How != Finding::AsStored && IsWindowsPath(c.Stored)) {
      EXPECT_EQ(found.Path.find('\\'), std::string::npos) << found.Path;
    }
    for (const auto& m : matches) EXPECT_NE(found.Note.find(m), std::string::npos) << found.Note;
  }
}

TEST_F(StoredPathsTree, TheNoteSaysWhatWasReadAsWhat) {
  EXPECT_EQ(FindInput("sub\\boot.BIN", Layout()).Note,
            "\"sub\\boot.BIN\" read as \"Sub/BOOT.bin\" (Windows path, letter case differs)");
  EXPECT_EQ(FindInput("Sub\\BOOT.bin", Layout()).Note,
            "\"Sub\\BOOT.bin\" read as \"Sub/BOOT.bin\" (Windows path)");
  EXPECT_EQ(FindInput("SUB/boot.BIN", Layout()).Note,
            "\"SUB/boot.BIN\" read as \"Sub/BOOT.bin\" (letter case differs)");
  EXPECT_EQ(FindInput("NOWHERE.bin", Layout()).Note,
            "\"NOWHERE.bin\" is not there, in any letter case");
  // An absolute path names one file: its letter case is the system's.
  const StoredPathLookup absolute = FindInput(At("LAY/PLAIN.BIN"), Layout());
  EXPECT_EQ(absolute.How, Finding::Missing);
  EXPECT_EQ(absolute.Path, At("LAY/PLAIN.BIN"));
  EXPECT_EQ(FindInput("gone/x.bin", Layout()).Note,
            "\"gone/x.bin\" is not there: \"gone\" is no folder there, in any letter case");
  const FolderSearch search(At("search"));
  const StoredPathLookup found = FindInput("C:\\floppy\\kernel.bin", Layout(), &search);
  EXPECT_EQ(found.Note, "\"C:\\floppy\\kernel.bin\" found as \"" + At("search/deep/er/KERNEL.BIN") +
                            "\" (searched by name in \"" + At("search") + "\")");
  // A missing absolute Windows path says why it was not looked at as it is.
  EXPECT_NE(FindInput("C:\\floppy\\kernel.bin", Layout()).Note.find("absolute Windows path"),
            std::string::npos);
}

TEST_F(StoredPathsTree, OutputsAreNamedHereAndNeverHoldABackslash) {
  const struct {
    const char* Stored;
    Finding How;
    const char* Path;  // from <root>
  } cases[] = {
      {"disk.img", Finding::AsStored, "lay/disk.img"},
      {"out\\win.img", Finding::WindowsPath, "lay/out/win.img"},
      {"SUB\\win.img", Finding::LetterCase, "lay/Sub/win.img"},
      {"C:\\floppy\\win.img", Finding::BesideLayout, "lay/win.img"},
      {"\\\\server\\share\\disk.img", Finding::BesideLayout, "lay/disk.img"},
      {"\\win.img", Finding::BesideLayout, "lay/win.img"},
      {"..\\other\\out.img", Finding::WindowsPath, "lay/../other/out.img"},
      // An image there already in other letter case is the one written over.
      {"sub\\BOOT.BIN", Finding::LetterCase, "lay/Sub/BOOT.bin"},
      {"we\\ird", Finding::AsStored, "lay/we\\ird"},  // there as stored
      {"C:\\", Finding::Missing, "lay/C:\\"},
      {"out\\..", Finding::Missing, "lay/out\\.."},
      {"dup\\X.BIN", Finding::Ambiguous, "lay/dup\\X.BIN"},
      // Not a Windows path: another letter case is another file here.
      {"SUB/win.img", Finding::AsStored, "lay/SUB/win.img"},
      {"PLAIN.BIN", Finding::AsStored, "lay/PLAIN.BIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    const StoredPathLookup found = FindOutput(c.Stored, Layout());
    EXPECT_STREQ(HowText(found.How), HowText(c.How));
    EXPECT_EQ(found.Path, At(c.Path));
    if (found.Found() && c.How != Finding::AsStored) {
      EXPECT_EQ(found.Path.find('\\'), std::string::npos);
    }
    EXPECT_EQ(found.Note.empty(), c.How == Finding::AsStored) << found.Note;
  }
  EXPECT_EQ(FindOutput("C:\\floppy\\win.img", Layout()).Note,
            "\"C:\\floppy\\win.img\" is a Windows path: the image is written as \"win.img\" "
            "beside the layout");
  // Nothing was made: an output need not exist, and none is created here.
  EXPECT_FALSE(fs::exists(At("lay/out")));
}

TEST(FolderSearch, MatchesByNameInAnyLetterCaseInAStableOrder) {
  TempDir dir;
  for (const char* file : {"b/Disk.IMG", "a/disk.img", "c/DISK.img", "c/other.img",
                           "\xC3\x89t\xC3\xA9.bin"}) {
    Touch(dir.Path(file));
  }
  fs::create_directories(dir.Path("d/disk.img"));  // a folder by that name is no file
  const FolderSearch search(dir.Path(""));
  EXPECT_EQ(search.Matching("DISK.IMG"), (std::vector<std::string>{
                                             dir.Path("a/disk.img"),
                                             dir.Path("b/Disk.IMG"),
                                             dir.Path("c/DISK.img"),
                                         }));
  EXPECT_EQ(search.Matching("\xC3\xA9T\xC3\x89.BIN"),
            std::vector<std::string>{dir.Path("\xC3\x89t\xC3\xA9.bin")});
  EXPECT_TRUE(search.Matching("none.img").empty());
  EXPECT_TRUE(search.Matching("").empty());
}

TEST(FolderSearch, StopsAtItsDepthAndCount) {
  TempDir dir;
  std::string deep = dir.Path("");
  for (int level = 1; level <= 4; ++level) {
    deep += "/l" + std::to_string(level);
    Touch(deep + "/at" + std::to_string(level) + ".bin");
  }
  {
    const FolderSearch search(dir.Path(""), 3);
    EXPECT_EQ(search.Matching("at3.bin").size(), 1u);
    EXPECT_TRUE(search.Matching("at4.bin").empty());
    EXPECT_NE(search.CutShort().find("more than 3 levels down"), std::string::npos)
        << search.CutShort();
  }
  {
    const FolderSearch search(dir.Path(""), 4);
    EXPECT_EQ(search.Matching("at4.bin").size(), 1u);
    EXPECT_EQ(search.CutShort(), "");
  }
  TempDir wide;
  for (int i = 0; i < 30; ++i) Touch(wide.Path("f" + std::to_string(i) + ".bin"));
  const FolderSearch bounded(wide.Path(""), FolderSearch::kMaxDepth, 10);
  size_t seen = 0;
  for (int i = 0; i < 30; ++i) seen += bounded.Matching("f" + std::to_string(i) + ".bin").size();
  EXPECT_EQ(seen, 10u);
  EXPECT_NE(bounded.CutShort().find("stopped after 10 entries"), std::string::npos)
      << bounded.CutShort();
  // A search cut short says so when it finds nothing.
  const StoredPathLookup missing = FindInput("C:\\f99.bin", wide.Path(""), &bounded);
  EXPECT_EQ(missing.How, Finding::Missing);
  EXPECT_NE(missing.Note.find("cut short"), std::string::npos) << missing.Note;
}

// Where a search did not look, a second file of the name may lie: the one
// it met is not taken, and the note says why.
TEST(FolderSearch, OneMatchFromASearchCutShortIsNotTaken) {
  TempDir dir;
  Touch(dir.Path("kernel.bin"));
  Touch(dir.Path("b/loader.bin"));
  Touch(dir.Path("c/LOADER.BIN"));
  fs::create_directories(dir.Path("l1/l2/l3"));
  const struct {
    const char* Name;
    int MaxDepth;
    size_t MaxFiles;
    const char* Stored;
    Finding How;
    std::vector<std::string> Matches;  // below the folder
  } cases[] = {
      {"covered", FolderSearch::kMaxDepth, FolderSearch::kMaxFiles, "C:\\kernel.bin",
       Finding::Searched, {}},
      {"cut at a depth", 2, FolderSearch::kMaxFiles, "C:\\kernel.bin", Finding::SearchCutShort,
       {"kernel.bin"}},
      // The four entries of the folder itself, then no more.
      {"cut at a count", FolderSearch::kMaxDepth, 4, "old/KERNEL.BIN", Finding::SearchCutShort,
       {"kernel.bin"}},
      {"two matches, cut or not", 2, FolderSearch::kMaxFiles, "loader.bin", Finding::Ambiguous,
       {"b/loader.bin", "c/LOADER.BIN"}},
      {"none, cut", 2, FolderSearch::kMaxFiles, "boot.bin", Finding::Missing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const FolderSearch search(dir.Path(""), c.MaxDepth, c.MaxFiles);
    ASSERT_EQ(search.CutShort().empty(), c.How == Finding::Searched) << search.CutShort();
    std::vector<std::string> matches;
    for (const std::string& m : c.Matches) matches.push_back(dir.Path(m));
    // Rule 3 alone, and the whole lookup of an input missing where stored.
    for (const StoredPathLookup& found :
         {FindByName(c.Stored, search), FindInput(c.Stored, dir.Path("lay"), &search)}) {
      EXPECT_STREQ(HowText(found.How), HowText(c.How));
      EXPECT_EQ(found.Found(), c.How == Finding::Searched);
      if (c.How == Finding::Searched) {
        EXPECT_EQ(found.Path, dir.Path("kernel.bin"));
      } else {
        EXPECT_EQ(found.Matches, matches);
      }
      EXPECT_EQ(found.Note.find('\n'), std::string::npos);
      if (c.How == Finding::SearchCutShort) {
        EXPECT_EQ(found.Note, Quoted(c.Stored) +
                                  " found, but the search did not cover everything: \"" +
                                  matches.front() + "\" is not taken (" + search.CutShort() + ")");
      }
    }
  }
}

TEST(FolderSearch, LinksToFoldersAreNotFollowed) {
  TempDir dir;
  Touch(dir.Path("a/kernel.bin"));
  fs::create_directory_symlink(dir.Path(""), dir.Path("a/loop"));   // a loop
  fs::create_directory_symlink(dir.Path("a"), dir.Path("again"));  // the same files again
  fs::create_symlink(dir.Path("a/kernel.bin"), dir.Path("link.bin"));
  const FolderSearch search(dir.Path(""));
  EXPECT_EQ(search.Matching("kernel.bin"), std::vector<std::string>{dir.Path("a/kernel.bin")});
  // A link to a file is a file by that name.
  EXPECT_EQ(search.Matching("link.bin"), std::vector<std::string>{dir.Path("link.bin")});
  EXPECT_EQ(search.CutShort(), "");
}

TEST(FolderSearch, AFolderThatIsNoneIsSaid) {
  TempDir dir;
  Touch(dir.Path("file.bin"));
  const FolderSearch missing(dir.Path("none"));
  EXPECT_NE(missing.Error().find("does not exist"), std::string::npos) << missing.Error();
  const FolderSearch file(dir.Path("file.bin"));
  EXPECT_NE(file.Error().find("is not a folder"), std::string::npos) << file.Error();
  EXPECT_TRUE(file.Matching("file.bin").empty());
  // A lookup with such a search says why it found nothing.
  const StoredPathLookup lookup = FindInput("C:\\file.bin", dir.Path(""), &file);
  EXPECT_EQ(lookup.How, Finding::Missing);
  EXPECT_NE(lookup.Note.find("is not a folder"), std::string::npos) << lookup.Note;
}

TEST(FolderSearch, AnUnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  Touch(dir.Path("open/kernel.bin"));
  Touch(dir.Path("shut/loader.bin"));
  fs::permissions(dir.Path("shut"), fs::perms::none);
  const FolderSearch search(dir.Path(""));
  fs::permissions(dir.Path("shut"), fs::perms::owner_all);
  EXPECT_EQ(search.Error(), "");
  EXPECT_EQ(search.Matching("kernel.bin").size(), 1u);
  EXPECT_TRUE(search.Matching("loader.bin").empty());
  EXPECT_NE(search.CutShort().find("1 folder could not be read"), std::string::npos)
      << search.CutShort();
}

// A file found below the layout's folder is kept relative to it, so that
// the two still move together; any other is kept absolute.
TEST(KeptPath, RelativeBelowTheLayoutsFolderElseAbsolute) {
  const struct {
    const char* Found;
    const char* Folder;
    const char* Kept;
  } cases[] = {
      {"/proj/found/boot.bin", "/proj", "found/boot.bin"},
      {"/proj/./found/../boot.bin", "/proj", "boot.bin"},
      {"/proj/boot.bin", "/proj/", "boot.bin"},
      {"/other/boot.bin", "/proj", "/other/boot.bin"},
      {"/project/boot.bin", "/proj", "/project/boot.bin"},
      {"/proj/boot.bin", "", "/proj/boot.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeptPathFor(c.Found, c.Folder), c.Kept) << c.Found << " from " << c.Folder;
  }
}

}  // namespace
}  // namespace sectorsmith
