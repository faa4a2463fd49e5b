// `sectorsmith-cli create` killed at every call that changes a file: strace
// stops the process with SIGKILL at the n-th call of each kind in turn,
// until the run gets through. After every stop the image must be exactly
// as before or exactly as after, and nothing else may be left in its
// folder. A power cut is the same stop without the page cache; the order
// of flushes that covers it is the image writer's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "cli_process.h"
#include "files/io/file_io.h"
#include "mounted_folder.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// The program under test; SECTORSMITH_KILLED_CLI names another build of it.
std::string Program() {
  const char* other = std::getenv("SECTORSMITH_KILLED_CLI");
  return other != nullptr ? other : SECTORSMITH_CLI;
}

// The calls that change a file: each is a point where a kill could leave
// something half done. (Opens and reads change nothing; a kill there is a
// kill before the next of these.)
const char* const kCalls[] = {"copy_file_range", "ftruncate", "pwrite64", "fsync", "fchmod",
                              "fchown",          "fsetxattr", "linkat",   "link",  "rename",
                              "renameat2",       "unlink",    "unlinkat"};

// The layout k.dlf for disk.img in the folder `here` runs in, `in` within
// `dir`: a.bin (700 bytes) at row 1 and b.bin (3,000) at row 10, placed by
// the command line itself.
void PlaceTwo(const TempDir& dir, const RunOptions& here, const std::string& in = "") {
  dir.Write(in + "a.bin", 700);
  dir.Write(in + "b.bin", 3000);
  ASSERT_EQ(RunProgram(Program(), {"new", "k.dlf", "-o", "disk.img"}, here).Code, 0);
  ASSERT_EQ(RunProgram(Program(), {"add", "k.dlf", "a.bin", "--row", "1"}, here).Code, 0);
  ASSERT_EQ(RunProgram(Program(), {"add", "k.dlf", "b.bin", "--row", "10"}, here).Code, 0);
}

// The text layout k.toml in `here`'s folder: a boot sector at row 1 and
// a FAT12 file system with two files put into it, one in a folder, written
// into disk.img.
void FormatWithFiles(const TempDir& dir) {
  dir.Write("boot.bin", 512);
  dir.Write("kernel.bin", 5000);
  const std::string text =
      "version = 1\noutput = \"disk.img\"\n\n[[file]]\npath = \"boot.bin\"\n"
      "at = \"0/0/1\"\n\n[filesystem]\nlabel = \"KILLED\"\n\n[[put]]\n"
      "path = \"kernel.bin\"\nto = \"/BOOT/\"\n\n[[put]]\npath = \"kernel.bin\"\n"
      "as = \"a long name.txt\"\n";
  dir.Write("k.toml", std::vector<char>(text.begin(), text.end()));
}

// How the run makes its new image: unnamed (O_TMPFILE), or, as on a file
// system without unnamed files, under a hidden name that is then renamed
// where it may not replace a file, or linked and unlinked where renameat2
// cannot do that either.
enum class Made { Unnamed, HiddenRenamed, HiddenLinked };

struct Case {
  const char* Name;
  std::optional<size_t> Existing;  // bytes of an image there before
  std::vector<std::string> Options;
  Made How = Made::Unnamed;
  // The layout: k.dlf of PlaceTwo, or k.toml of FormatWithFiles.
  const char* LayoutName = "k.dlf";
};

// Which openat of `create` run in `here` is the one with O_TMPFILE,
// counted from 1 as strace's when= counts; 0 when there is none.
int UnnamedOpenNumber(const std::vector<std::string>& create, const RunOptions& here) {
  const std::string trace = here.Folder + "/openat.trace";
  std::vector<std::string> args = NoLeakCheckUnderTrace();
  args.insert(args.end(), {"-f", "-o", trace, "-e", "trace=openat", Program()});
  args.insert(args.end(), create.begin(), create.end());
  if (RunProgram("/usr/bin/strace", args, here).Code != 0) return 0;
  std::ifstream lines(trace);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("openat(") == std::string::npos) continue;
    ++number;
    if (line.find("O_TMPFILE") != std::string::npos) {
      std::filesystem::remove(trace);
      return number;
    }
  }
  std::filesystem::remove(trace);
  return 0;
}

