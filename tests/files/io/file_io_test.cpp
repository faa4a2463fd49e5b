// Create and Save when the disk misbehaves: each call of the I/O layer
// that writes, flushes, names or closes made to fail in turn, as a sick
// disk or a full one would, and what each leaves behind.

#include "files/io/file_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "files/image/image_writer.h"
#include "files/io/atomic_write.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "layout/base/text.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Two files, one at row 1 and one at row 10, and an image of 20,000 bytes
// that is not theirs.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AddFile(layout_, dir_.Write("a.bin", 700), "", 0, 0, 1).Placed());
    ASSERT_TRUE(AddFile(layout_, dir_.Write("b.bin", 3000), "", 0, 0, 10).Placed());
  }
  std::string Image() const { return dir_.Path("disk.img"); }

  TempDir dir_;
  Layout layout_;
};

struct Fault {
  const char* Name;
  IoFault Injected;
  CreateOutcome Outcome;
  std::string Says;  // a line of the report
};

TEST_F(FaultTest, ACreateThatFailsAnywhereLeavesTheImageAsItWasAndNothingBehind) {
  const std::string a = Quoted(dir_.Path("a.bin")), b = Quoted(dir_.Path("b.bin"));
  const std::string image = Quoted(Image());
  const Fault faults[] = {
      {"the first write",
       {IoCall::Write, 0, EIO},
       CreateOutcome::Failed,
       image + ": Input/output error, writing " + a + " at byte 0."},
      {"the second file's write",
       {IoCall::Write, 1, EIO},
       CreateOutcome::Failed,
       image + ": Input/output error, writing " + b + " at byte 4608."},
      {"a short write, then a full disk",
       {IoCall::Write, 1, EIO, true},
       CreateOutcome::Failed,
       image + ": No space left on device, writing " + b + " at byte 6108."},
      {"no room",
       {IoCall::SetLength, 0, ENOSPC},
       CreateOutcome::Refused,
       image + ": No space left on device, setting the image's length."},
      {"the flush of the image",
       {IoCall::Sync, 0, EIO},
       CreateOutcome::Failed,
       "cannot flush the new image to the disk: Input/output error."},
      {"the close",
       {IoCall::Close, 0, EIO},
       CreateOutcome::Failed,
       "cannot close the new image: Input/output error."},
      {"naming the new image",
       {IoCall::Link, 0, EIO},
       CreateOutcome::Failed,
       "Input/output error."},
      {"the rename over the old one",
       {IoCall::Rename, 0, EIO},
       CreateOutcome::Failed,
       "cannot put the new image in the place of " + image + ": Input/output error."},
      {"making the new file",
       {IoCall::Open, 4, EACCES},
       CreateOutcome::Refused,
       "Permission denied"},
  };
  for (const bool existing : {true, false}) {
    for (const Fault& fault : faults) {
      // A new image is named where it goes: there is nothing to rename over.
      if (!existing && fault.Injected.Call == IoCall::Rename) continue;
      SCOPED_TRACE(std::string(fault.Name) + (existing ? ", existing image" : ", new image"));
      fs::remove(Image());
      if (existing) dir_.Write("disk.img", 20000);
      const Bytes before = ReadAll(Image());
      const std::set<std::string> listed = Listing(dir_.Path(""));

      IoFault chosen = fault.Injected;
      // The opens are the inputs', the locked folder's, the old image's,
      // then the new one's.
      if (!existing && chosen.Call == IoCall::Open) --chosen.After;
      CreateResult result;
      {
        const ScopedIoFault injected(chosen);
        result = CreateImage(layout_, Image(), {});
        EXPECT_TRUE(injected.Struck());
      }
      EXPECT_EQ(result.Outcome, fault.Outcome);
      ASSERT_TRUE(result.Report);
      EXPECT_NE(result.Report->Text.find(fault.Says), std::string::npos) << result.Report->Text;
      const std::string left = existing ? "The image " + image + " is unchanged."
                                        : "No image was made at " + image + ".";
      EXPECT_NE(result.Report->Text.find(left), std::string::npos) << result.Report->Text;
      // A full disk that a patch in place would have fitted is told why.
      const bool full = chosen.Short || chosen.Error == ENOSPC;
      EXPECT_EQ(result.Report->Text.find("its disk needs room for both.") != std::string::npos,
                existing && full)
          << result.Report->Text;
      EXPECT_EQ(fs::exists(Image()), existing);
      EXPECT_EQ(ReadAll(Image()), before);
      EXPECT_EQ(Listing(dir_.Path("")), listed) << "nothing is left behind";
    }
  }
}

