#include "files/disk/fat12.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "test_files.h"
#include "files/disk/disk_reads.h"

namespace sectorsmith {
void PrintTo(const DamageNote& n, std::ostream* os) {
  *os << "{" << static_cast<int>(n.Kind) << ", \"" << n.Text << "\"}";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a row holds, as the test expects it: the item by its path, so that
// a failure reads as text.
struct Held {
  DiskUse Use = DiskUse::Free;
  int Copy = 0;
  std::string Path;
  int Cluster = 0;
  int Index = 0;
  std::string SharedWith = {};  // the path of the item that shares the cluster
  friend bool operator==(const Held&, const Held&) = default;
};

void PrintTo(const Held& h, std::ostream* os) {
  *os << "{use " << static_cast<int>(h.Use) << ", copy " << h.Copy << ", \"" << h.Path
      << "\", cluster " << h.Cluster << ", index " << h.Index << ", shared with \"" << h.SharedWith
      << "\"}";
}

// A row of the file system's own areas, or a free one.
Held Area(DiskUse use, int copy = 0, int cluster = 0) { return {use, copy, "", cluster, 0}; }

Held HeldAt(const DiskFileSystem& fileSystem, int row) {
  const RowUse& use = fileSystem.At(row);
  const auto path = [&](int item) { return item >= 0 ? fileSystem.Items.at(item).Path : ""; };
  return {use.Use, use.Copy, path(use.Item), use.Cluster, use.Index, path(use.SharedWith)};
}

class Fat12Test : public FatImageTest {
 protected:
  std::string NewImage(const std::string& name, const std::vector<std::string>& options = {}) {
    const std::string image = dir_.Path(name);
    MakeFat(image, options);
    return image;
  }
};

// One step of filling an image with the tools.
struct Step {
  enum Kind { Folder, Copy, Delete, Fill } Do;
  std::string Path;
  size_t Size = 0;  // for Copy
};

struct DiskCase {
  std::string Name;
  std::vector<std::string> Options;  // for mkfs.fat
  std::vector<Step> Steps;
  // Made by mformat as this floppy format instead, when set.
  const FloppyTool* Floppy = nullptr;
};

std::vector<Step> ManyFiles(const std::string& folder, int count) {
  std::vector<Step> steps{{Step::Folder, folder}};
  for (int i = 0; i < count; ++i) {
    steps.push_back({Step::Copy, folder + "/F" + std::to_string(i) + ".DAT", 100 + 311u * i});
  }
  return steps;
}

std::vector<Step> Joined(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row of an image made by mkfs.fat and filled by mtools holds what
// they put there: the areas where minfo's numbers put them, each file's
// and folder's clusters in the order mshowfat lists them, holding the
// file's bytes, and every other cluster free, as many as mdir counts; on
// a 1.44M floppy made by mkfs.fat, and on every floppy format mformat makes.
TEST_F(Fat12Test, EachRowHoldsWhatTheToolsPutThere) {
  std::vector<DiskCase> cases = {
      {"a file in the root folder", {}, {{Step::Copy, "/KERNEL.SYS", 6000}}},
      {"a file in a sub-folder",
       {},
       {{Step::Folder, "/BOOT"},
        {Step::Copy, "/BOOT/KERNEL.SYS", 1500},
        {Step::Copy, "/A.TXT", 10}}},
      {"a fragmented file: write, delete, write",
       {},
       {{Step::Copy, "/A.BIN", 1536},
        {Step::Copy, "/B.BIN", 1536},
        {Step::Copy, "/C.BIN", 1536},
        {Step::Delete, "/B.BIN"},
        {Step::Copy, "/D.BIN", 3000}}},
      {"an empty file", {}, {{Step::Copy, "/EMPTY.TXT", 0}, {Step::Copy, "/AFTER.TXT", 513}}},
      {"folders in folders",
       {},
       {{Step::Folder, "/A"},
        {Step::Folder, "/A/B"},
        {Step::Folder, "/A/B/C"},
        {Step::Copy, "/A/B/C/DEEP.TXT", 100},
        {Step::Copy, "/A/TOP.TXT", 2000}}},
      {"a folder of three clusters", {}, ManyFiles("/MANY", 40)},
      {"two sectors a cluster, one FAT, four reserved sectors",
       {"-s", "2", "-f", "1", "-r", "112", "-R", "4"},
       {{Step::Folder, "/SUB"}, {Step::Copy, "/SUB/X.BIN", 5000}, {Step::Copy, "/Y.BIN", 700}}},
      {"a full disk of many files",
       {},
       Joined(ManyFiles("/DATA", 30), {{Step::Copy, "/FIRST.BIN", 70000},
                                       {Step::Copy, "/SECOND.BIN", 3},
                                       {Step::Fill, "/FILLER.BIN"}})},
  };
  for (const FloppyTool& floppy : FloppyFormats()) {
    cases.push_back({std::string(floppy.Name) + ": a fragmented file beside a sub-folder",
                     {},
                     {{Step::Folder, "/BOOT"},
                      {Step::Copy, "/BOOT/KERNEL.SYS", 1500},
                      {Step::Copy, "/A.BIN", 1536},
                      {Step::Copy, "/B.BIN", 1536},
                      {Step::Delete, "/A.BIN"},
                      {Step::Copy, "/D.BIN", 3000}},
                     &floppy});
    cases.push_back({std::string(floppy.Name) + ": a full disk",
                     {},
                     Joined(ManyFiles("/DATA", 20), {{Step::Fill, "/FILLER.BIN"}}),
                     &floppy});
  }
  int made = 0;
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string image;
    if (c.Floppy) {
      image = dir_.Path("floppy-" + std::to_string(made++) + ".img");
      MakeFloppy(image, *c.Floppy);
    } else {
      image = NewImage("disk-" + std::to_string(made++) + ".img", c.Options);
    }
    std::map<std::string, Bytes> files;  // alive ones, by path
    std::vector<std::string> folders;
    for (const Step& step : c.Steps) {
      switch (step.Do) {
        case Step::Folder:
          MakeFolderOn(image, step.Path);
          folders.push_back(step.Path);
          break;
        case Step::Copy:
          files[step.Path] = Put(image, step.Path, step.Size);
          break;
        case Step::Delete:
          DeleteFrom(image, step.Path);
          files.erase(step.Path);
          break;
        case Step::Fill:
          files[step.Path] = Put(image, step.Path, static_cast<size_t>(BytesFree(image)));
          ASSERT_EQ(BytesFree(image), 0) << "the disk is full";
          ASSERT_NE(RunTool("mcopy", {"-i", image, dir_.Path("host-0"), "::/MORE.BIN"}).Status, 0)
              << "a full disk takes no more";
          break;
      }
    }
    if (c.Name.find("fragmented") != std::string::npos) {
      const std::vector<int> chain = ChainOf(image, "/D.BIN");
      ASSERT_GT(chain.size(), 1u);
      ASSERT_NE(chain.back() - chain.front() + 1, static_cast<int>(chain.size()))
          << "/D.BIN lies in one piece, so it tests nothing";
    }

    const PeerShape peer = ShapeOf(image);
    const DiskFileSystem fileSystem = Read(image);
    EXPECT_EQ(fileSystem.Shape.SectorsPerCluster, peer.SectorsPerCluster);
    EXPECT_EQ(fileSystem.Shape.ReservedSectors, peer.Reserved);
    EXPECT_EQ(fileSystem.Shape.FatCount, peer.Fats);
    EXPECT_EQ(fileSystem.Shape.SectorsPerFat, peer.SectorsPerFat);
    EXPECT_EQ(fileSystem.Shape.RootEntries, peer.RootEntries);
    EXPECT_EQ(fileSystem.Shape.ClusterCount, peer.Clusters());
    EXPECT_EQ(fileSystem.Notes, std::vector<DamageNote>{});
    const int rows = peer.TotalSectors;
    ASSERT_EQ(fileSystem.Rows.size(), static_cast<size_t>(rows));

    // Every row as expected: free clusters unless something is there.
    std::vector<Held> expected(static_cast<size_t>(rows) + 1);
    const auto mark = [&](int first, int count, const Held& held) {
      for (int row = first; row < first + count && row <= rows; ++row) {
        expected[row] = held;
      }
    };
    for (int cluster = 2; cluster < peer.Clusters() + 2; ++cluster) {
      mark(peer.ClusterRow(cluster), peer.SectorsPerCluster, Area(DiskUse::Free, 0, cluster));
    }
    mark(peer.ClusterRow(peer.Clusters() + 2), rows, Area(DiskUse::None));
    mark(1, 1, Area(DiskUse::BootSector));
    mark(2, peer.Reserved - 1, Area(DiskUse::Reserved));
    for (int copy = 1; copy <= peer.Fats; ++copy) {
      mark(peer.FatFirst(copy), peer.SectorsPerFat, Area(DiskUse::Fat, copy));
    }
    mark(peer.RootFirst(), peer.RootSectors(), Area(DiskUse::RootFolder));
    std::map<std::string, std::vector<int>> chains;
    for (const auto& [path, bytes] : files) chains[path] = ChainOf(image, path);
    for (const std::string& path : folders) chains[path] = ChainOf(image, path);
    for (const auto& [path, chain] : chains) {
      const DiskUse use = files.count(path) ? DiskUse::File : DiskUse::Folder;
      for (size_t k = 0; k < chain.size(); ++k) {
        mark(peer.ClusterRow(chain[k]), peer.SectorsPerCluster,
             {use, 0, path, chain[k], static_cast<int>(k + 1)});
      }
    }
    int wrongRows = 0;
    for (int row = 1; row <= rows && wrongRows < 5; ++row) {
      const Held held = HeldAt(fileSystem, row);
      if (held == expected[row]) continue;
      ++wrongRows;
      ADD_FAILURE() << "row " << row << ": " << ::testing::PrintToString(held) << ", expected "
                    << ::testing::PrintToString(expected[row]);
    }

    // The items themselves, and each file's bytes where its rows say.
    std::map<std::string, const DiskItem*> items;
    for (const DiskItem& item : fileSystem.Items) items[item.Path] = &item;
    EXPECT_EQ(items.size(), files.size() + folders.size());
    EXPECT_EQ(items.size(), fileSystem.Items.size()) << "each path once";
    const Bytes disk = ReadBytes(image);
    for (const auto& [path, bytes] : files) {
      ASSERT_TRUE(items.count(path)) << path;
      const DiskItem& item = *items[path];
      EXPECT_FALSE(item.IsFolder) << path;
      EXPECT_EQ(item.Size, bytes.size()) << path;
      const std::span<const uint16_t> chain = fileSystem.ClustersOf(item);
      EXPECT_EQ(std::vector<int>(chain.begin(), chain.end()), chains[path]) << path;
      Bytes found;
      for (const uint16_t cluster : chain) {
        const auto at = disk.begin() + OffsetOfRow(fileSystem.Shape.Cluster(cluster).First);
        found.insert(found.end(), at, at + fileSystem.Shape.ClusterBytes());
      }
      ASSERT_GE(found.size(), bytes.size()) << path;
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), found.begin()))
          << path << ": its bytes are not in its rows";
    }
    for (const std::string& path : folders) {
      ASSERT_TRUE(items.count(path)) << path;
      EXPECT_TRUE(items[path]->IsFolder) << path;
      EXPECT_EQ(items[path]->Depth, std::count(path.begin(), path.end(), '/')) << path;
    }
    EXPECT_EQ(fileSystem.FreeBytes(), BytesFree(image));
  }
}

