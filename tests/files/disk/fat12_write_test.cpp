/*
 * Checks WriteFat12 by making the same list of changes twice from identical fresh images, once
 * with the writer and once with mkfs.fat and mtools, and comparing the results byte for byte. The
 * changes are built by small helpers and gathered into named cases, which the parameterised test
 * runs one by one. The writer's image also goes to fsck.fat and is read back through mdir and
 * mtype, and a case that expects a refusal must leave the image untouched. Names, layout and times
 * have to match for the byte comparison to hold, so the time and the volume number are fixed
 * before the tools run. Two further tests read names back through ReadFat12 and try images damaged
 * on purpose.
 */
#include "files/disk/fat12_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "files/disk/fat12.h"
#include "layout/base/codepage.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

// Every time the tools write, as SOURCE_DATE_EPOCH tells them: an odd
// second, so that the halving of seconds shows.
constexpr int64_t kEpoch = 1700000001;
// The cases count clusters and folder entries with this size: at 32 bytes an entry, one cluster of
// a folder holds 16, of which "." and ".." take two.
constexpr int64_t kClusterBytes = 512;      // a 1.44M disk's, as mkfs.fat makes it
// The cases that fill the disk rest on this number, which holds only for the 1440 KiB size. A file
// of kFreeOnFresh - 600 bytes takes 2,846 clusters and leaves one; a file of 1,500 bytes then
// needs three, so the refusal speaks of two clusters more, 1,024 bytes.
constexpr int64_t kFreeOnFresh = 2847 * kClusterBytes;

// Gives each change the time the tools are fixed to, so that the time fields in the folder entries
// can agree with theirs.
FatChange Change(FatChange::Kind what, std::string path) {
  FatChange change;
  change.What = what;
  change.Path = std::move(path);
  change.Time = kEpoch;
  return change;
}

// The path's hash goes into the first argument of Noise, so that files of one size differ in
// content and a mix-up of their clusters shows. The bytes travel inside the change, and writer and
// tools both take them from there, so the value of the hash itself does not matter.
FatChange File(const std::string& path, size_t size, uint8_t attributes = kFatArchive,
               bool contiguous = false) {
  FatChange change = Change(FatChange::Kind::File, path);
  change.Bytes = Noise(static_cast<uint32_t>(std::hash<std::string>{}(path) + size), size);
  change.Attributes = attributes;
  change.Contiguous = contiguous;
  return change;
}

// A file whose entries must be the root folder's first.
FatChange FirstFile(const std::string& path, size_t size) {
  FatChange change = File(path, size);
  change.First = true;
  return change;
}

// Folders missing on the way to the path need no change of their own: "/DOCS/Old Stuff" asks for
// both levels.
FatChange Folder(const std::string& path) { return Change(FatChange::Kind::Folder, path); }
FatChange Removed(const std::string& path) { return Change(FatChange::Kind::Remove, path); }

// Paths are the same in any case on the disk, the code page's letters
// included (mdir lists "café.txt", kept as CAFÉ.TXT with the lower-case
// flags, as "cafÉ.txt").
std::string Upper(std::string_view text) { return UpperLetters(text); }

// An empty file with a short upper-case name takes one folder entry and no cluster, so `count` is
// exactly the number of entries used up. With an empty `folder` the files go into the root: "/F1",
// "/F2" and so on.
std::vector<FatChange> EmptyFiles(const std::string& folder, int count) {
  std::vector<FatChange> files;
  for (int i = 1; i <= count; ++i) files.push_back(File(folder + "/F" + std::to_string(i), 0));
  return files;
}

