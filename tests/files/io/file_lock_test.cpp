#include "files/io/file_lock.h"
#include "files/io/inputs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class FileLockTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Each run opens the folder for itself, so a second lock in this process
// meets the first as another run's would.
TEST_F(FileLockTest, AHeldLockMakesASecondRefuseAfterItsWaitAndNameTheFile) {
  const std::string layout = dir_.Path("disk.dlf");
  LockResult first = LockForWriting(layout, milliseconds(0));
  ASSERT_TRUE(first.Lock);
  EXPECT_TRUE(first.Lock->Holds());
  EXPECT_EQ(first.Problem, "");

  // Another file of the folder waits for the same lock.
  const std::string other = dir_.Path("other.dlf");
  const Clock::time_point start = Clock::now();
  const LockResult second = LockForWriting(other, milliseconds(300));
  const milliseconds waited = Since(start);
  EXPECT_FALSE(second.Lock);
  EXPECT_EQ(second.Problem, "another Sectorsmith run is changing \"" + other +
                                "\" or another file in its folder, and was still at it after 300 "
                                "milliseconds; try again once it is done");
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(2000));
  EXPECT_EQ(LockForWriting(layout, std::chrono::seconds(1)).Problem,
            "another Sectorsmith run is changing \"" + layout +
                "\" or another file in its folder, and was still at it after 1 second; try again "
                "once it is done");

  first.Lock.reset();
  const Clock::time_point again = Clock::now();
  EXPECT_TRUE(LockForWriting(layout, milliseconds(3000)).Lock);
  EXPECT_LT(Since(again), milliseconds(1000)) << "a free lock is taken at once";
}

TEST_F(FileLockTest, AWaitingRunTakesTheLockOnceTheHolderLetsGo) {
  const std::string layout = dir_.Path("disk.dlf");
  std::optional<LockResult> held = LockForWriting(layout, milliseconds(0));
  ASSERT_TRUE(held->Lock);
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(200));
    held.reset();
  });
  const Clock::time_point start = Clock::now();
  const LockResult waiting = LockForWriting(layout, milliseconds(5000));
  const milliseconds waited = Since(start);
  holder.join();
  EXPECT_TRUE(waiting.Lock);
  EXPECT_EQ(waiting.Problem, "");
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(4000));
}

// The lock is the folder's that the file is replaced in: that of the file
// a link leads to, since Save replaces that one.
TEST_F(FileLockTest, ALockCoversTheFilesOfItsFolderAndWhatLinksInto) {
  fs::create_directory(dir_.Path("real"));
  fs::create_directory(dir_.Path("other"));
  dir_.Write("real/disk.dlf", 258);
  fs::create_symlink("real/disk.dlf", dir_.Path("link.dlf"));
  LockResult locked = LockForWriting(dir_.Path("real/disk.dlf"), milliseconds(0));
  ASSERT_TRUE(locked.Lock);
  const WriteLock& lock = *locked.Lock;
  EXPECT_TRUE(lock.Covers(dir_.Path("real/disk.dlf")));
  EXPECT_TRUE(lock.Covers(dir_.Path("real/new.dlf")));
  EXPECT_TRUE(lock.Covers(dir_.Path("link.dlf")));
  EXPECT_FALSE(lock.Covers(dir_.Path("other/disk.dlf")));
  EXPECT_FALSE(lock.Covers(dir_.Path("disk.dlf")));
  EXPECT_FALSE(LockForWriting(dir_.Path("link.dlf"), milliseconds(0)).Lock);
  EXPECT_TRUE(LockForWriting(dir_.Path("other/disk.dlf"), milliseconds(0)).Lock);
}

// A folder that is not there has nothing to guard: the write says why it
// cannot be done, not the lock.
TEST_F(FileLockTest, AFolderThatCannotBeOpenedGivesALockThatHoldsNothing) {
  const LockResult missing = LockForWriting(dir_.Path("none/disk.dlf"), milliseconds(0));
  ASSERT_TRUE(missing.Lock);
  EXPECT_FALSE(missing.Lock->Holds());
  EXPECT_EQ(missing.Problem, "");
  EXPECT_FALSE(missing.Lock->Covers(dir_.Path("none/disk.dlf")));
}