// Short names as the folders hold them in Path; long names, deleted
// entries and the volume label are no files of their own.
TEST_F(Fat12Test, FilesGoByTheirShortNames) {
  const std::string image = NewImage("names.img", {"-n", "MYDISK"});
  Put(image, "/KERNEL.SYS", 100);
  Put(image, "/a long file name.txt", 100);
  Put(image, "/café.txt", 100);
  Put(image, "/GONE.TXT", 2000);
  const std::vector<int> gone = ChainOf(image, "/GONE.TXT");
  DeleteFrom(image, "/GONE.TXT");
  Put(image, "/LAST.TXT", 100);

  const DiskFileSystem fileSystem = Read(image);
  std::vector<std::string> paths;
  for (const DiskItem& item : fileSystem.Items) paths.push_back(item.Path);
  // mtools makes "ALONGF~1.TXT" of the long name, and keeps "é" as É,
  // 0x90 in the PC's code page.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/KERNEL.SYS", "/ALONGF~1.TXT", "/CAFÉ.TXT", "/LAST.TXT"}));
  ASSERT_FALSE(gone.empty());
  // The deleted file's clusters are free again, past the one LAST.TXT took.
  EXPECT_EQ(fileSystem.At(fileSystem.Shape.Cluster(gone.back()).First).Use, DiskUse::Free);
}

// The paths of a disk's items by 8.3 names and by long ones, where there
// are any.
std::vector<std::pair<std::string, std::string>> BothPaths(const DiskFileSystem& fileSystem) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const DiskItem& item : fileSystem.Items) {
    paths.emplace_back(item.Path, ShownPath(item) == item.Path ? "" : ShownPath(item));
  }
  return paths;
}

