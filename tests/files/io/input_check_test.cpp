/*
 * Checks how an input file is measured when it is placed and compared with the disk again later.
 * AddFile either places a file or refuses it with a report, and CheckInput then tells whether the
 * file on disk still fits what was placed. ChangeText turns that answer into the words for the
 * user, and InputWatch keeps the last answer for each slot so that Refresh returns only the slots
 * with news. The order is the same throughout: place the file, change it on disk, then check.
 */
#include "files/io/inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "test_files.h"

namespace sectorsmith {
// Stands outside the unnamed namespace because GoogleTest looks it up in the namespace of
// InputChange. The names are indexed by the enum's value, so they must keep its order, and a new
// value needs a name here or the read runs past the array.
void PrintTo(InputChange c, std::ostream* os) {
  constexpr const char* kNames[] = {"None",       "Missing", "NotAFile",
                                    "Unreadable", "Emptied", "Grown"};
  *os << kNames[static_cast<int>(c)];
}

namespace {

constexpr const char* kAgain = ".\nCreate will refuse it: remove it and add it again.";

// A 1300-byte file placed in three sectors (1536 bytes of room), then
// changed on disk.
struct ChangeCase {
  const char* Name;
  std::function<void(const TempDir&, const std::string&)> Change;
  InputChange Expected;
  // Set for growth alone in these cases: a file shrunk to 10 bytes still expects 0.
  int64_t SizeNow;
  std::string Text;  // without the "Changed since it was placed: " and the last line
};

void Resize(const std::string& path, size_t size) { std::filesystem::resize_file(path, size); }

TEST(InputCheck, AddRefusesInputsThatCannotBeMeasuredByName) {
  TempDir dir_;
  Layout layout_;
  const std::string fifo = dir_.Path("pipe");
  // Opening a FIFO to read waits for a writer, and none comes here, so code that opened it before
  // asking its kind would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_.Path("folder"));
  struct Case {
    std::string Path;
    const char* Reason;
  };
  const Case cases[] = {
      {dir_.Path("missing"), "No such file or directory"},
      {dir_.Path("missing/below"), "No such file or directory"},
      {dir_.Path("folder"), "it is a folder"},
      {fifo, "it is not a regular file"},  // must not block
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // A copy from before the call shows that a refusal leaves the layout untouched.
    const Layout before = layout_;
    const PlaceResult result = AddFile(layout_, c.Path, "x", 0, 0, 1);
    EXPECT_EQ(result.Refused, Refusal::Unmeasurable);
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Text, "Cannot place \"" + c.Path + "\": " + c.Reason + ".");
    EXPECT_EQ(result.Report->Title, "Error");
    EXPECT_TRUE(layout_ == before);
  }
}

TEST(InputCheck, TellsWhatCreateWouldRefuse) {
  // The limit is the room of the run, not the size at placing: 1300 bytes take three sectors of
  // 512, so 1536 bytes still fit and 1537 do not. An emptied file is reported although it would
  // fit.
  const ChangeCase cases[] = {
      {"untouched", [](const TempDir&, const std::string&) {}, InputChange::None, 0, ""},
      {"shrunk", [](const TempDir&, const std::string& p) { Resize(p, 10); }, InputChange::None, 0,
       ""},
      {"fills its run", [](const TempDir&, const std::string& p) { Resize(p, 1536); },
       InputChange::None, 0, ""},
      {"one byte past its run", [](const TempDir&, const std::string& p) { Resize(p, 1537); },
       InputChange::Grown, 1537,
       "it is 1,537 bytes now, more than the 1,536 bytes its 3 sectors hold"},
      {"emptied", [](const TempDir&, const std::string& p) { Resize(p, 0); }, InputChange::Emptied,
       0, "it is empty now; it had 1,300 bytes"},
      {"deleted", [](const TempDir&, const std::string& p) { std::filesystem::remove(p); },
       InputChange::Missing, 0, "the file is gone"},
      {"its folder renamed",
       [](const TempDir& d, const std::string&) {
         std::filesystem::rename(d.Path("in"), d.Path("out"));
       },
       InputChange::Missing, 0, "the file is gone"},
      {"a folder in its place",
       [](const TempDir&, const std::string& p) {
         // The file has to go first, since a folder cannot be made under a name that a file holds.
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       InputChange::NotAFile, 0, "it is a folder now"},
      {"a FIFO in its place",
       [](const TempDir&, const std::string& p) {
         std::filesystem::remove(p);
         // A failed ASSERT leaves only this lambda, not the test, which goes on to its checks.
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       InputChange::NotAFile, 0, "it is not a regular file now"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    std::filesystem::create_directory(dir.Path("in"));
    const std::string path = dir.Write("in/boot.bin", 1300);
    Layout layout;
    ASSERT_TRUE(AddFile(layout, path, "boot.bin", 0, 0, 1).Placed());
    // Comes after the placing, so the layout still holds the 1300 bytes and three sectors it
    // measured then.
    c.Change(dir, path);

    const InputCheck check = CheckInput(layout, 1);
    EXPECT_EQ(check.Change, c.Expected);
    EXPECT_EQ(check.SizeNow, c.SizeNow);
    EXPECT_EQ(check.Stale(), c.Expected != InputChange::None);
    const std::string text = ChangeText(layout.Entry(1), check, ",");
    if (c.Text.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text, "Changed since it was placed: " + c.Text + kAgain);
    }
  }
}

TEST(InputCheck, AFileThatCannotBeReadNowIsFlagged) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string path = dir.Write("locked.bin", 600);
  Layout layout;
  ASSERT_TRUE(AddFile(layout, path, "locked.bin", 0, 0, 1).Placed());
  // Path and size stay as they were; only the right to read is gone.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const InputCheck check = CheckInput(layout, 1);
  EXPECT_EQ(check.Change, InputChange::Unreadable);
  EXPECT_EQ(ChangeText(layout.Entry(1), check, ","),
            std::string("Changed since it was placed: it cannot be read now (Permission denied)") +
                kAgain);
}

TEST(InputCheck, TheWatchReportsOnlyTheSlotsWhoseStateChanged) {
  TempDir dir;
  const std::string a = dir.Write("a", 1000), b = dir.Write("b", 1000), c = dir.Write("c", 1000),
                    d = dir.Write("d", 100);
  // 1000 bytes take two sectors, so the files start at sectors 1, 3, 5 and 7 and become slots 1 to
  // 4.
  Layout layout;
  ASSERT_TRUE(AddFile(layout, a, "a", 0, 0, 1).Placed());
  ASSERT_TRUE(AddFile(layout, b, "b", 0, 0, 3).Placed());
  ASSERT_TRUE(AddFile(layout, c, "c", 0, 0, 5).Placed());
  ASSERT_TRUE(AddFile(layout, d, "d", 0, 0, 7).Placed());
  InputWatch watch;
  using Slots = std::vector<int>;

  EXPECT_EQ(watch.Refresh(layout), Slots{}) << "just placed, nothing changed";
  EXPECT_FALSE(watch.Last(2).Stale());

  // Two sectors hold 1024 bytes, so 2000 is growth.
  Resize(b, 2000);
  EXPECT_EQ(watch.Refresh(layout), Slots{2});
  EXPECT_EQ(watch.Last(2).Change, InputChange::Grown);
  EXPECT_EQ(watch.Refresh(layout), Slots{}) << "still grown, by as much";

  Resize(b, 3000);  // the tooltip names the new size
  Resize(a, 10);    // shrunk: Create still takes it
  EXPECT_EQ(watch.Refresh(layout), Slots{2});
  EXPECT_EQ(watch.Last(2).SizeNow, 3000);

  std::filesystem::remove(a);
  // Back within its room, b is reported once more because it stopped being stale, while a is
  // reported because it became so.
  Resize(b, 1000);
  EXPECT_EQ(watch.Refresh(layout), (Slots{1, 2}));
  EXPECT_EQ(watch.Last(1).Change, InputChange::Missing);
  EXPECT_FALSE(watch.Last(2).Stale());

  // Emptied, a file placed with bytes is stale; with them back, it is not.
  Resize(d, 0);
  EXPECT_EQ(watch.Refresh(layout), Slots{4});
  EXPECT_EQ(watch.Last(4).Change, InputChange::Emptied);
  Resize(d, 100);
  EXPECT_EQ(watch.Refresh(layout), Slots{4}) << "as placed again";

  // A removed file is never written again.
  layout.RemoveFile(5);
  // The 5 given to RemoveFile is the sector c starts at; its slot is 3. Deleting the file
  // afterwards must raise no report.
  std::filesystem::remove(c);
  EXPECT_EQ(watch.Refresh(layout), Slots{});
  EXPECT_FALSE(watch.Last(3).Stale());

  // A slot placed after the last look starts unchanged.
  ASSERT_TRUE(AddFile(layout, dir.Write("d", 100), "d", 0, 0, 9).Placed());
  EXPECT_FALSE(watch.Last(5).Stale());
  EXPECT_EQ(watch.Refresh(layout), Slots{});

  // Forgets the stored answers, not the layout. The next Refresh compares with "unchanged" again,
  // so only slot 1, whose file is gone, differs.
  watch.Clear();
  EXPECT_FALSE(watch.Last(1).Stale());
  EXPECT_EQ(watch.Refresh(layout), Slots{1}) << "after a clear, the gone file is news again";
}

}  // namespace
}  // namespace sectorsmith