TEST(KilledCreate, LeavesTheImageAsBeforeOrAsAfterAndNothingElse) {
  if (RunProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).Code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  const Case cases[] = {
      {"a new image", {}, {}},
      {"a patched image", 20000, {}},
      {"a fresh image over an old one", 20000, {"--fresh"}},
      {"a new full disk", {}, {"--full-disk"}},
      {"a new image without unnamed files", {}, {}, Made::HiddenRenamed},
      {"a new image without unnamed files or renameat2", {}, {}, Made::HiddenLinked},
      {"a patched image without unnamed files", 20000, {}, Made::HiddenRenamed},
      {"a file system over an old image", 20000, {}, Made::Unnamed, "k.toml"},
  };
  int stops = 0, asBefore = 0, asAfter = 0, leftHidden = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string image = dir.Path("disk.img");
    const RunOptions here{dir.Path(""), {}, 0, false, {}};
    const std::string layoutName = c.LayoutName;
    if (layoutName == "k.dlf") {
      ASSERT_NO_FATAL_FAILURE(PlaceTwo(dir, here));
    } else {
      FormatWithFiles(dir);
    }
    const auto reset = [&] {
      fs::remove(image);
      if (c.Existing) dir.Write("disk.img", *c.Existing);
    };
    std::vector<std::string> create{"create", layoutName, "-q"};
    create.insert(create.end(), c.Options.begin(), c.Options.end());

    reset();
    const Bytes before = ReadAll(image);
    const std::set<std::string> listedBefore = Listing(dir.Path(""));
    ASSERT_EQ(RunProgram(Program(), create, here).Code, 0);
    const Bytes after = ReadAll(image);
    const std::set<std::string> listedAfter = Listing(dir.Path(""));
    // The file system's refusals, as strace injects them.
    std::string traced;
    std::vector<std::string> refusals;
    if (c.How != Made::Unnamed) {
      reset();
      const int unnamed = UnnamedOpenNumber(create, here);
      ASSERT_GT(unnamed, 0) << "the run makes its image unnamed where it can";
      traced = ",openat";
      refusals = {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed)};
    }
    if (c.How == Made::HiddenLinked) {
      traced += ",renameat2";
      refusals.insert(refusals.end(), {"-e", "inject=renameat2:error=EINVAL"});
    }

    for (const char* call : kCalls) {
      // One injection a call: renameat2 is refused throughout there.
      if (c.How == Made::HiddenLinked && std::string_view(call) == "renameat2") continue;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(call) + " number " + std::to_string(n));
        ASSERT_LT(n, 200) << "the run never got through";
        reset();
        std::vector<std::string> args{
            "-f",
            "-o",
            "/dev/null",
            "-e",
            std::string("trace=") + call + traced,
            "-e",
            std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)};
        args.insert(args.end(), refusals.begin(), refusals.end());
        args.push_back(Program());
        args.insert(args.end(), create.begin(), create.end());
        const std::vector<std::string> noLeakCheck = NoLeakCheckUnderTrace();
        args.insert(args.begin(), noLeakCheck.begin(), noLeakCheck.end());
        const Ran ran = RunProgram("/usr/bin/strace", args, here);
        ASSERT_NE(ran.Code, 1) << ran.Err;
        const bool killed = ran.Code != 0;
        const Bytes now = ReadAll(image);
        const bool wasBefore = now == before && fs::exists(image) == c.Existing.has_value();
        const bool wasAfter = now == after && fs::exists(image);
        if (!killed) {
          EXPECT_TRUE(wasAfter) << "a run that got through made its image";
          break;
        }
        ++stops;
        asBefore += wasBefore;
        asAfter += wasAfter && !wasBefore;
        EXPECT_TRUE(wasBefore || wasAfter) << "the image is torn: " << now.size() << " bytes";
        const std::set<std::string> listed = Listing(dir.Path(""));
        if (listed == (wasAfter ? listedAfter : listedBefore)) continue;
        // A kill leaves the new image under a hidden name: made unnamed,
        // only between naming it and renaming it over the old one; made
        // hidden, from its open on (and, linked, as a second name of the
        // image between the link and the unlink).
        if (c.How == Made::Unnamed) {
          EXPECT_STREQ(call, "rename") << "something was left behind";
        }
        for (const std::string& name : listed) {
          if (listedBefore.count(name) == 0 && listedAfter.count(name) == 0) {
            EXPECT_TRUE(IsHiddenName(name)) << name << " was left behind";
          }
        }
        ++leftHidden;
        // The next run is not kept from the image by what was left, and
        // removes it; check, which changes nothing, says so first.
        std::vector<std::string> check{"check", layoutName};
        check.insert(check.end(), c.Options.begin(), c.Options.end());
        const Ran checked = RunProgram(Program(), check, here);
        EXPECT_EQ(checked.Code, 0) << checked.Err;
        const Ran next = RunProgram(Program(), create, here);
        ASSERT_EQ(next.Code, 0) << next.Err;
        EXPECT_EQ(ReadAll(image), after);
        EXPECT_EQ(Listing(dir.Path("")), listedAfter) << "the next run cleared it";
        EXPECT_EQ(fs::hard_link_count(image), 1u);
      }
    }
  }
  std::cout << "stopped " << stops << " times: " << asBefore << " left the image as before, "
            << asAfter << " as after; " << leftHidden << " left a hidden file\n";
}