// Long names as mcopy and mmd write them: in parts of 13 characters, one
// part or many, in the root folder and in a folder that has one itself,
// UTF-8 from UCS-2, and the lower-case short names that need none. mdir
// lists the same long names.
TEST_F(Fat12Test, LongNamesAreReadBesideTheShortNames) {
  const std::string image = NewImage("long.img", {"-n", "MYDISK"});
  // 203 characters: 16 parts, the last one short.
  std::string longest = "a name of many words";
  while (longest.size() < 199) longest += " and more";
  longest = longest.substr(0, 199) + ".bin";
  MakeFolderOn(image, "/Long Folder");
  for (const std::string& path :
       {std::string("/a long name.txt"), std::string("/café au lait.txt"),
        std::string("/abcdefghijklmnopqrstuvwxyz"), std::string("/Mixed.Txt"),
        std::string("/kernel.sys"), std::string("/KERNEL.BIN"), "/" + longest,
        std::string("/Long Folder/inner file.bin"), std::string("/Long Folder/PLAIN.TXT")}) {
    Put(image, path, 700);
  }
  // A folder kept lower case, which its items' paths show.
  MakeFolderOn(image, "/lower");
  Put(image, "/lower/PLAIN.BIN", 10);
  Put(image, "/lower/small.bin", 10);
  const DiskFileSystem fileSystem = Read(image);
  using Paths = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(BothPaths(fileSystem),
            (Paths{{"/LONGFO~1", "/Long Folder"},
                   {"/ALONGN~1.TXT", "/a long name.txt"},
                   {"/CAFÉAU~1.TXT", "/café au lait.txt"},
                   // 26 characters fill two parts, with no 0 to end them.
                   {"/ABCDEF~1", "/abcdefghijklmnopqrstuvwxyz"},
                   {"/MIXED.TXT", "/Mixed.Txt"},
                   // Kept as KERNEL.SYS with the lower-case flags, no long name.
                   {"/KERNEL.SYS", "/kernel.sys"},
                   {"/KERNEL.BIN", ""},
                   {"/ANAMEO~1.BIN", "/" + longest},
                   {"/LOWER", "/lower"},
                   {"/LONGFO~1/INNERF~1.BIN", "/Long Folder/inner file.bin"},
                   {"/LONGFO~1/PLAIN.TXT", "/Long Folder/PLAIN.TXT"},
                   {"/LOWER/PLAIN.BIN", "/lower/PLAIN.BIN"},
                   {"/LOWER/SMALL.BIN", "/lower/small.bin"}}));
  EXPECT_EQ(fileSystem.Notes, std::vector<DamageNote>{});
  // Each long name is the one mdir lists at the end of its line.
  for (const auto& [folder, first] : {std::pair<std::string, size_t>{"/", 0},
                                      std::pair<std::string, size_t>{"/Long Folder", 9}}) {
    const std::string listing = MustRun("mdir", {"-i", image, OnDisk(folder)});
    for (size_t i = first; i < first + (folder == "/" ? 9 : 2); ++i) {
      const DiskItem& item = fileSystem.Items[i];
      const std::string name = item.LongPath.substr(item.LongPath.rfind('/') + 1);
      // mdir shows no long name where the entry has none: a plain or
      // lower-case short name.
      const std::string shortName = item.Path.substr(item.Path.rfind('/') + 1);
      if (item.LongPath.empty() || strcasecmp(name.c_str(), shortName.c_str()) == 0) continue;
      EXPECT_NE(listing.find("  " + name + "\n"), std::string::npos) << name << " in\n" << listing;
    }
  }

  // The texts name an item by its long path, the short one beside.
  const DiskItem& file = fileSystem.Items[1];
  const DiskItem& folder = fileSystem.Items[0];
  EXPECT_EQ(NamedPath(file), "/a long name.txt (/ALONGN~1.TXT)");
  EXPECT_EQ(NamedPath(fileSystem.Items[5]), "/kernel.sys (/KERNEL.SYS)");
  EXPECT_EQ(NamedPath(fileSystem.Items[6]), "/KERNEL.BIN");
  const int fileRow = fileSystem.Shape.Cluster(fileSystem.ClustersOf(file)[0]).First;
  const int folderRow = fileSystem.Shape.Cluster(fileSystem.ClustersOf(folder)[0]).First;
  EXPECT_EQ(RowUseText(fileSystem, fileRow), "/a long name.txt (/ALONGN~1.TXT), cluster 1 of 2");
  EXPECT_EQ(RowUseText(fileSystem, folderRow), "Folder /Long Folder (/LONGFO~1), cluster 1 of 1");
  const std::vector<DiskRegion> regions = Regions(fileSystem);
  const auto region = std::find_if(regions.begin(), regions.end(),
                                   [&](const DiskRegion& r) { return r.Rows.Contains(fileRow); });
  ASSERT_NE(region, regions.end());
  EXPECT_EQ(RegionText(fileSystem, *region),
            "/a long name.txt (/ALONGN~1.TXT), clusters 1 to 2 of 2");
}

// A long name whose parts run into the folder's next cluster: the parts
// met are kept from one cluster to the next.
TEST_F(Fat12Test, ALongNameRunsOnIntoTheFoldersNextCluster) {
  const std::string image = NewImage("across.img");
  MakeFolderOn(image, "/F");
  // ".", ".." and three entries each (two parts and the short one): the
  // fifth file's parts are entries 14 and 15, its short entry the 17th.
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back("file number " + std::to_string(i) + " here");
  for (const std::string& name : names) Put(image, "/F/" + name, 10);
  ASSERT_GE(ChainOf(image, "/F").size(), 2u);
  const DiskFileSystem fileSystem = Read(image);
  ASSERT_EQ(fileSystem.Items.size(), 7u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fileSystem.Items[i + 1].LongPath, "/F/" + names[i]);
  }
}

