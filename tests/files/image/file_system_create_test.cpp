// Create of a layout with a file system, held against the tools users
// build such floppies with: mkfs.fat, then mmd and mcopy in the same order,
// then the raw sectors written over the image; fsck.fat judges, mtype and
// mshowfat read back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "files/disk/fat12_format.h"
#include "files/image/file_system_plan.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

// The time mkfs.fat --invariant gives the label, and so the one every
// time of the disk is given here: an odd second, so that the halving of
// seconds shows.
constexpr int64_t kEpoch = 1426325213;
constexpr uint32_t kSerial = 0x1234ABCD;

// One file or folder put, its input made by the test.
struct Entry {
  std::string Host = {};  // the input's name in the test's folder; empty for a folder
  size_t Size = 0;
  std::string To = "/";
  std::string As = {};
  bool Contiguous = false;
  uint8_t Attributes = kPutArchive;
};

Entry FolderPut(std::string to, std::string name) {
  Entry put;
  put.To = std::move(to);
  put.As = std::move(name);
  return put;
}

// A raw record placed at `Row`.
struct Raw {
  int Row = 1;
  size_t Size = 512;
};

struct CreateCase {
  const char* Name;
  std::string Format = "1.44M";
  std::vector<Entry> Puts = {};
  std::vector<Raw> Raws = {};
  std::optional<int32_t> Reserved = std::nullopt;
  std::string Label = {};
  // The refusal Create gives; empty when it writes the image.
  std::string Refusal = {};
  // Clusters the tools are kept from while the contiguous file is copied,
  // which they cannot ask for: so they give it the run we give it.
  std::vector<int> HeldFromTools = {};
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.Name << " on " << c.Format; }

std::vector<Entry> EmptyFiles(int count) {
  std::vector<Entry> puts;
  for (int i = 1; i <= count; ++i) puts.push_back({"F" + std::to_string(i), 0});
  return puts;
}