// Killed at each call that changes a file, on a real file system without
// unnamed files: the next run, at once, is not kept from the image by what
// was left (a second name of the image that the file system's cache still
// counts, once removed), and removes it.
TEST(KilledCreate, OnAFuseFileSystemTheNextRunIsNotKeptFromTheImage) {
  if (RunProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).Code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  TempDir dir;
  // bindfs over a folder of the test's: a FUSE file system, with no
  // unnamed files and no rename that refuses to replace, so the image is
  // made under a hidden name, then linked and unlinked. Its cache keeps a
  // file's attributes for a long while, as a network file system may.
  fs::create_directories(dir.Path("below"));
  const MountedFolder fuse("/usr/bin/bindfs",
                           {"-o", "attr_timeout=30", dir.Path("below"), dir.Path("fuse")},
                           dir.Path("fuse"));
  if (!fuse.Ok()) GTEST_SKIP() << "no FUSE file system can be mounted here: " << fuse.Why();
  const std::string folder = dir.Path("fuse");
  const RunOptions here{folder, {}, 0, false, {}};
  ASSERT_NO_FATAL_FAILURE(PlaceTwo(dir, here, "fuse/"));
  const std::vector<std::string> create{"create", "k.dlf", "-q"};
  ASSERT_EQ(RunProgram(Program(), create, here).Code, 0);
  const Bytes after = ReadAll(folder + "/disk.img");
  const std::set<std::string> listed = Listing(folder);
  for (const char* call : {"ftruncate", "pwrite64", "fsync", "fchmod", "link", "unlink"}) {
    SCOPED_TRACE(call);
    fs::remove(folder + "/disk.img");
    const Ran killed = RunProgram(
        "/usr/bin/strace",
        {"-f", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
         std::string("inject=") + call + ":signal=KILL:when=1", Program(), "create", "k.dlf", "-q"},
        here);
    EXPECT_NE(killed.Code, 0) << "the run was stopped";
    const Ran next = RunProgram(Program(), create, here);
    EXPECT_EQ(next.Code, 0) << next.Err;
    EXPECT_EQ(ReadAll(folder + "/disk.img"), after);
    EXPECT_EQ(Listing(folder), listed) << "what the stopped run left is gone";
  }
}