// A long name that is no whole one of its entry, or holds what no name
// does, gives way to the 8.3 name with no damage note, as systems read it;
// the other long names stay.
TEST_F(Fat12Test, ABrokenLongNameFallsBackToTheShortName) {
  const std::string image = NewImage("broken.img");
  Put(image, "/a name.txt", 10);
  Put(image, "/abcdefghijklmnopqrstuvwxyz", 10);
  Put(image, "/another name.txt", 10);
  const Bytes original = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  const auto entryOf = [&](const std::string& stored) {
    return EntryOffset(original, peer.RootFirst(), peer.DataFirst() - 1, stored);
  };
  // The one part of the first name, and the two of the second: the last
  // part (0x42) first, then part 1.
  const size_t one = entryOf("ANAME~1 TXT") - 32;
  const size_t last = entryOf("ABCDEF~1   ") - 64, first = last + 32;
  ASSERT_EQ(original[one], 0x41);
  ASSERT_EQ(original[last], 0x42);
  ASSERT_EQ(original[first], 0x01);
  // Character k of a part, as UCS-2 at its place in the entry.
  const auto setChar = [](Bytes& b, size_t part, int k, char16_t c) {
    static constexpr size_t kAt[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    b[part + kAt[k]] = static_cast<uint8_t>(c), b[part + kAt[k] + 1] = static_cast<uint8_t>(c >> 8);
  };
  const struct {
    const char* Name;
    std::function<void(Bytes&)> Change;
    std::string First, Second;  // the long paths of the first two files
  } cases[] = {
      {"as mcopy wrote them", [](Bytes&) {}, "/a name.txt", "/abcdefghijklmnopqrstuvwxyz"},
      {"a wrong checksum", [&](Bytes& b) { ++b[one + 13]; }, "", "/abcdefghijklmnopqrstuvwxyz"},
      {"the checksum of another name in part 1",
       [&](Bytes& b) { b[first + 13] = original[one + 13]; }, "/a name.txt", ""},
      {"the short name changed under its parts",
       [&](Bytes& b) { b[entryOf("ANAME~1 TXT") + 6] = '2'; }, "", "/abcdefghijklmnopqrstuvwxyz"},
      {"the last part deleted", [&](Bytes& b) { b[last] = 0xE5; }, "/a name.txt", ""},
      {"part 1 deleted", [&](Bytes& b) { b[first] = 0xE5; }, "/a name.txt", ""},
      {"no mark on the last part", [&](Bytes& b) { b[last] = 0x02; }, "/a name.txt", ""},
      {"the parts swapped",
       [&](Bytes& b) {
         std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(last),
                          b.begin() + static_cast<std::ptrdiff_t>(first),
                          b.begin() + static_cast<std::ptrdiff_t>(first));
       },
       "/a name.txt", ""},
      {"a part number past 20", [&](Bytes& b) { b[last] = 0x40 | 21; }, "/a name.txt", ""},
      {"a last part of number 0", [&](Bytes& b) { b[one] = 0x40; }, "",
       "/abcdefghijklmnopqrstuvwxyz"},
      {"a slash", [&](Bytes& b) { setChar(b, one, 1, u'/'); }, "", "/abcdefghijklmnopqrstuvwxyz"},
      {"a control character", [&](Bytes& b) { setChar(b, one, 1, u'\n'); }, "",
       "/abcdefghijklmnopqrstuvwxyz"},
      {"half of a surrogate pair", [&](Bytes& b) { setChar(b, one, 0, 0xD83D); }, "",
       "/abcdefghijklmnopqrstuvwxyz"},
      {"a whole surrogate pair",
       [&](Bytes& b) { setChar(b, one, 0, 0xD83D), setChar(b, one, 1, 0xDE00); }, "/😀name.txt",
       "/abcdefghijklmnopqrstuvwxyz"},
      {"an empty name", [&](Bytes& b) { setChar(b, one, 0, 0); }, "",
       "/abcdefghijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes bytes = original;
    c.Change(bytes);
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
    ASSERT_TRUE(fileSystem.has_value());
    ASSERT_EQ(fileSystem->Items.size(), 3u);
    EXPECT_EQ(fileSystem->Items[0].LongPath, c.First);
    EXPECT_EQ(fileSystem->Items[1].LongPath, c.Second);
    EXPECT_EQ(fileSystem->Items[2].LongPath, "/another name.txt");
    EXPECT_EQ(fileSystem->Items[0].Path,
              c.Name == std::string("the short name changed under its parts") ? "/ANAME~2.TXT"
                                                                              : "/ANAME~1.TXT");
    EXPECT_EQ(fileSystem->Items[1].Path, "/ABCDEF~1");
    EXPECT_EQ(fileSystem->Notes, std::vector<DamageNote>{});
  }
}

// Entries that mdel leaves (a first byte of 0xE5) are no files, and the
// live entries after them are still read: in the root folder and among
// live ones in a sub-folder. Nothing is copied after the deletions, so no
// new file takes their entries.
TEST_F(Fat12Test, DeletedEntriesAreNoFiles) {
  const std::string image = NewImage("deleted.img");
  Put(image, "/KEEP.TXT", 100);
  Put(image, "/GONE.TXT", 2000);
  MakeFolderOn(image, "/SUB");
  Put(image, "/SUB/A.TXT", 600);
  Put(image, "/SUB/B.TXT", 1500);
  Put(image, "/SUB/C.TXT", 700);
  const std::vector<int> gone = ChainOf(image, "/GONE.TXT");
  const std::vector<int> b = ChainOf(image, "/SUB/B.TXT");
  const std::vector<int> sub = ChainOf(image, "/SUB");
  DeleteFrom(image, "/GONE.TXT");
  DeleteFrom(image, "/SUB/B.TXT");
  const PeerShape peer = ShapeOf(image);
  const Bytes bytes = ReadBytes(image);
  ASSERT_EQ(sub.size(), 1u);
  // The entries are there, marked deleted, between live ones.
  const size_t goneEntry =
      EntryOffset(bytes, peer.RootFirst(), peer.DataFirst() - 1, "\xE5ONE    TXT");
  const size_t bEntry =
      EntryOffset(bytes, peer.ClusterRow(sub[0]), peer.ClusterRow(sub[0]), "\xE5       TXT");
  ASSERT_EQ(EntryOffset(bytes, peer.ClusterRow(sub[0]), peer.ClusterRow(sub[0]), "C       TXT"),
            bEntry + 32);
  ASSERT_LT(goneEntry, EntryOffset(bytes, peer.RootFirst(), peer.DataFirst() - 1, "SUB        "));

  const DiskFileSystem fileSystem = Read(image);
  std::vector<std::string> paths;
  for (const DiskItem& item : fileSystem.Items) paths.push_back(item.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/KEEP.TXT", "/SUB", "/SUB/A.TXT", "/SUB/C.TXT"}));
  EXPECT_EQ(fileSystem.Notes, std::vector<DamageNote>{});
  for (const std::vector<int>* chain : {&gone, &b}) {
    ASSERT_FALSE(chain->empty());
    for (const int cluster : *chain) {
      EXPECT_EQ(HeldAt(fileSystem, peer.ClusterRow(cluster)), Area(DiskUse::Free, 0, cluster));
    }
  }
  EXPECT_EQ(fileSystem.FreeBytes(), BytesFree(image));
}

// The disk's last cluster, 2848 of a 1.44 MB floppy's 2847 from 2 on: a
// chain may start there or end there, and one past it is off the disk.
TEST_F(Fat12Test, TheLastClusterIsTheDisksOwn) {
  const struct {
    const char* Name;
    size_t Size;  // bytes of the file copied once the disk is full but for its clusters
    std::vector<int> Chain;
  } cases[] = {
      {"a file in the last cluster alone", 100, {2848}},
      {"a chain that ends in the last cluster", 1000, {2847, 2848}},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = NewImage("last-" + std::to_string(made++) + ".img");
    const int64_t room = static_cast<int64_t>(c.Chain.size()) * kBytesPerSector;
    Put(image, "/FILLER.BIN", static_cast<size_t>(BytesFree(image) - room));
    const Bytes last = Put(image, "/LAST.BIN", c.Size);
    ASSERT_EQ(BytesFree(image), 0);
    ASSERT_EQ(ChainOf(image, "/LAST.BIN"), c.Chain);
    const PeerShape peer = ShapeOf(image);
    ASSERT_EQ(peer.Clusters(), 2847);

    const DiskFileSystem fileSystem = Read(image);
    EXPECT_EQ(fileSystem.Notes, std::vector<DamageNote>{});
    ASSERT_EQ(fileSystem.Items.size(), 2u);
    const DiskItem& item = fileSystem.Items[1];
    EXPECT_EQ(item.Path, "/LAST.BIN");
    const std::span<const uint16_t> chain = fileSystem.ClustersOf(item);
    EXPECT_EQ(std::vector<int>(chain.begin(), chain.end()), c.Chain);
    EXPECT_EQ(HeldAt(fileSystem, kSectorsOnDisk),
              (Held{DiskUse::File, 0, "/LAST.BIN", 2848, static_cast<int>(c.Chain.size())}));
    const Bytes disk = ReadBytes(image);
    EXPECT_TRUE(std::equal(last.begin(), last.end(),
                           disk.begin() + OffsetOfRow(peer.ClusterRow(c.Chain.front()))));
  }

  // One past the last, as an entry's first cluster and as a FAT entry.
  const std::string image = dir_.Path("last-1.img");
  const PeerShape peer = ShapeOf(image);
  const Bytes full = ReadBytes(image);
  const size_t entry = EntryOffset(full, peer.RootFirst(), peer.DataFirst() - 1, "LAST    BIN");
  Bytes first = full;
  first[entry + 26] = 2849 & 0xFF, first[entry + 27] = 2849 >> 8;
  Bytes next = full;
  SetFatEntries(next, peer, 2847, 2849);
  const struct {
    const char* Name;
    const Bytes& Image;
    DamageNote Note;
  } past[] = {
      {"an entry",
       first,
       {Damage::OutOfRange,
        "/LAST.BIN: its entry names cluster 2849 as its first, but the disk has clusters 2 to "
        "2848."}},
      {"a FAT entry",
       next,
       {Damage::OutOfRange,
        "/LAST.BIN: cluster 1 of its chain (2847) leads to cluster 2849, but the disk has "
        "clusters 2 to 2848; the chain ends there."}},
  };
  for (const auto& c : past) {
    SCOPED_TRACE(c.Name);
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(c.Image);
    ASSERT_TRUE(fileSystem.has_value());
    EXPECT_EQ(fileSystem->Notes, std::vector<DamageNote>{c.Note});
  }
}

// Names no valid entry holds still read as something, and never as a
// deeper path.
TEST_F(Fat12Test, DamagedNamesStillNameSomething) {
  const std::string image = NewImage("odd-names.img");
  Put(image, "/NAME.TXT", 10);
  const Bytes original = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  const size_t entry = EntryOffset(original, peer.RootFirst(), peer.DataFirst() - 1, "NAME    TXT");
  const struct {
    std::string Stored;  // the 11 bytes of the name
    std::string Path;
  } cases[] = {
      {"README     ", "/README"},
      {"           ", "/?"},
      {"A/B     TXT", "/A?B.TXT"},
      {"\x01"
       "BC     TXT",
       "/?BC.TXT"},
      // 0x05 stands for a first byte of 0xE5, which is "Õ" in code page 850.
      {"\x05"
       "BC     TXT",
       "/ÕBC.TXT"},
      // Code page 850's upper half: two bytes of UTF-8 from 0x80, three for
      // the box and block characters, 0xFF a no-break space; the capitals
      // where code page 437 has Greek letters and symbols.
      {"\x80\x9A\xE1\xB0\xC5\xDB  TXT", "/ÇÜß░┼█.TXT"},
      {"\x9E\xEC\xF7\xFB\xFC\xFE  \xFF  ", "/×ý¸¹³■.\u00A0"},
      {"\xB7\xD2\xE0\x9D\xE8\xD5  \xA9  ", "/ÀÊÓØÞı.®"},
  };
  for (const auto& c : cases) {
    Bytes bytes = original;
    std::copy(c.Stored.begin(), c.Stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(entry));
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
    ASSERT_TRUE(fileSystem.has_value());
    ASSERT_EQ(fileSystem->Items.size(), 1u);
    EXPECT_EQ(fileSystem->Items[0].Path, c.Path);
  }
}

// Damaged copies of a real image: each damage ends its chain with a note,
// the rows say what could still be told, and fsck.fat agrees that the copy
// is damaged.
TEST_F(Fat12Test, DamageEndsAChainWithANote) {
  const std::string base = NewImage("base.img");
  Put(base, "/A.BIN", 1536);   // clusters 2, 3, 4
  Put(base, "/B.BIN", 1024);   // 5, 6
  MakeFolderOn(base, "/D");    // 7
  MakeFolderOn(base, "/D/E");  // 8
  const PeerShape peer = ShapeOf(base);
  ASSERT_EQ(ChainOf(base, "/A.BIN"), (std::vector<int>{2, 3, 4}));
  ASSERT_EQ(ChainOf(base, "/B.BIN"), (std::vector<int>{5, 6}));
  ASSERT_EQ(ChainOf(base, "/D"), (std::vector<int>{7}));
  ASSERT_EQ(ChainOf(base, "/D/E"), (std::vector<int>{8}));
  const Bytes original = ReadBytes(base);
  const size_t entryA =
      EntryOffset(original, peer.RootFirst(), peer.DataFirst() - 1, "A       BIN");
  const size_t entryE =
      EntryOffset(original, peer.ClusterRow(7), peer.ClusterRow(7), "E          ");

  struct Expect {
    int Cluster;
    Held What;
  };
  struct Case {
    const char* Name;
    std::function<void(Bytes&)> Damage;
    std::vector<DamageNote> Notes;
    std::vector<Expect> Clusters;
    bool FsckRejects = true;
    std::string FsckSays = {};  // what fsck.fat -n's words hold for this damage
  };
  const Case cases[] = {
      {"a FAT loop",
       [&](Bytes& image) { SetFatEntries(image, peer, 4, 2); },
       {{Damage::Loop,
         "/A.BIN: its chain runs back to cluster 2 after 3 clusters; it ends there."}},
       {{2, {DiskUse::File, 0, "/A.BIN", 2, 1}}, {4, {DiskUse::File, 0, "/A.BIN", 4, 3}}}},
      {"a cluster past the end",
       [&](Bytes& image) { SetFatEntries(image, peer, 3, 0xF00); },
       {{Damage::OutOfRange,
         "/A.BIN: cluster 2 of its chain (3) leads to cluster 3840, but the disk has clusters 2 to "
         "2848; the chain ends there."}},
       {{3, {DiskUse::File, 0, "/A.BIN", 3, 2}}, {4, Area(DiskUse::Lost, 0, 4)}}},
      // The rest of /A.BIN's chain is /B.BIN's too: the two share it.
      {"a chain into another file's cluster",
       [&](Bytes& image) { SetFatEntries(image, peer, 6, 3); },
       {{Damage::CrossLinked,
         "/A.BIN and /B.BIN share clusters: the chain of /B.BIN runs into cluster 3, which "
         "/A.BIN holds, after 2 clusters; its own ends there."}},
       {{2, {DiskUse::File, 0, "/A.BIN", 2, 1}},
        {3, {DiskUse::File, 0, "/A.BIN", 3, 2, "/B.BIN"}},
        {4, {DiskUse::File, 0, "/A.BIN", 4, 3, "/B.BIN"}},
        {6, {DiskUse::File, 0, "/B.BIN", 6, 2}}},
       true,
       // Its size ends it before: fsck.fat cuts it there.
       "/B.BIN\n  File size is 1024 bytes, cluster chain length is > 1024 bytes."},
      {"a chain its size holds into another file's cluster",
       [&](Bytes& image) {
         SetFatEntries(image, peer, 6, 3);
         image[entryA + 32 + 29] = 2048 >> 8;  // /B.BIN's entry follows /A.BIN's
       },
       {{Damage::CrossLinked,
         "/A.BIN and /B.BIN share clusters: the chain of /B.BIN runs into cluster 3, which "
         "/A.BIN holds, after 2 clusters; its own ends there."}},
       {{3, {DiskUse::File, 0, "/A.BIN", 3, 2, "/B.BIN"}},
        {4, {DiskUse::File, 0, "/A.BIN", 4, 3, "/B.BIN"}}},
       true,
       "/A.BIN  and\n/B.BIN\n  share clusters."},
      {"two files that start at one cluster",
       [&](Bytes& image) { image[entryA + 26] = 5; },
       {{Damage::SizeMismatch, "/A.BIN: its 1536 bytes need 3 clusters, but its chain has 2."},
        {Damage::CrossLinked,
         "/A.BIN and /B.BIN share clusters: the entry of /B.BIN names cluster 5 as its first, "
         "which /A.BIN holds."}},
       {{5, {DiskUse::File, 0, "/A.BIN", 5, 1, "/B.BIN"}},
        {6, {DiskUse::File, 0, "/A.BIN", 6, 2, "/B.BIN"}},
        {2, Area(DiskUse::Lost, 0, 2)}},
       true,
       "share clusters."},
      {"a free cluster inside a chain",
       [&](Bytes& image) { SetFatEntries(image, peer, 3, 0); },
       {{Damage::FreeInChain,
         "/A.BIN: cluster 2 of its chain (3) is marked free; the chain ends there."}},
       {{3, {DiskUse::File, 0, "/A.BIN", 3, 2}}, {4, Area(DiskUse::Lost, 0, 4)}}},
      {"a bad cluster inside a chain",
       [&](Bytes& image) { SetFatEntries(image, peer, 3, 0xFF7); },
       {{Damage::BadInChain,
         "/A.BIN: cluster 2 of its chain (3) is marked bad; the chain ends there."}},
       {{4, Area(DiskUse::Lost, 0, 4)}}},
      {"a folder that leads back to its parent",
       [&](Bytes& image) { image[entryE + 26] = 7; },
       {{Damage::CrossLinked,
         "/D and /D/E share clusters: the entry of /D/E names cluster 7 as its first, which /D "
         "holds."}},
       {{7, {DiskUse::Folder, 0, "/D", 7, 1, "/D/E"}}, {8, Area(DiskUse::Lost, 0, 8)}}},
      {"an entry that names cluster 1",
       [&](Bytes& image) { image[entryA + 26] = 1; },
       {{Damage::OutOfRange,
         "/A.BIN: its entry names cluster 1 as its first, but the disk has clusters 2 to 2848."}},
       {{2, Area(DiskUse::Lost, 0, 2)}}},
      {"a size its chain does not hold",
       [&](Bytes& image) { image[entryA + 28] = 100, image[entryA + 29] = 0; },
       {{Damage::SizeMismatch, "/A.BIN: its 100 bytes need 1 cluster, but its chain has 3."}},
       {{4, {DiskUse::File, 0, "/A.BIN", 4, 3}}}},
      {"FAT 2 unlike FAT 1",
       [&](Bytes& image) { SetFatEntry(image, peer, 2, 4, 0); },
       {{Damage::FatCopiesDiffer,
         "The FATs differ: FAT 2 differs from FAT 1 in 1 entry, that of cluster 4; the clusters "
         "are read from FAT 1."}},
       {{4, {DiskUse::File, 0, "/A.BIN", 4, 3}}},
       true,
       "FATs differ"},
      {"FAT 2 unlike FAT 1 from its media byte on",
       [&](Bytes& image) {
         SetFatEntry(image, peer, 2, 0, 0xFF8);
         SetFatEntry(image, peer, 2, 7, 0xFF7);
       },
       {{Damage::FatCopiesDiffer,
         "The FATs differ: FAT 2 differs from FAT 1 in 2 entries, the first entry 0, before the "
         "clusters'; the clusters are read from FAT 1."}},
       {{7, {DiskUse::Folder, 0, "/D", 7, 1}}},
       true,
       "FATs differ"},
      // Past the last cluster's entry a FAT holds nothing: no checker
      // holds the copies against each other there.
      {"FAT 2 unlike FAT 1 past its entries",
       [&](Bytes& image) { image[static_cast<size_t>(OffsetOfRow(peer.FatFirst(3))) - 1] = 0x5A; },
       {},
       {{4, {DiskUse::File, 0, "/A.BIN", 4, 3}}},
       false},
      {"an image cut short",
       [&](Bytes& image) { image.resize(static_cast<size_t>(OffsetOfRow(peer.ClusterRow(8)))); },
       {{Damage::ShortImage,
         "The image ends after 19968 bytes, before the disk's 1474560 bytes; the rest reads as "
         "zeros."}},
       // /D/E's cluster reads as zeros: an empty folder.
       {{8, {DiskUse::Folder, 0, "/D/E", 8, 1}}},
       /*FsckRejects=*/false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes damaged = original;
    c.Damage(damaged);
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(damaged);
    ASSERT_TRUE(fileSystem.has_value());
    EXPECT_EQ(fileSystem->Notes, c.Notes);
    EXPECT_EQ(fileSystem->NotesLeftOut, 0);
    for (const Expect& e : c.Clusters) {
      EXPECT_EQ(HeldAt(*fileSystem, peer.ClusterRow(e.Cluster)), e.What) << "cluster " << e.Cluster;
    }
    const std::string copy = dir_.Path("damaged.img");
    WriteBytes(copy, damaged);
    const ToolRun fsck = RunTool("fsck.fat", {"-n", copy});
    if (c.FsckRejects) {
      EXPECT_NE(fsck.Status, 0) << "fsck.fat finds no damage";
      EXPECT_NE(fsck.Output.find(c.FsckSays), std::string::npos) << fsck.Output;
    } else if (c.Notes.empty()) {
      EXPECT_EQ(fsck.Status, 0) << fsck.Output;
    }
  }
}

// A folder nested deeper than the bound is listed but not read: what it
// holds is in use by no file found.
TEST_F(Fat12Test, FoldersAreReadToADepthBound) {
  const std::string image = NewImage("deep.img");
  std::string path;
  for (int depth = 1; depth <= kMaxFolderDepth + 1; ++depth) {
    path += "/D";
    MakeFolderOn(image, path);
  }
  Put(image, path + "/HIDDEN.TXT", 10);
  const std::vector<int> hidden = ChainOf(image, path + "/HIDDEN.TXT");

  const DiskFileSystem fileSystem = Read(image);
  ASSERT_EQ(fileSystem.Items.size(), static_cast<size_t>(kMaxFolderDepth + 1));
  EXPECT_EQ(fileSystem.Items.back().Path, path);
  EXPECT_EQ(fileSystem.Notes,
            (std::vector<DamageNote>{
                {Damage::DepthBound, path + ": folders deeper than 32 levels are not read."}}));
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(fileSystem.At(fileSystem.Shape.Cluster(hidden[0]).First).Use, DiskUse::Lost);
}

// Sector 1 of a real image, changed: only a block that describes this
// disk gives a file system.
TEST_F(Fat12Test, OnlyAParameterBlockOfThisDiskIsRead) {
  const std::string image = NewImage("bpb.img");
  const Bytes original = ReadBytes(image);
  const auto set16 = [](size_t at, uint16_t value) {
    return [at, value](Bytes& b) { b[at] = static_cast<uint8_t>(value), b[at + 1] = value >> 8; };
  };
  const auto set8 = [](size_t at, uint8_t value) {
    return [at, value](Bytes& b) { b[at] = value; };
  };
  struct Case {
    const char* Name;
    std::function<void(Bytes&)> Change;
    bool Read;
  };
  const Case cases[] = {
      {"as mkfs.fat made it", [](Bytes&) {}, true},
      {"9 sectors per track", set16(24, 9), false},
      {"1 head", set16(26, 1), false},
      {"1024-byte sectors", set16(11, 1024), false},
      {"1440 sectors in all", set16(19, 1440), false},
      {"2880 sectors in the 32-bit count",
       [](Bytes& b) { b[19] = b[20] = 0, b[32] = 0x40, b[33] = 0x0B, b[34] = b[35] = 0; }, true},
      {"no count at all", set16(19, 0), false},
      {"3 sectors a cluster", set8(13, 3), false},
      {"no sector a cluster", set8(13, 0), false},
      {"no reserved sector", set16(14, 0), false},
      {"no FAT", set8(16, 0), false},
      {"no root folder entries", set16(17, 0), false},
      {"a FAT too small for the clusters", set16(22, 8), false},
      {"FATs past the end of the disk", set16(22, 2000), false},
      {"255 FATs of 65535 sectors", [](Bytes& b) { b[16] = 0xFF, b[22] = b[23] = 0xFF; }, false},
      {"a blank sector 1", [](Bytes& b) { std::fill(b.begin(), b.begin() + kBytesPerSector, 0); },
       false},
      // The last field of the block that must be there is the heads' count
      // at bytes 26 and 27; the rest of the disk reads as zeros.
      {"only the first 26 bytes", [](Bytes& b) { b.resize(26); }, false},
      {"only the first 28 bytes", [](Bytes& b) { b.resize(28); }, true},
      {"the whole block, nothing after it", [](Bytes& b) { b.resize(62); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes changed = original;
    c.Change(changed);
    EXPECT_EQ(ReadParameterBlock(changed).has_value(), c.Read);
    EXPECT_EQ(ReadFat12(changed).has_value(), c.Read);
    const std::string copy = dir_.Path("changed.img");
    WriteBytes(copy, changed);
    EXPECT_EQ(ReadImageFileSystem(copy).Outcome,
              c.Read ? ImageReadOutcome::FileSystem : ImageReadOutcome::NoFileSystem);
  }
}

// Where the clusters a block leaves decide whether it describes this
// disk: at least one whole cluster after the root folder, and a FAT 1 with
// twelve bits for each cluster from 0 on. The most clusters any block of
// 2880 sectors gives is 2869, well below FAT16's least of 4085, so no
// bound of FAT12's own is met here.
TEST_F(Fat12Test, TheClustersABlockLeavesDecideAtEachBound) {
  const std::string image = NewImage("bounds.img");
  const Bytes original = ReadBytes(image);
  const struct {
    const char* Name;
    int Reserved, SectorsPerCluster, Fats, SectorsPerFat, RootEntries;
    int Clusters;  // 0: not read
  } cases[] = {
      // One FAT of 9 sectors, a root folder of 1: the data starts after
      // Reserved + 10 sectors.
      {"one cluster left", 2869, 1, 1, 9, 16, 1},
      {"no cluster left", 2870, 1, 1, 9, 16, 0},
      {"one cluster of 4 sectors left", 2866, 4, 1, 9, 16, 1},
      {"3 sectors left, less than a cluster of 4", 2867, 4, 1, 9, 16, 0},
      {"8 sectors left, two clusters of 4", 2862, 4, 1, 9, 16, 2},
      // A FAT of one sector holds entries 0 to 340 in its 512 bytes (341
      // entries of 12 bits take 511.5 of them).
      {"a one-sector FAT for 338 clusters", 2540, 1, 1, 1, 16, 338},
      {"a one-sector FAT for 339 clusters, all its entries", 2539, 1, 1, 1, 16, 339},
      {"a one-sector FAT for 340 clusters", 2538, 1, 1, 1, 16, 0},
      // Two sectors: 682 entries take 1023 bytes, 683 all 1024 and half of
      // the byte past them.
      {"a two-sector FAT for 680 clusters", 2197, 1, 1, 2, 16, 680},
      {"a two-sector FAT for 681 clusters, its last entry half outside", 2196, 1, 1, 2, 16, 0},
      {"the most clusters: 2869, with a FAT of 9 sectors", 1, 1, 1, 9, 16, 2869},
      {"2870 clusters, for which 8 sectors of FAT are too few", 1, 1, 1, 8, 16, 0},
      {"a standard floppy's 2847", 1, 1, 2, 9, 224, 2847},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes changed = original;
    const auto put16 = [&](size_t at, int value) {
      changed[at] = static_cast<uint8_t>(value), changed[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(14, c.Reserved);
    changed[13] = static_cast<uint8_t>(c.SectorsPerCluster);
    changed[16] = static_cast<uint8_t>(c.Fats);
    put16(22, c.SectorsPerFat);
    put16(17, c.RootEntries);
    const std::optional<FatShape> shape = ReadParameterBlock(changed);
    EXPECT_EQ(shape ? shape->ClusterCount : 0, c.Clusters);
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(changed);
    ASSERT_EQ(fileSystem.has_value(), c.Clusters > 0);
    if (!fileSystem) continue;
    const RowRange last = fileSystem->Shape.Cluster(c.Clusters + 1);
    EXPECT_LE(last.Last, kSectorsOnDisk);
    EXPECT_EQ(fileSystem->At(last.Last).Cluster, c.Clusters + 1);
    for (int row = last.Last + 1; row <= kSectorsOnDisk; ++row) {
      EXPECT_EQ(fileSystem->At(row).Use, DiskUse::None) << "row " << row;
    }
  }
}

TEST_F(Fat12Test, ReadingAnImageFileTellsWhatIsThere) {
  const std::string image = NewImage("real.img");
  Put(image, "/KERNEL.SYS", 3000);
  const std::string zeros = dir_.Path("zeros.img");
  WriteBytes(zeros, Bytes(static_cast<size_t>(kDiskBytes)));
  const std::string folder = dir_.Path("folder");
  fs::create_directory(folder);
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string longer = dir_.Path("longer.img");
  Bytes bytes = ReadBytes(image);
  bytes.resize(bytes.size() + 5000, 0x77);
  WriteBytes(longer, bytes);

  const struct {
    const char* Name;
    std::string Path;
    ImageReadOutcome Outcome;
    std::string Problem;
  } cases[] = {
      {"a real image", image, ImageReadOutcome::FileSystem, ""},
      {"a longer image, read to the disk's end", longer, ImageReadOutcome::FileSystem, ""},
      {"a disk of zeros", zeros, ImageReadOutcome::NoFileSystem, ""},
      {"nothing there", dir_.Path("none.img"), ImageReadOutcome::NoImage, ""},
      {"a missing folder on the way", dir_.Path("none/x.img"), ImageReadOutcome::NoImage, ""},
      {"an empty path", "", ImageReadOutcome::NoImage, ""},
      {"a folder", folder, ImageReadOutcome::Unreadable, folder + ": it is a folder"},
      {"a FIFO, which is never waited on", fifo, ImageReadOutcome::Unreadable,
       fifo + ": it is not a regular file or a disk"},
  };
  const std::optional<DiskFileSystem> fromBytes = ReadFat12(ReadBytes(image));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ImageRead read = ReadImageFileSystem(c.Path);
    EXPECT_EQ(read.Outcome, c.Outcome);
    EXPECT_EQ(read.Problem, c.Problem);
    EXPECT_EQ(read.FileSystem.has_value(), c.Outcome == ImageReadOutcome::FileSystem);
    if (read.FileSystem) {
      EXPECT_TRUE(*read.FileSystem == *fromBytes) << "the same as from its bytes";
    }
  }
}

TEST_F(Fat12Test, AnImageWeMayNotReadSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string image = NewImage("locked.img");
  ASSERT_EQ(::chmod(image.c_str(), 0), 0);
  const ImageRead read = ReadImageFileSystem(image);
  EXPECT_EQ(read.Outcome, ImageReadOutcome::Unreadable);
  EXPECT_EQ(read.Problem, image + ": Permission denied");
}

// The tooltips of a real image's rows, and the free space.
TEST_F(Fat12Test, EachRowSaysWhatItHolds) {
  const std::string image = NewImage("texts.img");
  Put(image, "/KERNEL.SYS", 12 * kBytesPerSector - 100);
  MakeFolderOn(image, "/BOOT");
  Put(image, "/BOOT/LOADER.BIN", 100);
  const std::vector<int> kernel = ChainOf(image, "/KERNEL.SYS");
  const std::vector<int> boot = ChainOf(image, "/BOOT");
  ASSERT_EQ(kernel.size(), 12u);
  ASSERT_EQ(boot.size(), 1u);
  Bytes bytes = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  SetFatEntries(bytes, peer, 100, 0xFF7);
  SetFatEntries(bytes, peer, 101, 0xFFF);
  const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
  ASSERT_TRUE(fileSystem.has_value());

  const struct {
    int Row;
    const char* Text;
  } cases[] = {
      {1, "Boot sector of the disk's file system"},
      {2, "FAT 1 of the disk's file system"},
      {10, "FAT 1 of the disk's file system"},
      {11, "FAT 2 of the disk's file system"},
      {19, "FAT 2 of the disk's file system"},
      {20, "Root folder of the disk's file system"},
      {33, "Root folder of the disk's file system"},
      {peer.ClusterRow(kernel[0]), "/KERNEL.SYS, cluster 1 of 12"},
      {peer.ClusterRow(kernel[4]), "/KERNEL.SYS, cluster 5 of 12"},
      {peer.ClusterRow(boot[0]), "Folder /BOOT, cluster 1 of 1"},
      {peer.ClusterRow(ChainOf(image, "/BOOT/LOADER.BIN")[0]), "/BOOT/LOADER.BIN, cluster 1 of 1"},
      {peer.ClusterRow(100), "Cluster 100 of the disk's file system, marked bad"},
      {peer.ClusterRow(101), "Cluster 101 of the disk's file system, in use by no file found"},
      {peer.ClusterRow(102), ""},
      {kSectorsOnDisk, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RowUseText(*fileSystem, c.Row), c.Text) << "row " << c.Row;

  // 2847 clusters less 12, 1 and 1 used, 2 marked.
  EXPECT_EQ(FileSystemFreeText(*fileSystem, ","),
            "Free in the disk's file system: 1,449,472 bytes in 2831 clusters.");
  EXPECT_EQ(FileSystemFreeText(Read(image), "."),
            "Free in the disk's file system: 1.450.496 bytes in 2833 clusters.");
}

TEST_F(Fat12Test, RowsOfNoUseSayNothing) {
  // Two sectors a cluster, five reserved sectors: the last row is past the
  // last whole cluster.
  const std::string image = NewImage("odd.img", {"-s", "2", "-R", "5"});
  const DiskFileSystem fileSystem = Read(image);
  const PeerShape peer = ShapeOf(image);
  ASSERT_EQ((kSectorsOnDisk - peer.DataFirst() + 1) % 2, 1) << "no row past the last cluster";
  EXPECT_EQ(RowUseText(fileSystem, 2), "Reserved sector of the disk's file system");
  EXPECT_EQ(fileSystem.At(kSectorsOnDisk).Use, DiskUse::None);
  EXPECT_EQ(RowUseText(fileSystem, kSectorsOnDisk), "");
}

// The regions of a fragmented disk, in row order, as `map --json` lists them.
TEST_F(Fat12Test, RegionsFollowTheRows) {
  const std::string image = NewImage("regions.img");
  Put(image, "/A.BIN", 1536);
  Put(image, "/B.BIN", 1536);
  Put(image, "/C.BIN", 1536);
  DeleteFrom(image, "/B.BIN");
  Put(image, "/D.BIN", 3000);
  ASSERT_EQ(ChainOf(image, "/D.BIN"), (std::vector<int>{5, 6, 7, 11, 12, 13}));
  const DiskFileSystem fileSystem = Read(image);

  const std::vector<std::pair<RowRange, std::string>> expected = {
      {{1, 1}, "Boot sector of the disk's file system"},
      {{2, 10}, "FAT 1 of the disk's file system"},
      {{11, 19}, "FAT 2 of the disk's file system"},
      {{20, 33}, "Root folder of the disk's file system"},
      {{34, 36}, "/A.BIN, clusters 1 to 3 of 3"},
      {{37, 39}, "/D.BIN, clusters 1 to 3 of 6"},
      {{40, 42}, "/C.BIN, clusters 1 to 3 of 3"},
      {{43, 45}, "/D.BIN, clusters 4 to 6 of 6"},
      {{46, kSectorsOnDisk}, "Free clusters 14 to 2848 of the disk's file system"},
  };
  std::vector<std::pair<RowRange, std::string>> actual;
  for (const DiskRegion& region : Regions(fileSystem)) {
    actual.push_back({region.Rows, RegionText(fileSystem, region)});
  }
  EXPECT_EQ(actual, expected);
}

// A chain that comes back to lower clusters splits its rows into regions
// that each hold clusters in order.
TEST_F(Fat12Test, ARegionHoldsItsClustersInOrder) {
  const std::string image = NewImage("backwards.img");
  Put(image, "/A.BIN", 1536);  // 2, 3, 4
  Bytes bytes = ReadBytes(image);
  const PeerShape peer = ShapeOf(image);
  SetFatEntries(bytes, peer, 2, 4);  // 2, 4, 3
  SetFatEntries(bytes, peer, 4, 3);
  SetFatEntries(bytes, peer, 3, 0xFFF);
  const std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes);
  ASSERT_TRUE(fileSystem.has_value());
  std::vector<std::string> texts;
  for (const DiskRegion& region : Regions(*fileSystem)) {
    if (region.Use == DiskUse::File) texts.push_back(RegionText(*fileSystem, region));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"/A.BIN, cluster 1 of 3", "/A.BIN, cluster 3 of 3",
                                             "/A.BIN, cluster 2 of 3"}));
}

}  // namespace
}  // namespace sectorsmith