// The check in a hidden name is what tells our leftovers from another
// program's files: every name we draw passes, and a change of any one
// digit of it fails.
TEST(HiddenNames, OnlyNamesOfOursPassTheirCheck) {
  for (int drawn = 0; drawn < 200; ++drawn) {
    const std::string name = fs::path(HiddenPath("/f")).filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(IsHiddenName(name));
    for (size_t at = std::string_view(".sectorsmith-").size(); at < name.size() - 4; ++at) {
      std::string changed = name;
      changed[at] = changed[at] == '0' ? '1' : '0';
      EXPECT_FALSE(IsHiddenName(changed)) << changed;
    }
  }
  struct Case {
    const char* Name;
    const char* Text;
  };
  const Case others[] = {
      {"another program's", ".sectorsmith-0123456789abcdef.tmp"},
      {"too few digits", ".sectorsmith-0123456789abcde.tmp"},
      {"no dot", "sectorsmith-0123456789abcdef.tmp"},
      {"not hex", ".sectorsmith-0123456789abcdeg.tmp"},
      {"empty", ""},
  };
  for (const Case& c : others) EXPECT_FALSE(IsHiddenName(c.Text)) << c.Name;
}

// A file system without unnamed files (FUSE, NFS): the open with O_TMPFILE
// fails as there, and the image is written to a hidden file of its own.
const IoFault kNoUnnamedFiles{IoCall::OpenUnnamed, 0, EOPNOTSUPP};
// Where renameat2 cannot keep a name from being replaced, the image is
// named by a second link and the hidden name is removed.
const IoFault kNoRenameNoReplace{IoCall::Rename, 0, EINVAL};

