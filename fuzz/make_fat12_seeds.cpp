// Writes the seed corpus of the FAT12 reader's fuzzer: patches (see
// fat12_patches.h) that give the blank floppy files, folders, long names
// (whole ones, one across a folder's clusters, and broken ones),
// deleted entries and a label, another shape of parameter block, and the
// damage the reader must survive: a loop, a cross-link, a cluster past the
// end, folders nested past the bound, a block that describes another disk.
// Usage: fat12_seeds DIR

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fat12_patches.h"
#include "files/disk/fat12.h"

namespace {

using namespace sectorsmith;
using Bytes = std::vector<uint8_t>;

// The standard format's rows.
constexpr int kFatRows[] = {2, 11};
constexpr int kRootRow = 20;
constexpr int kFirstDataRow = 34;

// A folder entry: an 11-byte name as stored ("KERNEL  SYS").
Bytes Entry(const char* name, uint8_t attributes, uint16_t cluster, uint32_t size) {
  Bytes entry(32, 0);
  std::memcpy(entry.data(), name, 11);
  entry[11] = attributes;
  entry[26] = static_cast<uint8_t>(cluster), entry[27] = static_cast<uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) entry[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  return entry;
}

Bytes Folder(std::initializer_list<Bytes> entries) {
  Bytes sector;
  for (const Bytes& entry : entries) sector.insert(sector.end(), entry.begin(), entry.end());
  return sector;
}

// FAT sector 1 with `links` (cluster to entry), both copies.
void AddFat(Bytes& input, const std::map<int, uint16_t>& links) {
  Bytes fat(kBytesPerSector, 0);
  fat[0] = 0xF0, fat[1] = 0xFF, fat[2] = 0xFF;
  for (const auto& [cluster, value] : links) {
    const size_t at = static_cast<size_t>(cluster) * 3 / 2;
    if (cluster % 2 == 0) {
      fat[at] = static_cast<uint8_t>(value);
      fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | (value >> 8));
    } else {
      fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | (value & 0x0F) << 4);
      fat[at + 1] = static_cast<uint8_t>(value >> 4);
    }
  }
  for (const int row : kFatRows) AddPatch(input, row, fat);
}

constexpr uint16_t kEnd = 0xFFF;
constexpr uint8_t kFolder = 0x10;

Bytes RootFile() {
  Bytes input;
  AddFat(input, {{2, 3}, {3, 4}, {4, kEnd}});
  AddPatch(input, kRootRow, Folder({Entry("KERNEL  SYS", 0x20, 2, 1500)}));
  return input;
}

Bytes SubFolder() {
  Bytes input;
  AddFat(input, {{2, kEnd}, {3, kEnd}});
  AddPatch(input, kRootRow, Folder({Entry("BOOT       ", kFolder, 2, 0)}));
  AddPatch(input, kFirstDataRow,
           Folder({Entry(".          ", kFolder, 2, 0), Entry("..         ", kFolder, 0, 0),
                   Entry("LOADER  BIN", 0x20, 3, 100)}));
  return input;
}

Bytes Names() {
  Bytes input;
  AddFat(input, {{2, kEnd}, {3, kEnd}});
  Bytes longName = Entry("Ba\0m\0e\0.\0t\0", 0x0F, 0, 0x74);
  Bytes deleted = Entry("\xE5OLD    TXT", 0x20, 3, 10);
  AddPatch(input, kRootRow,
           Folder({Entry("MYDISK     ", 0x08, 0, 0), longName, Entry("ALONGN~1TXT", 0x20, 2, 10),
                   deleted, Entry("\x90T\x82     TXT", 0x20, 0, 0)}));
  return input;
}