// A boot sector of the user's: a jump over the parameter block, noise,
// the signature.
std::vector<uint8_t> BootSector() {
  std::vector<uint8_t> sector = Noise(99, 512);
  sector[0] = 0xEB;
  sector[1] = 0x3C;
  sector[2] = 0x90;
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

std::vector<CreateCase> Cases() {
  std::vector<CreateCase> cases = {
      {"ShortNames", "1.44M",
       {{"KERNEL.SYS", 3000}, {"A.BIN", 5}, {"EMPTY.BIN", 0}, {"NOEXT", 513}}},
      {"LowerCaseNames", "1.44M", {{"kernel.sys", 700}, {"boot.BIN", 5}, {"README.txt", 5}}},
      {"LongNames", "1.44M",
       {{"a long name.txt", 1500}, {"a long name2.txt", 5}, {"Mixed.Txt", 5},
        {"host-1", 20, "/", "LONGFILENAME.BIN"}}},
      {"NestedFolders", "1.44M",
       {FolderPut("/", "BOOT"), {"menu.lst", 600, "/BOOT/GRUB/"}, {"stage 2", 1100, "/boot/grub/"},
        {"README", 5, "/DOCS/"}, FolderPut("/DOCS/", "Old Stuff")}},
      {"Attributes", "1.44M",
       {{"IO.SYS", 40, "/", "", false, kPutReadOnly | kPutHidden | kPutSystem | kPutArchive},
        {"PLAIN.TXT", 5, "/", "", false, 0}}},
      {"FileFillsTheDisk", "1.44M", {{"ALL.BIN", 2847 * 512}}},
      // Cluster 6 (row 38) is a raw record's: the contiguous file cannot
      // take cluster 5 and runs from 7; the small file after it gets 5.
      {"ContiguousOverARawRecordsHole", "1.44M",
       {{"A.BIN", 1536}, {"B.BIN", 2048, "/", "", true}, {"C.BIN", 100}},
       {{38, 300}}, {}, "", "", {5}},
      {"RawBootSector", "1.44M", {{"KERNEL.BIN", 5000}}, {{1, 512}}},
      {"ReservedSectorsWithALoader", "1.44M", {{"KERNEL.BIN", 5000}, {"CONFIG.TXT", 40}},
       {{1, 512}, {2, 1400}}, 4},
      {"Label", "1.44M", {{"A.BIN", 5}}, {}, {}, "MY DISK"},
      {"FullRoot", "1.44M",
       [] {
         std::vector<Entry> puts = EmptyFiles(224);
         puts.push_back({"F225", 0});
         return puts;
       }(),
       {}, {}, "", "No room in the root folder for /F225: it needs 1 entry and none is free."},
      {"FullDisk", "1.44M", {{"ALL.BIN", 2847 * 512 - 600}, {"MORE.BIN", 1500}}, {}, {}, "",
       "No room on the disk for /MORE.BIN: 1,024 bytes more are needed."},
  };
  // Other shapes: other cluster sizes, FATs and roots.
  for (const char* format : {"720K", "1.2M", "2.88M"}) {
    cases.push_back({"NestedFolders", format,
                     {FolderPut("/", "BOOT"), {"menu.lst", 600, "/BOOT/GRUB/"},
                      {"a long name.txt", 3000, "/boot/"}, {"B.BIN", 9000}}});
  }
  return cases;
}

class CreateWithFileSystem : public FatImageTest, public ::testing::WithParamInterface<CreateCase> {
 protected:
  void SetUp() override {
    FatImageTest::SetUp();
    if (IsSkipped()) return;
    FixToolsTime(kEpoch);
  }

  // The input of `put`, made in the test's folder once.
  std::string Input(const Entry& put) {
    const std::string path = dir_.Path("in/" + put.Host);
    if (made_.insert(put.Host).second) {
      std::filesystem::create_directories(dir_.Path("in"));
      WriteBytes(path, Noise(static_cast<uint32_t>(std::hash<std::string>{}(put.Host)), put.Size));
    }
    return path;
  }

  std::vector<uint8_t> RawBytes(const Raw& raw) {
    return raw.Row == 1 && raw.Size == 512 ? BootSector()
                                           : Noise(static_cast<uint32_t>(raw.Row), raw.Size);
  }

  // The layout of `test`, its raw records placed.
  Layout LayoutOf(const CreateCase& test) {
    Layout layout(FormatNamed(test.Format));
    for (const Raw& raw : test.Raws) {
      const std::string path = dir_.Path("raw-" + std::to_string(raw.Row));
      WriteBytes(path, RawBytes(raw));
      const SectorAddress at = *AddressOfRow(layout.Format(), raw.Row);
      const PlaceResult placed = AddFile(layout, path, "", at.Head, at.Cylinder, at.Sector);
      if (!placed.Placed()) throw std::runtime_error(placed.Reason);
    }
    LayoutFileSystem fileSystem;
    FileSystemFormat format;
    format.Serial = kSerial;
    format.Oem = "mkfs.fat";  // what mkfs.fat writes, and has no option to change
    format.Label = test.Label;
    format.Reserved = test.Reserved;
    fileSystem.Format = format;
    for (const Entry& put : test.Puts) {
      PutFile file;
      file.What = put.Host.empty() ? PutFile::Kind::Folder : PutFile::Kind::File;
      file.Source = put.Host.empty() ? "" : Input(put);
      file.Folder = put.To;
      file.Name = put.As;
      file.Contiguous = put.Contiguous;
      file.Attributes = put.Attributes;
      fileSystem.Files.push_back(file);
    }
    layout.SetFileSystem(fileSystem);
    return layout;
  }

  // The same disk made by the tools; empty when they refuse a put, as
  // they must where Create refuses.
  std::vector<uint8_t> WithTools(const CreateCase& test, const Layout& layout) {
    const std::string image = dir_.Path("theirs.img");
    const DiskFormat& format = layout.Format();
    const FatParameters fat = NamedFormatOf(format)->Fat;
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08X", kSerial);
    char media[5];
    std::snprintf(media, sizeof media, "0x%02X", fat.MediaDescriptor);
    std::vector<std::string> mkfs = {
        "-C", "--invariant", "-i", serial, "-f", std::to_string(fat.Fats),
        "-r", std::to_string(fat.RootEntries), "-s", std::to_string(fat.SectorsPerCluster),
        "-S", "512", "-g", std::to_string(format.Heads) + "/" + std::to_string(format.SectorsPerTrack),
        "-M", media, "-R", std::to_string(test.Reserved.value_or(fat.ReservedSectors))};
    if (!test.Label.empty()) mkfs.insert(mkfs.end(), {"-n", test.Label});
    mkfs.insert(mkfs.end(), {image, std::to_string(format.Bytes() / 1024)});
    MustRun("mkfs.fat", mkfs);

    // The raw records' clusters kept bad, as dd over a disk of files
    // needs them kept.
    const PeerShape shape = ShapeOf(image);
    std::vector<uint8_t> bytes = ReadBytes(image);
    for (const Raw& raw : test.Raws) {
      const int last = raw.Row + static_cast<int>((raw.Size + 511) / 512) - 1;
      for (int row = std::max(raw.Row, shape.DataFirst()); row <= last; ++row) {
        SetFatEntries(bytes, shape, (row - shape.DataFirst()) / shape.SectorsPerCluster + 2, 0xFF7);
      }
    }
    WriteBytes(image, bytes);

    std::set<std::string> folders;
    const auto makeFolder = [&](const std::string& path) {
      std::string key = path;
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (folders.insert(key).second) MakeFolderOn(image, path);
    };
    for (const Entry& put : test.Puts) {
      const std::string target = put.To + (put.As.empty() ? put.Host : put.As);
      for (size_t at = target.find('/', 1); at != std::string::npos; at = target.find('/', at + 1)) {
        makeFolder(target.substr(0, at));
      }
      if (put.Host.empty()) {
        makeFolder(target);
        continue;
      }
      // Cleared again after the copy: a hold, not a bad cluster.
      if (put.Contiguous) {
        std::vector<uint8_t> held = ReadBytes(image);
        for (const int cluster : test.HeldFromTools) SetFatEntries(held, shape, cluster, 0xFF7);
        WriteBytes(image, held);
      }
      if (RunTool("mcopy", {"-i", image, Input(put), OnDisk(target)}).Status != 0) return {};
      if (put.Contiguous) {
        std::vector<uint8_t> held = ReadBytes(image);
        for (const int cluster : test.HeldFromTools) SetFatEntries(held, shape, cluster, 0);
        WriteBytes(image, held);
      }
      if (put.Attributes != kPutArchive) {
        MustRun("mattrib", {"-i", image, put.Attributes & kPutReadOnly ? "+r" : "-r",
                            put.Attributes & kPutHidden ? "+h" : "-h",
                            put.Attributes & kPutSystem ? "+s" : "-s",
                            put.Attributes & kPutArchive ? "+a" : "-a", OnDisk(target)});
      }
    }

    // Then the raw sectors, as dd writes them; over row 1 the disk's own
    // parameter block is kept, as a loader's installer keeps it.
    bytes = ReadBytes(image);
    for (const Raw& raw : test.Raws) {
      std::vector<uint8_t> raws = RawBytes(raw);
      if (raw.Row == 1) std::copy(bytes.begin() + 3, bytes.begin() + 62, raws.begin() + 3);
      std::copy(raws.begin(), raws.end(), bytes.begin() + OffsetOfRow(format, raw.Row));
    }
    return bytes;
  }

  std::set<std::string> made_;
};

TEST_P(CreateWithFileSystem, GivesTheToolsBytesAndTheToolsReadItBack) {
  const CreateCase& test = GetParam();
  const Layout layout = LayoutOf(test);
  const std::string ours = dir_.Path("ours.img");
  CreateOptions options;
  const FixedTimeRead epoch = ReadSourceDateEpoch();
  ASSERT_EQ(epoch.Problem, "");
  options.FixedTime = epoch.Time;
  const CreateResult result = CreateImage(layout, ours, nullptr, options);
  const std::vector<uint8_t> theirs = WithTools(test, layout);

  if (!test.Refusal.empty()) {
    ASSERT_EQ(result.Outcome, CreateOutcome::Refused);
    EXPECT_EQ(result.Report->Text, std::string(kImageFailedText) + "\n" + test.Refusal);
    EXPECT_FALSE(std::filesystem::exists(ours)) << "a refused Create made an image";
    EXPECT_TRUE(theirs.empty()) << "the tools put every file where Create refuses";
    ASSERT_EQ(OutputRefusal(layout, ours, options).value_or(ImageRefusal{}).Why, test.Refusal);
    return;
  }
  ASSERT_TRUE(result.Created()) << result.Report->Text;
  ASSERT_FALSE(theirs.empty()) << "the tools refused a put";
  std::vector<uint8_t> bytes = ReadBytes(ours);
  std::vector<uint8_t> expected = theirs;
  // The boot code is ours, unless a raw boot sector brings its own.
  const bool rawBoot = !test.Raws.empty() && test.Raws.front().Row == 1;
  if (!rawBoot) {
    std::fill(bytes.begin() + kBootCodeAt, bytes.begin() + kBootCodeEnd, 0);
    std::fill(expected.begin() + kBootCodeAt, expected.begin() + kBootCodeEnd, 0);
  }
  EXPECT_EQ(FirstDifference(bytes, expected), -1) << "the tools' image differs there";

  const ToolRun fsck = RunTool("fsck.fat", {"-n", ours});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;
  // Every name listed as it was put, files and folders alike.
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::set<std::string> listed;
  const std::string listing = MustRun("mdir", {"-i", ours, "-/", "-a", "-b", "::/"});
  for (size_t from = 0; from < listing.size();) {
    const size_t end = std::min(listing.find('\n', from), listing.size());
    std::string line = listing.substr(from, end - from);
    if (!line.empty() && line.back() == '/') line.pop_back();
    listed.insert(upper(line));
    from = end + 1;
  }
  for (size_t i = 0; i < test.Puts.size(); ++i) {
    const Entry& put = test.Puts[i];
    const std::string target = put.To + (put.As.empty() ? put.Host : put.As);
    EXPECT_EQ(listed.count(upper(OnDisk(target))), 1u) << target << " is not listed";
    if (put.Host.empty()) continue;
    const std::vector<uint8_t> input = ReadBytes(Input(put));
    EXPECT_EQ(MustRun("mtype", {"-i", ours, OnDisk(target)}), std::string(input.begin(), input.end()))
        << target;
    if (put.Contiguous) {
      const std::vector<int> chain = ChainOf(ours, target);
      ASSERT_FALSE(chain.empty());
      EXPECT_EQ(chain.back() - chain.front() + 1, static_cast<int>(chain.size()))
          << target << " lies in more than one run";
    }
  }
  const VerifyOutcome verified = VerifyImage(layout, ours);
  EXPECT_TRUE(verified.AllMatch());
  EXPECT_EQ(verified.Puts.size(), test.Puts.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateWithFileSystem, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CreateCase>& info) {
                           std::string name = std::string(info.param.Name) + "_" + info.param.Format;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace sectorsmith