// `sectorsmith-cli add` killed at every call that changes a file while it
// saves the layout, made unnamed and, as on a file system without unnamed
// files, under a hidden name: the layout is exactly as before or as after,
// and what is left beside it is only a hidden name of ours, which the next
// save removes.
TEST(KilledSave, LeavesTheLayoutAsBeforeOrAsAfter) {
  if (RunProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).Code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  int stops = 0, leftHidden = 0;
  for (const Made how : {Made::Unnamed, Made::HiddenRenamed}) {
    SCOPED_TRACE(how == Made::Unnamed ? "unnamed" : "hidden");
    TempDir dir;
    const RunOptions here{dir.Path(""), {}, 0, false, {}};
    ASSERT_NO_FATAL_FAILURE(PlaceTwo(dir, here));
    dir.Write("c.bin", 100);
    const std::string layout = dir.Path("k.dlf");
    const Bytes before = ReadAll(layout);
    const std::vector<std::string> add{"add", "k.dlf", "c.bin", "--row", "40"};
    const std::set<std::string> listedBefore = Listing(dir.Path(""));
    ASSERT_EQ(RunProgram(Program(), add, here).Code, 0);
    const Bytes after = ReadAll(layout);
    ASSERT_NE(after, before);
    const std::set<std::string> listedAfter = Listing(dir.Path(""));
    const auto reset = [&] { dir.Write("k.dlf", before); };

    std::string traced;
    std::vector<std::string> refusals;
    if (how != Made::Unnamed) {
      reset();
      const int unnamed = UnnamedOpenNumber(add, here);
      ASSERT_GT(unnamed, 0) << "the save makes its file unnamed where it can";
      traced = ",openat";
      refusals = {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed)};
    }
    for (const char* call : kCalls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(call) + " number " + std::to_string(n));
        ASSERT_LT(n, 200) << "the save never got through";
        reset();
        std::vector<std::string> args = NoLeakCheckUnderTrace();
        args.insert(args.end(),
                    {"-f", "-o", "/dev/null", "-e", std::string("trace=") + call + traced, "-e",
                     std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)});
        args.insert(args.end(), refusals.begin(), refusals.end());
        args.push_back(Program());
        args.insert(args.end(), add.begin(), add.end());
        const Ran ran = RunProgram("/usr/bin/strace", args, here);
        ASSERT_NE(ran.Code, 1) << ran.Err;
        const Bytes now = ReadAll(layout);
        if (ran.Code == 0) {
          EXPECT_EQ(now, after) << "a save that got through wrote the layout";
          break;
        }
        ++stops;
        EXPECT_TRUE(now == before || now == after) << "the layout is torn: " << now.size()
                                                     << " bytes";
        const std::set<std::string> listed = Listing(dir.Path(""));
        if (listed == listedBefore || listed == listedAfter) continue;
        ++leftHidden;
        // Unnamed, the new file has a name only between naming it and the
        // rename over the old one.
        if (how == Made::Unnamed) {
          EXPECT_STREQ(call, "rename") << "something was left behind";
        }
        for (const std::string& name : listed) {
          if (listedAfter.count(name) == 0) {
            EXPECT_TRUE(IsHiddenName(name)) << name << " was left behind";
          }
        }
        reset();
        const Ran next = RunProgram(Program(), add, here);
        ASSERT_EQ(next.Code, 0) << next.Err;
        EXPECT_EQ(Listing(dir.Path("")), listedAfter) << "the next save cleared it";
      }
    }
  }
  std::cout << "stopped " << stops << " times; " << leftHidden << " left a hidden file\n";
}

// A layout save killed between writing its new file and renaming it over
// the old one leaves the new file under a hidden name. Every command that
// writes in that folder removes it; another program's file that looks
// alike, and a hidden file of ours in another folder, stay.
TEST(KilledSave, WhatItLeftIsRemovedByTheNextCommandThatWritesThereAndNothingElse) {
  if (RunProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).Code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  struct Case {
    const char* Name;
    std::vector<std::string> Command;
  };
  const Case cases[] = {
      {"new", {"new", "other.dlf", "-o", "other.img"}},
      {"add", {"add", "k.dlf", "c.bin", "--row", "40"}},
      {"remove", {"remove", "k.dlf", "--row", "1"}},
      {"relink", {"relink", "k.dlf", "--search", "moved"}},
      {"create", {"create", "k.dlf", "-q"}},
  };
  const std::string lookAlike = ".sectorsmith-0123456789abcdef.tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    fs::create_directories(dir.Path("moved"));
    fs::create_directories(dir.Path("below"));
    dir.Write("c.bin", 100);
    const RunOptions here{dir.Path(""), {}, 0, false, {}};
    ASSERT_NO_FATAL_FAILURE(PlaceTwo(dir, here));
    // For relink, b.bin is moved once placed: a record to find.
    if (c.Command[0] == "relink") fs::rename(dir.Path("b.bin"), dir.Path("moved/b.bin"));
    const std::string theirs = dir.Write(lookAlike, 50);
    const std::string below =
        dir.Write("below/" + fs::path(HiddenPath(".")).filename().string(), 50);
    const Bytes layout = ReadAll(dir.Path("k.dlf"));
    const std::set<std::string> listed = Listing(dir.Path(""));

    const Ran killed = RunProgram(
        "/usr/bin/strace",
        {"-f", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=1",
         Program(), "add", "k.dlf", "c.bin", "--row", "20"},
        here);
    ASSERT_NE(killed.Code, 0) << "the save was stopped";
    EXPECT_EQ(ReadAll(dir.Path("k.dlf")), layout) << "the layout is as it was";
    std::vector<std::string> left;
    for (const std::string& name : Listing(dir.Path(""))) {
      if (listed.count(name) == 0) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsHiddenName(left[0])) << left[0];

    const Ran ran = RunProgram(Program(), c.Command, here);
    ASSERT_EQ(ran.Code, 0) << ran.Err;
    EXPECT_FALSE(fs::exists(dir.Path(left[0]))) << "what the killed save left is removed";
    EXPECT_TRUE(fs::exists(theirs)) << "a file that only looks like ours stays";
    EXPECT_TRUE(fs::exists(below)) << "a file of ours in another folder stays";
  }
}

}  // namespace
}  // namespace sectorsmith