TEST_F(FaultTest, WithoutUnnamedFilesTheImageEndsUnderItsOwnNameAlone) {
  struct Case {
    const char* Name;
    bool Existing;
    bool Fresh;
    bool Linked;  // named by link and unlink
  };
  const Case cases[] = {
      {"a new image, renamed", false, false, false},
      {"a new image, linked", false, false, true},
      {"a patched image", true, false, false},
      {"a fresh image over an old one", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CreateOptions options;
    options.Fresh = c.Fresh;
    // What the image must hold: the same Create where unnamed files work.
    fs::remove(Image());
    if (c.Existing) dir_.Write("disk.img", 20000);
    ASSERT_TRUE(CreateImage(layout_, Image(), {}, options).Created());
    const Bytes expected = ReadAll(Image());
    const std::set<std::string> listed = Listing(dir_.Path(""));

    fs::remove(Image());
    if (c.Existing) dir_.Write("disk.img", 20000);
    CreateResult result;
    {
      const ScopedIoFault injected(c.Linked ? std::vector{kNoUnnamedFiles, kNoRenameNoReplace}
                                            : std::vector{kNoUnnamedFiles});
      result = CreateImage(layout_, Image(), {}, options);
      EXPECT_TRUE(injected.Struck());
    }
    ASSERT_TRUE(result.Created()) << (result.Report ? result.Report->Text : "");
    EXPECT_EQ(ReadAll(Image()), expected);
    EXPECT_EQ(Listing(dir_.Path("")), listed) << "no hidden name stays";
    EXPECT_EQ(fs::hard_link_count(Image()), 1u);
    // Nothing of the first run keeps the next one from patching it.
    EXPECT_TRUE(CreateImage(layout_, Image(), {}).Created());
  }
}

TEST_F(FaultTest, WithoutUnnamedFilesACreateThatFailsAnywhereLeavesNothingBehind) {
  const std::string image = Quoted(Image());
  struct Case {
    const char* Name;
    std::vector<IoFault> Injected;  // besides kNoUnnamedFiles
    bool Existing;
    CreateOutcome Outcome;
    std::string Says;
  };
  const Case cases[] = {
      {"a write, new image", {{IoCall::Write, 1, EIO}}, false, CreateOutcome::Failed,
       "Input/output error, writing"},
      {"a write, patched image", {{IoCall::Write, 1, EIO}}, true, CreateOutcome::Failed,
       "Input/output error, writing"},
      {"no room for the length", {{IoCall::SetLength, 0, ENOSPC}}, true, CreateOutcome::Refused,
       "No space left on device, setting the image's length."},
      {"the flush", {{IoCall::Sync, 0, EIO}}, false, CreateOutcome::Failed,
       "cannot flush the new image to the disk: Input/output error."},
      {"the close", {{IoCall::Close, 0, EIO}}, true, CreateOutcome::Failed,
       "cannot close the new image: Input/output error."},
      {"the rename over the old one", {{IoCall::Rename, 0, EIO}}, true, CreateOutcome::Failed,
       "cannot put the new image in the place of " + image + ": Input/output error."},
      {"the rename to a new name", {{IoCall::Rename, 0, EIO}}, false, CreateOutcome::Failed,
       "cannot name the new image " + image + ": Input/output error."},
      {"the link to a new name", {kNoRenameNoReplace, {IoCall::Link, 0, EIO}}, false,
       CreateOutcome::Failed, "cannot name the new image " + image + ": Input/output error."},
      {"the hidden file itself", {{IoCall::Open, 4, EACCES}}, false, CreateOutcome::Refused,
       "cannot make a new file in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Image());
    if (c.Existing) dir_.Write("disk.img", 20000);
    const Bytes before = ReadAll(Image());
    const std::set<std::string> listed = Listing(dir_.Path(""));
    CreateResult result;
    {
      // The hidden file's open follows the inputs', the locked folder's and
      // the unnamed one's: the fifth for a new image, the sixth past the old
      // one's.
      std::vector<IoFault> injected{kNoUnnamedFiles};
      for (IoFault fault : c.Injected) {
        if (fault.Call == IoCall::Open && c.Existing) ++fault.After;
        injected.push_back(fault);
      }
      const ScopedIoFault faults(injected);
      result = CreateImage(layout_, Image(), {});
      EXPECT_TRUE(faults.Struck());
    }
    EXPECT_EQ(result.Outcome, c.Outcome);
    ASSERT_TRUE(result.Report);
    EXPECT_NE(result.Report->Text.find(c.Says), std::string::npos) << result.Report->Text;
    EXPECT_EQ(fs::exists(Image()), c.Existing);
    EXPECT_EQ(ReadAll(Image()), before);
    EXPECT_EQ(Listing(dir_.Path("")), listed) << "nothing is left behind";
  }
}

TEST_F(FaultTest, AFolderThatCannotBeFlushedIsToldThoughTheImageIsWhole) {
  const IoFault second{IoCall::Sync, 1, EIO};
  const ScopedIoFault injected(second);
  const CreateResult result = CreateImage(layout_, Image(), {});
  EXPECT_TRUE(injected.Struck());
  EXPECT_EQ(result.Outcome, CreateOutcome::Failed);
  ASSERT_TRUE(result.Report);
  EXPECT_NE(
      result.Report->Text.find("The image was written to " + Quoted(Image()) + ", but its folder " +
                               Quoted(dir_.Path("").substr(0, dir_.Path("").size() - 1)) +
                               " could not be flushed (Input/output error), so it may not "
                               "survive a power cut."),
      std::string::npos)
      << result.Report->Text;
  EXPECT_EQ(fs::file_size(Image()), 4608u + 3000u);
}

// A patch copies the old image around the runs: shared blocks where the
// file system can, the kernel's copy next, by hand where neither will; the
// image comes out the same whichever way, and a copy that fails leaves the
// old one whole.
TEST_F(FaultTest, APatchCopiesTheOldImageWhicheverWayTheFileSystemAllows) {
  dir_.Write("disk.img", 20000);
  const Bytes old = ReadAll(Image());
  ASSERT_EQ(CreateImage(layout_, Image(), {}).Outcome, CreateOutcome::Created);
  const Bytes patched = ReadAll(Image());
  ASSERT_NE(patched, old);
  struct Case {
    const char* Name;
    std::vector<IoFault> Injected;
    CreateOutcome Outcome;
    std::string Says;  // a line of a refusal's report
  };
  const Case cases[] = {
      {"no shared blocks", {{IoCall::Clone, 0, EOPNOTSUPP}}, CreateOutcome::Created, {}},
      {"by hand", {{IoCall::Clone, 0, EOPNOTSUPP}, {IoCall::Copy, 0, EXDEV}},
       CreateOutcome::Created, {}},
      {"a copy that fails", {{IoCall::Clone, 0, EOPNOTSUPP}, {IoCall::Copy, 0, EIO}},
       CreateOutcome::Refused,
       Quoted(Image()) + ": Input/output error, copying the image to patch it."},
      {"a read by hand that fails",
       {{IoCall::Clone, 0, EOPNOTSUPP}, {IoCall::Copy, 0, EXDEV}, {IoCall::Read, 2, EIO}},
       CreateOutcome::Refused,
       Quoted(Image()) + ": Input/output error, copying the image to patch it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    dir_.Write("disk.img", 20000);
    ASSERT_EQ(ReadAll(Image()), old);
    const std::set<std::string> listed = Listing(dir_.Path(""));
    CreateResult result;
    {
      const ScopedIoFault faults(c.Injected);
      result = CreateImage(layout_, Image(), {});
      EXPECT_TRUE(faults.Struck());
    }
    EXPECT_EQ(result.Outcome, c.Outcome);
    ASSERT_TRUE(result.Report);
    if (c.Outcome == CreateOutcome::Created) {
      EXPECT_EQ(ReadAll(Image()), patched);
    } else {
      EXPECT_NE(result.Report->Text.find(c.Says), std::string::npos) << result.Report->Text;
      EXPECT_EQ(ReadAll(Image()), old);
    }
    EXPECT_EQ(Listing(dir_.Path("")), listed) << "nothing is left behind";
  }
}

// The door's own calls for pipes, reads where there are no offsets, and
// removes: each fails with the error the seam gives it, and works without.
TEST(DoorCalls, EachFailsAsTheSeamSaysAndWorksWithout) {
  TempDir dir;
  const std::string file = dir.Write("f.bin", 100);
  std::vector<uint8_t> bytes;
  {
    const ScopedIoFault fault(IoFault(IoCall::Read, 0, EIO));
    EXPECT_EQ(ReadAll(file, 1000, bytes), EIO);
  }
  EXPECT_EQ(ReadAll(file, 1000, bytes), 0);
  EXPECT_EQ(bytes.size(), 100u);
  // More than the limit stops the read past it, so the caller can tell.
  EXPECT_EQ(ReadAll(file, 10, bytes), 0);
  EXPECT_GT(bytes.size(), 10u);
  EXPECT_EQ(ReadAll(dir.Path("none"), 1000, bytes), ENOENT);

  Descriptor readEnd, writeEnd;
  {
    const ScopedIoFault fault(IoFault(IoCall::Pipe, 0, EMFILE));
    EXPECT_EQ(MakePipe(readEnd, writeEnd), EMFILE);
    EXPECT_FALSE(readEnd.Ok());
  }
  ASSERT_EQ(MakePipe(readEnd, writeEnd), 0);
  const uint8_t sent[] = {1, 2, 3};
  size_t put = 0, got = 0;
  ASSERT_EQ(WriteOn(writeEnd.Get(), sent, put), 0);
  char heard[8] = {};
  {
    const ScopedIoFault fault(IoFault(IoCall::Read, 0, EIO));
    EXPECT_EQ(ReadOn(readEnd.Get(), heard, got), EIO);
  }
  ASSERT_EQ(ReadOn(readEnd.Get(), heard, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(heard[2], 3);
  writeEnd.Close();
  EXPECT_EQ(ReadOn(readEnd.Get(), heard, got), 0);
  EXPECT_EQ(got, 0u) << "the end of the pipe";

  {
    const ScopedIoFault fault(IoFault(IoCall::Remove, 0, EACCES));
    EXPECT_EQ(RemovePath(file), EACCES);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(RemovePath(file), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(RemovePath(file), ENOENT);
}

// The boot's private folder: made for its owner alone, removed with all it
// holds but never through a link to what lies outside; and the monitor's
// socket, whose peer may have gone.
TEST(DoorCalls, PrivateFoldersAndSocketsGoThroughTheSeamToo) {
  TempDir dir;
  std::string pattern = dir.Path("boot-XXXXXX");
  {
    const ScopedIoFault fault(IoFault(IoCall::MakeFolder, 0, ENOSPC));
    std::string failing = pattern;
    EXPECT_EQ(MakePrivateFolder(failing), ENOSPC);
  }
  ASSERT_EQ(MakePrivateFolder(pattern), 0);
  EXPECT_EQ(pattern.find("XXXXXX"), std::string::npos) << pattern;
  EXPECT_EQ(fs::status(pattern).permissions() & fs::perms::all, fs::perms::owner_all);

  const std::string outside = dir.Write("outside.bin", 10);
  fs::create_directories(pattern + "/a/b");
  std::ofstream(pattern + "/a/b/c.bin") << "x";
  fs::create_symlink(outside, pattern + "/link");
  {
    const ScopedIoFault fault(IoFault(IoCall::RemoveTree, 0, EBUSY));
    EXPECT_EQ(RemoveTree(pattern), EBUSY);
    EXPECT_TRUE(fs::exists(pattern + "/a/b/c.bin"));
  }
  EXPECT_EQ(RemoveTree(pattern), 0);
  EXPECT_FALSE(fs::exists(pattern));
  EXPECT_TRUE(fs::exists(outside)) << "the link went, not what it leads to";

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Descriptor near(ends[0]), far(ends[1]);
  const std::string line = "{\"execute\":\"quit\"}\n";
  size_t put = 0, got = 0;
  {
    const ScopedIoFault fault(IoFault(IoCall::Send, 0, EIO));
    EXPECT_EQ(SendOn(near.Get(), line, put), EIO);
  }
  ASSERT_EQ(SendOn(near.Get(), line, put), 0);
  EXPECT_EQ(put, line.size());
  char heard[64] = {};
  ASSERT_EQ(ReadOn(far.Get(), heard, got), 0);
  EXPECT_EQ(std::string(heard, got), line);
  far.Close();
  // Without MSG_NOSIGNAL this send would end the test program.
  EXPECT_EQ(SendOn(near.Get(), line, put), EPIPE);
}

// A save whose rename fails removes its temporary file through the door
// too; when even that fails, the save says where it was left.
TEST(DoorCalls, ASaveThatCannotRemoveItsTemporaryFileSaysWhere) {
  TempDir dir;
  const std::string target = dir.Write("disk.dlf", 300);
  const Bytes before = ReadAll(target);
  const std::vector<uint8_t> bytes(400, 7);
  WriteResult written;
  {
    const ScopedIoFault faults{IoFault(IoCall::Rename, 0, EIO), IoFault(IoCall::Remove, 0, EACCES)};
    written = WriteFileAtomically(target, bytes);
    EXPECT_TRUE(faults.Struck());
  }
  EXPECT_EQ(written.Outcome, WriteOutcome::Failed);
  EXPECT_NE(written.Problem.find(": Input/output error; the temporary file \"" + dir.Path(".sectorsmith-")),
            std::string::npos)
      << written.Problem;
  EXPECT_NE(written.Problem.find(" could not be removed: Permission denied"), std::string::npos)
      << written.Problem;
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_EQ(Listing(dir.Path("")).size(), 2u) << "the old layout and the temporary file";
}

// The input is measured on the descriptor it is read from, and read one
// byte past that: a file that changes between the two is never written.
TEST_F(FaultTest, AnInputThatChangesWhileItIsReadIsRefused) {
  const std::string b = dir_.Path("b.bin");
  struct Case {
    const char* Name;
    std::function<void()> Change;
    std::string Says;
  };
  const Case cases[] = {
      {"grown", [&] { std::ofstream(b, std::ios::app) << "more"; },
       Quoted(b) + ": the file grew while the image was being made. Try again."},
      {"shrunk", [&] { fs::resize_file(b, 100); },
       Quoted(b) + ": only 100 of its 3000 bytes could be read; the file shrank while it was "
                   "read. Try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    dir_.Write("b.bin", 3000);
    // The first read is a.bin's; b.bin's is the second.
    IoFault change{IoCall::Read, 1};
    change.Before = c.Change;
    CreateResult result;
    {
      const ScopedIoFault injected(change);
      result = CreateImage(layout_, Image(), {});
      EXPECT_TRUE(injected.Struck());
    }
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    ASSERT_TRUE(result.Report);
    EXPECT_NE(result.Report->Text.find(c.Says), std::string::npos) << result.Report->Text;
    EXPECT_FALSE(fs::exists(Image()));
  }
}

// A layout is saved as an image is made: unnamed where the file system
// allows, else under a hidden name. Either way a save that fails at any
// step leaves the old layout whole and nothing beside it, and one without
// unnamed files ends under the layout's name alone.
TEST_F(FaultTest, ASaveThatFailsAnywhereLeavesTheOldLayoutWhole) {
  const std::string target = dir_.Path("disk.dlf");
  ASSERT_TRUE(SaveLayout(layout_, "disk.img", target).Saved());
  const Bytes before = ReadAll(target);
  ASSERT_TRUE(AddFile(layout_, dir_.Write("c.bin", 10), "", 1, 0, 1).Placed());
  const std::set<std::string> listed = Listing(dir_.Path(""));
  const std::string folder = Quoted(dir_.Path("").substr(0, dir_.Path("").size() - 1));
  struct Case {
    const char* Name;
    IoFault Injected;
    bool Unnamed;  // only where the new file is made unnamed
    std::string Says;
  };
  const Case faults[] = {
      {"the write", {IoCall::Write, 0, EIO}, false, "Input/output error"},
      {"a short write", {IoCall::Write, 0, EIO, true}, false, "No space left on device"},
      {"the flush", {IoCall::Sync, 0, EIO}, false, "to the device: Input/output error"},
      {"the close", {IoCall::Close, 0, EIO}, false, "cannot close"},
      {"the rename", {IoCall::Rename, 0, EIO}, false, "cannot rename"},
      {"naming the unnamed file", {IoCall::Link, 0, EIO}, true,
       "cannot create a temporary file in " + folder + ": Input/output error"},
  };
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "without unnamed files");
    for (const Case& fault : faults) {
      if (fault.Unnamed && !unnamed) continue;
      SCOPED_TRACE(fault.Name);
      SaveResult result;
      {
        const ScopedIoFault injected(unnamed ? std::vector{fault.Injected}
                                             : std::vector{kNoUnnamedFiles, fault.Injected});
        result = SaveLayout(layout_, "disk.img", target);
        EXPECT_TRUE(injected.Struck());
      }
      EXPECT_EQ(result.Outcome, SaveOutcome::Failed);
      ASSERT_TRUE(result.Report);
      EXPECT_NE(result.Report->Text.find(fault.Says), std::string::npos) << result.Report->Text;
      EXPECT_NE(result.Report->Text.find("The previous file is unchanged."), std::string::npos);
      EXPECT_EQ(ReadAll(target), before);
      EXPECT_EQ(Listing(dir_.Path("")), listed);
    }
  }
  // What a save writes without unnamed files is what it writes with them.
  const std::string unnamedCopy = dir_.Path("unnamed.dlf");
  ASSERT_TRUE(SaveLayout(layout_, "disk.img", unnamedCopy).Saved());
  {
    const ScopedIoFault injected(kNoUnnamedFiles);
    ASSERT_TRUE(SaveLayout(layout_, "disk.img", target).Saved());
    EXPECT_TRUE(injected.Struck());
  }
  EXPECT_EQ(ReadAll(target), ReadAll(unnamedCopy));
  std::set<std::string> saved = listed;
  saved.insert("unnamed.dlf");
  EXPECT_EQ(Listing(dir_.Path("")), saved) << "no hidden name stays";
}

}  // namespace
}  // namespace sectorsmith