// Lets a case mix single changes with generated runs of them. The order of the parts is kept, and
// it matters: each change meets the disk as the ones before it left it.
std::vector<FatChange> Join(std::vector<std::vector<FatChange>> parts) {
  std::vector<FatChange> all;
  for (std::vector<FatChange>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One list of changes with the outcome expected of it, run on a fresh disk of its own.
struct WriteCase {
  WriteCase(const char* name, std::vector<FatChange> changes, std::string problem = "",
            bool toolsCanDoIt = true, int kib = 1440)
      : Name(name), Changes(std::move(changes)), Problem(std::move(problem)),
        ToolsCanDoIt(toolsCanDoIt), Kib(kib) {}
  // Becomes part of the test's name in GoogleTest, so it must be unique among the cases and made
  // of letters and digits.
  const char* Name;
  // Made in this order. When Problem is set, the list without its last change must succeed by
  // itself, since the test makes that part first.
  std::vector<FatChange> Changes;
  // The refusal the last change gets, with every change before it made;
  // empty when all hold.
  std::string Problem;
  // The tools cannot ask for one run: such a case is judged by its chains
  // and fsck.fat, not against their bytes.
  bool ToolsCanDoIt = true;
  // Cases that reckon with kClusterBytes or kFreeOnFresh must keep 1440.
  int Kib = 1440;  // the disk's size, as mkfs.fat is given it
};

// Many counts here sit right at an edge. Fourteen empty files fill a new folder's single cluster,
// so a fifteenth makes it grow; after thirteen, a long name needing two entries finds one left and
// spills over. In ContiguousWithNoRunLongEnough the files A, B and C take 1,424, 1 and 1,421
// clusters of the 2,847; removing B leaves two single free clusters that do not touch, so a file
// of two clusters has room but no run.
std::vector<WriteCase> Cases() {
  return {
      {"ShortNames", {File("/KERNEL.SYS", 3000), File("/A.BIN", 5), File("/EMPTY.BIN", 0),
                      File("/NOEXT", 513)}},
      {"LowerCaseNames", {File("/kernel.sys", 700), File("/boot.BIN", 5), File("/README.txt", 5),
                          File("/a~1", 5)}},
      {"LongNames",
       {File("/a long name.txt", 1500), File("/Mixed.Txt", 5), File("/LONGFILENAME.BIN", 5),
        File("/a+b.c", 5), File("/a.b.c", 5), File("/.hidden", 5), File("/x=1,2.txt", 5),
        File("/ABC.DEFG", 5), File("/exactly13char", 5),
        File("/a name of twenty-six chars", 5)}},
      {"LongNamesSharingAStem",
       Join({{File("/a long name1.txt", 5), File("/a long name2.txt", 5)},
             [] {
               std::vector<FatChange> more;
               // With the two names before them these make eleven that begin alike. The tails ~1
               // to ~9 tell only nine aliases apart, so at least two names need a longer tail, and
               // a shorter stem to fit it.
               for (int i = 3; i <= 11; ++i) {
                 more.push_back(File("/a long name" + std::to_string(i) + ".txt", 5));
               }
               return more;
             }()})},
      // Names with letters of code page 850: kept as mcopy keeps them, in
      // upper case with the case flags, or as an alias beside a long name.
      {"CodePageNames",
       {File("/café.txt", 5), File("/CAFÉS.TXT", 5), File("/Ée.txt", 5), File("/ß.TXT", 5),
        File("/Aß.txt", 5), File("/øØ.txt", 5), File("/ÀB.c", 5), File("/lódz", 5),
        File("/naïve résumé.doc", 600), File("/Ça va.txt", 5), File("/ça+.txt", 5),
        File("/Õ.txt", 5), File("/õa b.txt", 5), File("/ªB.txt", 5), File("/±.txt", 5),
        File("/x.éé", 5), File("/abcdefghé.txt", 5), Folder("/Répertoire"),
        File("/Répertoire/été.TXT", 5), File("/Répertoire/Über long name.bin", 5)}},
      // Characters the code page has no byte for: a "_" in the alias, the
      // long name keeping them, as mcopy does for those it cannot spell.
      {"NamesOutsideTheCodePage",
       {File("/日本.txt", 5), File("/α.txt", 5), File("/β.txt", 5), File("/µ.txt", 5),
        File("/日本語テキスト.txt", 5), File("/x.日本", 5)}},
      // mcopy spells these in Latin letters ("ł.txt" as "l.txt") with no
      // long name, so that they would read back as other names: here the
      // long name keeps them, and the tools read them back by it.
      {"NamesTheToolsWouldSpellOtherwise",
       {File("/ł.txt", 5), File("/ÿ.txt", 5), File("/œuvre.txt", 5), File("/x€y.txt", 5),
        File("/ı.txt", 5), File("/ƒ.txt", 5), File("/łódź", 5)},
       "", false},
      {"NestedFolders",
       {Folder("/boot"), File("/boot/grub/menu.lst", 600), File("/BOOT/GRUB/stage 2", 1100),
        File("/DOCS/README", 5), Folder("/DOCS/Old Stuff")}},
      {"FolderGrowsPastItsCluster",
       Join({{Folder("/SUB")}, EmptyFiles("/SUB", 14), {File("/X1", 5), File("/SUB/F15", 3000)}})},
      {"FoldersGrowOverFreedData",
       Join({{Folder("/SUB"), File("/GONE.BIN", 512), Removed("/GONE.BIN")},
             EmptyFiles("/SUB", 15),
             {File("/GONE2.BIN", 1024), Removed("/GONE2.BIN"), Folder("/NEW")}})},
      {"FolderMadeInAFullFolder",
       Join({{Folder("/SUB")}, EmptyFiles("/SUB", 14),
             {File("/X1", 5), Folder("/SUB/NEW"), File("/SUB/NEW/A", 5)}})},
      {"LongNameSpillsIntoTheFolderGrowth",
       Join({{Folder("/SUB")}, EmptyFiles("/SUB", 13), {File("/SUB/a long name", 5)}})},
      {"On720K",
       Join({{Folder("/Sub"), File("/a long name.txt", 3000)}, EmptyFiles("/Sub", 30),
             {File("/Sub/one more file", 2100), Removed("/a long name.txt"), File("/B.BIN", 5)}}),
       "", true, 720},
      {"Attributes",
       {File("/IO.SYS", 40, kFatReadOnly | kFatHidden | kFatSystem | kFatArchive),
        File("/PLAIN.TXT", 5, 0), File("/HIDDEN.TXT", 5, kFatHidden | kFatArchive)}},
      {"DeleteThenPut",
       {File("/A.BIN", 5), File("/a long name.txt", 3000), File("/C.BIN", 5),
        Removed("/A LONG NAME.TXT"), File("/D.BIN", 700), File("/x long one.bin", 5000)}},
      {"FragmentedFreeSpace",
       {File("/A.BIN", 1024), File("/B.BIN", 1024), File("/C.BIN", 1024), Removed("/B.BIN"),
        File("/D.BIN", 3000)}},
      {"FileFillsTheDisk", {File("/ALL.BIN", kFreeOnFresh - 1)}},
      {"FullDisk", {File("/ALL.BIN", kFreeOnFresh - 600), File("/MORE.BIN", 1500)},
       "no room on the disk for /MORE.BIN: 1,024 bytes more are needed"},
      {"FullRoot", Join({EmptyFiles("", 223), {File("/a long name", 0)}}),
       "no room in the root folder for /a long name: it needs 2 entries in a row and at most 1 in "
       "a row is free"},
      {"FullRootForAFolder", Join({EmptyFiles("", 224), {File("/SUB/A", 5)}}),
       "no room in the root folder for /SUB: it needs 1 entry and none is free"},
      {"FullFolderOnAFullDisk",
       Join({{Folder("/SUB")}, EmptyFiles("/SUB", 14), {File("/ALL.BIN", kFreeOnFresh - 512)},
             {File("/SUB/F15", 0)}}),
       "no room on the disk for /SUB/F15: 512 bytes more are needed"},
      {"NameTheToolsRefuse", {File("/A.BIN", 5), File("/a*b", 5)},
       "\"/a*b\" is refused: the name \"a*b\", which holds '*'"},
      {"TrailingDots", {File("/abc.", 5), File("/q..", 5), Folder("/dir.")}},
      {"TrailingSpace", {File("/A.BIN", 5), File("/abc ", 5)},
       "\"/abc \" is refused: the name \"abc \", which ends in a space"},
      {"TimeBefore1980",
       {File("/A.BIN", 5),
        [] {
          FatChange early = File("/OLD.BIN", 5);
          // One second before the start of 1980 in UTC, which is 315532800: the nearest time that
          // must be refused.
          early.Time = 315532799;
          return early;
        }()},
       "the time 315532799 of /OLD.BIN lies outside 1980 to 2107, the years a folder entry holds"},
      // Its slots freed, the root's first entry is the one the tools take too.
      {"FirstInAFreedFirstSlot",
       {File("/A.BIN", 5), File("/B.BIN", 5), Removed("/A.BIN"), FirstFile("/LOADER.BIN", 700)}},
      {"FirstInAFolder", {Folder("/BOOT"), FirstFile("/BOOT/LDR.BIN", 5)},
       "/BOOT/LDR.BIN cannot be the root folder's first entry: it is not in the root folder"},
      {"FirstWhereAFileIs", {File("/A.BIN", 5), FirstFile("/LDR.BIN", 5)},
       "/LDR.BIN cannot be the root folder's first entry: /A.BIN is there"},
      {"NameTaken", {File("/kernel.sys", 5), File("/KERNEL.SYS", 5)}, "/KERNEL.SYS already exists"},
      {"NameTakenInAnotherCase", {File("/café.txt", 5), File("/CAFÉ.TXT", 5)},
       "/CAFÉ.TXT already exists"},
      {"LongNameTakenInAnotherCase", {File("/Été long.txt", 5), File("/éTÉ LONG.TXT", 5)},
       "/éTÉ LONG.TXT already exists"},
      {"NameTooLong", {File("/A.BIN", 5), File("/" + std::string(256, 'x'), 5)},
       "\"/" + std::string(256, 'x') + "\" is refused: the name \"" + std::string(256, 'x') +
           "\", longer than 255 characters"},
      // 128 characters, but 256 of the UTF-16 units a long name holds.
      {"NameTooLongPastUFFFF",
       {File("/A.BIN", 5), [] {
          std::string name;
          for (int i = 0; i < 128; ++i) name += "😀";
          return File("/" + name, 5);
        }()},
       [] {
         // Must build the same name as the change above, since the message quotes it twice, first
         // as the path and then as the name.
         std::string name;
         for (int i = 0; i < 128; ++i) name += "😀";
         return "\"/" + name + "\" is refused: the name \"" + name +
                "\", longer than 255 characters (one past U+FFFF counts as two)";
       }()},
      {"NameNotUtf8", {File("/A.BIN", 5), File("/caf\xE9.txt", 5)},
       "\"/caf\xE9.txt\" is refused: the name \"caf\xE9.txt\", which is not valid UTF-8"},
      {"FileInTheWayOfAFolder", {File("/BOOT", 5), File("/BOOT/A", 5)},
       "/BOOT is a file, not a folder"},
      {"RemoveWhatIsNotThere", {File("/A.BIN", 5), Removed("/B.BIN")}, "no file /B.BIN on the disk"},
      {"Contiguous",
       {File("/A.BIN", 1024), File("/B.BIN", 1024), File("/C.BIN", 1024), Removed("/B.BIN"),
        File("/D.BIN", 3000, kFatArchive, true), File("/E.BIN", 5)},
       "", false},
      {"ContiguousWithNoRunLongEnough",
       Join({{File("/A.BIN", kFreeOnFresh / 2), File("/B.BIN", 512),
              File("/C.BIN", kFreeOnFresh / 2 - 1536), Removed("/B.BIN")},
             {File("/D.BIN", 1024, kFatArchive, true)}}),
       "no run of 2 free clusters on the disk for /D.BIN, which must lie in one: the longest free "
       "run is 1 cluster",
       false},
  };
}

// GoogleTest makes a new fixture object for each case, so the folders remembered and the host
// files counted below start afresh with each one.
class Fat12WriteTest : public FatImageTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  void SetUp() override {
    FatImageTest::SetUp();
    // A skip in the base's SetUp returns only from that function, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    // The tools must stamp the same time that Change puts into each change, or the images would
    // differ in their time fields.
    FixToolsTime(kEpoch);
    // mtools reads the names it is given in the locale's character set.
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }

  // The volume number is given because mkfs.fat would otherwise choose one by itself, and two
  // images made by separate calls could then differ before any change is made.
  std::string Fresh(const std::string& name) {
    const std::string image = dir_.Path(name);
    MustRun("mkfs.fat", {"-C", "-i", "12345678", image, std::to_string(GetParam().Kib)});
    return image;
  }

  // Makes `change` on `image` with the tools, making the folders it lies
  // in first as mmd does.
  void WithTools(const std::string& image, const FatChange& change) {
    // For a file or a removal the folders end at the last slash; for a folder the whole path is
    // searched, and the folder itself is made after the loop. "/boot/grub/menu.lst" has slashes at
    // 0, 5 and 10: the search starts at 1 to pass over the root, then makes "/boot" and
    // "/boot/grub".
    const size_t lastFolder =
        change.What == FatChange::Kind::Folder ? change.Path.size() : change.Path.rfind('/');
    for (size_t at = change.Path.find('/', 1); at != std::string::npos && at <= lastFolder;
         at = change.Path.find('/', at + 1)) {
      MakeFolderIfMissing(image, change.Path.substr(0, at));
    }
    if (change.What == FatChange::Kind::Folder) {
      MakeFolderIfMissing(image, change.Path);
      return;
    }
    // The cases remove files and no folders, so nothing ever has to be taken out of made_.
    if (change.What == FatChange::Kind::Remove) {
      DeleteFrom(image, change.Path);
      return;
    }
    // A new number for each file keeps the host's names plain, whatever letters the name on the
    // disk has.
    const std::string host = dir_.Path("host-" + std::to_string(hostFiles_++));
    WriteBytes(host, change.Bytes);
    CopyIn(image, host, change.Path);
    // mattrib is run only when the file is to have something other than the archive flag alone.
    // Each of the four flags is then set or cleared outright, so that none stays from the copying:
    // attributes of 0 give -r -h -s -a.
    if (change.Attributes != kFatArchive) {
      std::vector<std::string> flags{"-i", image};
      flags.push_back(change.Attributes & kFatReadOnly ? "+r" : "-r");
      flags.push_back(change.Attributes & kFatHidden ? "+h" : "-h");
      flags.push_back(change.Attributes & kFatSystem ? "+s" : "-s");
      flags.push_back(change.Attributes & kFatArchive ? "+a" : "-a");
      flags.push_back(OnDisk(change.Path));
      MustRun("mattrib", flags);
    }
  }

  // The set is asked by upper-cased path, so "/BOOT" after "/boot" counts as made and the first
  // spelling stays on the disk. Asking mmd for a folder that is already there would fail.
  void MakeFolderIfMissing(const std::string& image, const std::string& path) {
    if (made_.insert(Upper(path)).second) MakeFolderOn(image, path);
  }

  // Folders made so far on the tools' image, as upper-cased paths. It knows nothing of which image
  // they are on, so WithTools must be used on one image only in each test.
  std::set<std::string> made_;
  int hostFiles_ = 0;
};

// Runs the changes that should hold and compares the outcome with the tools, then, for a case with
// a refusal, runs the whole list again on the fresh bytes.
TEST_P(Fat12WriteTest, GivesTheToolsBytesAndRefusesBeforeAnyChange) {
  const WriteCase& test = GetParam();
  const std::string fresh = Fresh("fresh.img");
  const std::vector<uint8_t> freshBytes = ReadBytes(fresh);
  // The last change is the one to be refused, so it is left out of the part that must succeed.
  const size_t made = test.Problem.empty() ? test.Changes.size() : test.Changes.size() - 1;
  // A view into the case's own list, which GoogleTest keeps for as long as the test runs.
  const std::span<const FatChange> madeChanges(test.Changes.data(), made);

  std::vector<uint8_t> ours = freshBytes;
  ASSERT_EQ(WriteFat12(ours, madeChanges), "");
  const std::string ourImage = dir_.Path("ours.img");
  WriteBytes(ourImage, ours);

  if (test.ToolsCanDoIt) {
    const std::string theirs = Fresh("theirs.img");
    for (const FatChange& change : madeChanges) WithTools(theirs, change);
    const std::vector<uint8_t> theirBytes = ReadBytes(theirs);
    EXPECT_EQ(FirstDifference(ours, theirBytes), -1) << "the tools' image differs there";
  }

  // With -n fsck.fat only reports and repairs nothing, so the image read back below is still the
  // one the writer left.
  const ToolRun fsck = RunTool("fsck.fat", {"-n", ourImage});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;

  // What the tools read back: every file still there, by the name it was
  // put under, with its bytes; each name in the listing.
  std::set<std::string> removed;
  // Removed paths are gathered before any file is read, since a file comes earlier in the list
  // than its removal. Upper-casing lets "/A LONG NAME.TXT" take out "/a long name.txt".
  for (const FatChange& change : madeChanges) {
    const std::string key = Upper(change.Path);
    if (change.What == FatChange::Kind::Remove) removed.insert(key);
  }
  std::set<std::string> listed;
  {
    // The listing goes down into the folders and gives one full path a line; -a brings in the
    // hidden files, which the Attributes case needs.
    const std::string listing = MustRun("mdir", {"-i", ourImage, "-/", "-a", "-b", "::/"});
    for (size_t from = 0; from < listing.size();) {
      // A last line without a line break ends at the end of the text; `from` then lands past it
      // and the loop stops.
      const size_t end = std::min(listing.find('\n', from), listing.size());
      listed.insert(Upper(listing.substr(from, end - from)));
      from = end + 1;
    }
  }
  for (const FatChange& change : madeChanges) {
    if (change.What != FatChange::Kind::File) continue;
    const std::string key = Upper(change.Path);
    if (removed.count(key) != 0) continue;
    // "abc." is the 8.3 name ABC with no extension: read back as "abc".
    const std::string leaf = change.Path.substr(change.Path.rfind('/') + 1);
    // True for "abc.", where no dot is left once the last is cut off. For "q.." the rest is "q.",
    // which still has one, so that file is read back under its full name.
    const bool plainWithDot =
        leaf.back() == '.' && leaf.substr(0, leaf.size() - 1).find('.') == std::string::npos;
    const std::string readPath =
        plainWithDot ? change.Path.substr(0, change.Path.size() - 1) : change.Path;
    const std::string content = MustRun("mtype", {"-i", ourImage, OnDisk(readPath)});
    EXPECT_EQ(content, std::string(change.Bytes.begin(), change.Bytes.end())) << change.Path;
    // mdir writes the drive "::" before each path, so the name looked for needs it too.
    EXPECT_EQ(listed.count("::" + Upper(readPath)), 1u) << change.Path << " is not listed";
    if (change.Contiguous) {
      const std::vector<int> chain = ChainOf(ourImage, readPath);
      // Taking the front or back of an empty chain would be undefined, so the test stops here if
      // there is none.
      ASSERT_FALSE(chain.empty());
      // In one run the distance from first to last cluster matches the count: 8 to 13 is six
      // clusters, as 3,000 bytes need. A file that first filled a gap at 4 and 5 and went on from
      // 8 to 11 would span eight with the same six.
      EXPECT_EQ(chain.back() - chain.front() + 1, static_cast<int>(chain.size()))
          << change.Path << " lies in more than one run";
    }
  }

  // The whole list goes in as one call on the fresh image. The earlier changes are good in
  // themselves, yet none of them may be left behind when the last is refused.
  if (!test.Problem.empty()) {
    std::vector<uint8_t> refused = freshBytes;
    EXPECT_EQ(WriteFat12(refused, test.Changes), test.Problem);
    EXPECT_EQ(FirstDifference(refused, freshBytes), -1) << "a refused write changed the image";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fat12WriteTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           // Shows the case's own name in the test's name where GoogleTest would
                           // otherwise put its index.
                           return std::string(info.param.Name);
                         });

// Every name put reads back as it was put, by the reader's code page and
// case flags, and by long names past U+FFFF, which mcopy cannot write.
TEST(Fat12WriteNames, ReadBackAsTheyWerePut) {
  // This test does not use the fixture, so it looks for the tools itself.
  if (const std::string tool = MissingTool(); !tool.empty()) {
    GTEST_SKIP() << tool << " not found: scripts/install-deps installs dosfstools and mtools";
  }
  TempDir dir;
  const std::string path = dir.Path("fresh.img");
  MustRun("mkfs.fat", {"-C", "-i", "12345678", path, "1440"});
  // The two paths in the folder spell it in different cases on purpose: the second must find the
  // folder made for the first.
  const std::vector<std::string> names = {
      "/café.txt",  "/x.éé",       "/ÀB.c",       "/Õ.txt",      "/ß.TXT",
      "/ł.txt",     "/ı.txt",      "/日本.txt",   "/emoji 😀.txt", "/Répertoire/été.TXT",
      "/RÉPERTOIRE/Über long name.bin"};
  std::vector<FatChange> changes;
  for (const std::string& name : names) changes.push_back(File(name, 5));
  std::vector<uint8_t> image = ReadBytes(path);
  ASSERT_EQ(WriteFat12(image, changes), "");
  const std::optional<DiskFileSystem> fileSystem = ReadFat12(image);
  ASSERT_TRUE(fileSystem.has_value());
  EXPECT_TRUE(fileSystem->Notes.empty());
  std::set<std::string> shown;
  for (const DiskItem& item : fileSystem->Items) {
    // The folder made on the way is in the items as well, but it is not among the names put, so
    // only files are compared.
    if (!item.IsFolder) shown.insert(ShownPath(item));
  }
  std::set<std::string> expected(names.begin(), names.end());
  // The folder keeps the spelling it was first made with, so the file put through "/RÉPERTOIRE" is
  // shown under "/Répertoire". Its own leaf is unchanged.
  expected.erase("/RÉPERTOIRE/Über long name.bin");
  expected.insert("/Répertoire/Über long name.bin");
  EXPECT_EQ(shown, expected);
  WriteBytes(path, image);
  const ToolRun fsck = RunTool("fsck.fat", {"-n", path});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;
}

// Images the writer must not write into, each left as it was.
TEST(Fat12WriteRefusal, LeavesAnImageItCannotTrustAsItWas) {
  if (const std::string tool = MissingTool(); !tool.empty()) {
    GTEST_SKIP() << tool << " not found: scripts/install-deps installs dosfstools and mtools";
  }
  TempDir dir;
  const std::string path = dir.Path("fresh.img");
  ::setenv("SOURCE_DATE_EPOCH", std::to_string(kEpoch).c_str(), 1);
  MustRun("mkfs.fat", {"-C", "-i", "12345678", path, "1440"});
  const std::vector<uint8_t> fresh = ReadBytes(path);
  std::vector<uint8_t> withFolder = fresh;
  const std::vector<FatChange> folder{Folder("/SUB")};
  // The folder is made while the image is still whole, so that the refusals below come from the
  // damage alone.
  ASSERT_EQ(WriteFat12(withFolder, folder), "");
  // The file at `path` is still the fresh image; it serves here because adding a folder does not
  // move the root folder or the data area.
  const PeerShape shape = ShapeOf(path);
  // Looks for the entry in the root folder, which ends just before the data. A folder entry keeps
  // its name in eleven bytes padded with spaces, hence the eight spaces after "SUB".
  const size_t subEntry = EntryOffset(withFolder, shape.RootFirst(), shape.DataFirst() - 1,
                                      "SUB        ");

  // One way to damage the image, and the refusal that must follow from it.
  struct Refusal {
    const char* Name;
    // Changes in place the copy it is given.
    std::function<void(std::vector<uint8_t>&)> Damage;
    std::string Problem;
  };
  const std::vector<Refusal> refusals = {
      {"no file system", [](std::vector<uint8_t>& image) { std::fill_n(image.begin(), 512, 0); },
       "the image holds no FAT12 file system that describes its disk"},
      {"a folder naming the root as its cluster",
       [subEntry](std::vector<uint8_t>& image) {
         // Bytes 26 and 27 of a folder entry hold its first cluster, low byte first. The clusters
         // of the data area are numbered from 2, so 0 names none of them.
         image[subEntry + 26] = 0;
         image[subEntry + 27] = 0;
       },
       "the folder /SUB is damaged: it names cluster 0, which is no cluster of the disk"},
      {"a folder naming a cluster past the disk",
       [subEntry](std::vector<uint8_t>& image) {
         // The two bytes read as 0x0FF0, which is 4080. That fits in twelve bits, but this disk's
         // 2,847 clusters end at number 2848.
         image[subEntry + 26] = 0xF0;
         image[subEntry + 27] = 0x0F;
       },
       "the folder /SUB is damaged: it names cluster 4080, which is no cluster of the disk"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.Name);
    // A new copy each time, so that one damage does not add to the next.
    std::vector<uint8_t> image = withFolder;
    refusal.Damage(image);
    // Taken after the damage: the write has to leave the damaged image exactly as it found it,
    // neither changed nor mended.
    const std::vector<uint8_t> before = image;
    // The file goes into /SUB so that the writer has to follow the damaged entry; a file in the
    // root would not need that folder's cluster.
    const std::vector<FatChange> put{File("/SUB/A.BIN", 5)};
    EXPECT_EQ(WriteFat12(image, put), refusal.Problem);
    EXPECT_EQ(FirstDifference(image, before), -1) << "the refused write changed the image";
  }
}

}  // namespace
}  // namespace sectorsmith