// The parts of the long name `name` (ASCII here) of the short entry
// `shortName`, the last part first, as a folder holds them before it.
std::vector<Bytes> LongNameParts(const std::string& name, const char* shortName) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(shortName[i]));
  }
  static constexpr size_t kAt[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const size_t parts = (name.size() + 12) / 13;
  std::vector<Bytes> entries;
  for (size_t part = parts; part >= 1; --part) {
    Bytes entry(32, 0);
    entry[0] = static_cast<uint8_t>(part | (part == parts ? 0x40 : 0));
    entry[11] = 0x0F;
    entry[13] = sum;
    for (size_t k = 0; k < 13; ++k) {
      const size_t i = (part - 1) * 13 + k;
      const uint16_t c = i < name.size()    ? static_cast<uint8_t>(name[i])
                         : i == name.size() ? 0
                                            : 0xFFFF;
      entry[kAt[k]] = static_cast<uint8_t>(c), entry[kAt[k] + 1] = static_cast<uint8_t>(c >> 8);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Long names in the root folder and in a folder that has one itself, the
// last of them running into the folder's second cluster; one whose
// checksum is another name's, and a part numbered past 20.
Bytes LongNames() {
  Bytes input;
  AddFat(input, {{2, 4}, {3, kEnd}, {4, kEnd}});
  Bytes root;
  const auto add = [](Bytes& folder, const std::vector<Bytes>& entries) {
    for (const Bytes& entry : entries) folder.insert(folder.end(), entry.begin(), entry.end());
  };
  add(root, LongNameParts("Long Folder", "LONGFO~1   "));
  add(root, {Entry("LONGFO~1   ", kFolder, 2, 0)});
  add(root, LongNameParts("a long name.txt", "ALONGN~1TXT"));
  add(root, {Entry("ALONGN~1TXT", 0x20, 3, 100)});
  add(root, LongNameParts("wrong sum.txt", "ALONGN~1TXT"));
  add(root, {Entry("WRONGS~1TXT", 0x20, 0, 0)});
  std::vector<Bytes> tooMany = LongNameParts("too many", "TOOMANY    ");
  tooMany[0][0] = 0x40 | 21;
  add(root, tooMany);
  add(root, {Entry("TOOMANY    ", 0x20, 0, 0)});
  AddPatch(input, kRootRow, root);
  // ".", "..", then four names of three entries each and a fifth whose
  // parts end the first cluster and whose short entry starts the second.
  Bytes folder;
  add(folder, {Entry(".          ", kFolder, 2, 0), Entry("..         ", kFolder, 0, 0)});
  for (int i = 1; i <= 4; ++i) {
    const std::string shortName = "FILENU~" + std::to_string(i) + "   ";
    add(folder, LongNameParts("file number " + std::to_string(i) + " here", shortName.c_str()));
    add(folder, {Entry(shortName.c_str(), 0x20, 0, 0)});
  }
  add(folder, LongNameParts("file number 5 here", "FILENU~5   "));
  AddPatch(input, kFirstDataRow, folder);
  AddPatch(input, kFirstDataRow + 2, Folder({Entry("FILENU~5   ", 0x20, 0, 0)}));
  return input;
}

Bytes Loop() {
  Bytes input;
  AddFat(input, {{2, 3}, {3, 2}});
  AddPatch(input, kRootRow, Folder({Entry("LOOP    BIN", 0x20, 2, 5000)}));
  return input;
}

Bytes CrossLinked() {
  Bytes input;
  AddFat(input, {{2, 3}, {3, kEnd}, {4, 3}});
  AddPatch(input, kRootRow,
           Folder({Entry("A       BIN", 0x20, 2, 1024), Entry("B       BIN", 0x20, 4, 1024)}));
  return input;
}

Bytes PastTheEnd() {
  Bytes input;
  AddFat(input, {{2, 0xF00}, {3, 0xFF7}, {4, 0}});
  AddPatch(input, kRootRow,
           Folder({Entry("A       BIN", 0x20, 2, 1024), Entry("B       BIN", 0x20, 3000, 1),
                   Entry("C       BIN", 0x20, 4, 1)}));
  return input;
}

// Folders nested past the bound, each in the next cluster.
Bytes Deep() {
  Bytes input;
  std::map<int, uint16_t> links;
  const int levels = kMaxFolderDepth + 3;
  for (int level = 0; level < levels; ++level) links[2 + level] = kEnd;
  AddFat(input, links);
  AddPatch(input, kRootRow, Folder({Entry("D          ", kFolder, 2, 0)}));
  for (int level = 0; level < levels - 1; ++level) {
    AddPatch(input, kFirstDataRow + level,
             Folder({Entry("D          ", kFolder, static_cast<uint16_t>(3 + level), 0)}));
  }
  return input;
}

Bytes BlankSector1() {
  const Bytes blank = BlankFloppy();
  return Bytes(blank.begin(), blank.begin() + kBytesPerSector);
}

// Sector 1 of the blank floppy with the bytes from `at` on changed.
Bytes Block(size_t at, std::initializer_list<uint8_t> bytes) {
  Bytes sector = BlankSector1();
  std::copy(bytes.begin(), bytes.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
  Bytes input;
  AddPatch(input, 1, sector);
  return input;
}

// Two sectors a cluster, four reserved sectors, one FAT of five sectors
// (row 5), 112 root entries (rows 10 to 16); a file in its root folder.
Bytes OtherShape() {
  Bytes sector = BlankSector1();
  sector[13] = 2;
  sector[14] = 4, sector[15] = 0;
  sector[16] = 1;
  sector[17] = 112, sector[18] = 0;
  sector[22] = 5, sector[23] = 0;
  Bytes input;
  AddPatch(input, 1, sector);
  Bytes fat(kBytesPerSector, 0);
  fat[0] = 0xF0, fat[1] = 0xFF, fat[2] = 0xFF, fat[3] = 0xFF, fat[4] = 0x0F;  // cluster 2 ends
  AddPatch(input, 5, fat);
  AddPatch(input, 10, Folder({Entry("X       BIN", 0x20, 2, 900)}));
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::pair<const char*, Bytes> seeds[] = {
      {"blank-floppy", {}},
      {"root-file", RootFile()},
      {"sub-folder", SubFolder()},
      {"names", Names()},
      {"long-names", LongNames()},
      {"loop", Loop()},
      {"cross-linked", CrossLinked()},
      {"past-the-end", PastTheEnd()},
      {"deep", Deep()},
      {"nine-sectors-a-track", Block(24, {9, 0})},
      {"other-shape", OtherShape()},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name + ".bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