// A run killed while it wrote left a hidden file; the next run to take
// the folder's lock removes it, and nothing that is not such a file.
TEST_F(FileLockTest, TakingTheLockRemovesOnlyWhatOurKilledRunsLeft) {
  const std::string folder = fs::path(dir_.Path("x")).parent_path().string();
  const auto ours = [&] { return HiddenPath(folder); };
  const auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
  const std::string image = dir_.Write("disk.img", 100);
  struct Case {
    const char* Name;
    bool OurName;  // else another program's that looks alike
    std::function<void(const std::string& path)> Make;
    bool Removed;
  };
  const auto file = [&](const std::string& path) { std::ofstream(path) << "left"; };
  const Case cases[] = {
      {"a file of ours", true, file, true},
      {"a second name of the image, of ours", true,
       [&](const std::string& path) { fs::create_hard_link(image, path); }, true},
      {"another program's file that looks alike", false, file, false},
      {"a folder under a name of ours", true,
       [](const std::string& path) { fs::create_directory(path); }, false},
      {"a link under a name of ours", true,
       [&](const std::string& path) { fs::create_symlink(image, path); }, false},
  };
  std::vector<std::pair<const Case*, std::string>> made;
  for (const Case& c : cases) {
    const std::string path =
        c.OurName ? ours() : dir_.Path(".sectorsmith-0123456789abcdef.tmp");
    c.Make(path);
    made.emplace_back(&c, path);
  }
  // Only the locked folder is cleared.
  fs::create_directories(dir_.Path("below"));
  const std::string below = dir_.Path("below/" + name(ours()));
  file(below);
  std::string others;
  // Only root can give a file away, to see that another user's is kept.
  if (::geteuid() == 0) {
    others = dir_.Write(name(ours()), 30);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  }

  const LockResult locked = LockForWriting(dir_.Path("disk.dlf"), milliseconds(0));
  ASSERT_TRUE(locked.Lock && locked.Lock->Holds());
  for (const auto& [c, path] : made) {
    SCOPED_TRACE(c->Name);
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c->Removed) << path;
  }
  if (!others.empty()) {
    EXPECT_TRUE(fs::exists(others)) << "another user's file is kept";
  }
  EXPECT_TRUE(fs::exists(below)) << "a file of ours in a folder below is kept";
  EXPECT_EQ(ReadAll(image).size(), 100u);
  EXPECT_EQ(fs::hard_link_count(image), 1u);
}

// Save takes the lock for its write unless it is told the caller holds
// it: taking it again would wait for itself.
TEST_F(FileLockTest, SaveWaitsForAnotherRunButNotForItsOwnCaller) {
  Layout layout;
  ASSERT_TRUE(AddFile(layout, dir_.Write("a.bin", 512), "", 0, 0, 1).Placed());
  const std::string target = dir_.Path("disk.dlf");
  const std::vector<char> old = {'o', 'l', 'd'};
  dir_.Write("disk.dlf", old);
  LockResult held = LockForWriting(target, milliseconds(0));
  ASSERT_TRUE(held.Lock);

  const Clock::time_point start = Clock::now();
  const SaveResult mine = SaveLayout(layout, "disk.img", target, {.Held = &*held.Lock});
  EXPECT_TRUE(mine.Saved());
  EXPECT_LT(Since(start), milliseconds(2000));
  EXPECT_EQ(ReadAll(target).size(), LayoutFileSize(1));

  dir_.Write("disk.dlf", old);
  // A shorter wait than the real one, which would only slow the test.
  const ScopedEnv wait("SECTORSMITH_LOCK_WAIT_MS", "400");
  const Clock::time_point other = Clock::now();
  const SaveResult refused = SaveLayout(layout, "disk.img", target);
  EXPECT_GE(Since(other), milliseconds(400));
  EXPECT_EQ(refused.Outcome, SaveOutcome::Failed);
  ASSERT_TRUE(refused.Report);
  EXPECT_EQ(refused.Report->Text, "Cannot save the layout to \"" + target +
                                      "\": another Sectorsmith run is changing \"" + target +
                                      "\" or another file in its folder, and was still at it "
                                      "after 400 milliseconds; try again once it is done. "
                                      "Nothing was written.");
  EXPECT_EQ(ReadAll(target), old);
}

// The wait the environment gives: a whole number of milliseconds, or
// else the real wait. A stray value must not become no wait at all, which
// would make every contested save refuse at once.
TEST(LockWaitTest, ComesFromTheEnvironmentOnlyAsAWholeNumber) {
  struct Case {
    const char* Given;  // nullptr: unset
    milliseconds Wait;
  };
  const Case cases[] = {
      {nullptr, kLockWait},   {"250", milliseconds(250)}, {"0", milliseconds(0)},
      {"", kLockWait},        {"-1", kLockWait},          {"12x", kLockWait},
      {"x", kLockWait},       {" 250", kLockWait},        {"99999999999999999999", kLockWait},
      {"86400000", milliseconds(86400000)},  // a day
      {"86400001", kLockWait},               {"9223372036854775807", kLockWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given == nullptr ? "unset" : c.Given);
    const ScopedEnv given("SECTORSMITH_LOCK_WAIT_MS", c.Given == nullptr ? "" : c.Given);
    if (c.Given == nullptr) ::unsetenv("SECTORSMITH_LOCK_WAIT_MS");
    EXPECT_EQ(LockWait(), c.Wait);
  }
}

}  // namespace
}  // namespace sectorsmith
