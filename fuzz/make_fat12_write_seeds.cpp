// Writes the seed corpus of the FAT12 writer's fuzzer (see
// fat12_write_play.h): short, lower-case and long names, names of code
// page 850 and beyond it, nested folders, removes that leave holes for a
// contiguous file, a full root folder, a full disk, a folder that grows,
// other formats and settings, and settings no FAT12 takes.
// Usage: fat12_write_seeds DIR

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fat12_write_play.h"

namespace {

using namespace sectorsmith;
using namespace sectorsmith::fat12_write_play;
using Bytes = std::vector<uint8_t>;

// Gives the position of `name` in one of the player's name tables, as the single byte a seed
// stores for it. The match is exact, so "boot" and "BOOT" are different names here. A misspelt
// name stops the program, since any fallback index would quietly make a seed about another name.
template <size_t N>
uint8_t IndexOf(const std::string_view (&names)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<uint8_t>(i);
  }
  std::fprintf(stderr, "fat12_write_seeds: no name %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::exit(1);
}

// The format is looked up by name, so a reordered format table needs only a fresh run, not new
// seeds by hand.
uint8_t FormatIndex(std::string_view name) {
  const std::span<const NamedFormat> formats = DiskFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].Name == name) return static_cast<uint8_t>(i);
  }
  std::fprintf(stderr, "fat12_write_seeds: no format %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::exit(1);
}

// The settings bytes: which are given, then each given one's byte.
Bytes Fresh(std::string_view format, uint8_t given = 0, Bytes values = {}) {
  // `given` is a bit mask and `values` needs one byte for each bit set in it, which nothing here
  // checks. Fresh("720K", 2 | 4, {1, 0}) makes four bytes: the format's index, 6, 1, 0.
  Bytes input{FormatIndex(format), given};
  input.insert(input.end(), values.begin(), values.end());
  return input;
}

// File puts this into bits 4 and 5 of its first byte, so a value has to stay within 0 to 3.
enum Scale : uint8_t { kOne = 0, k64 = 1, k4096 = 2, kEmpty = 3 };

// A path is the number of folders, one index for each of them, then the leaf's index. The leaf
// comes from kFolderNames when it is itself a folder and from kLeafNames otherwise, so the same
// index byte means different names in the two cases. {"BOOT", "sub"} with leaf "A" takes four
// bytes, the first of them 2.
Bytes Path(std::vector<std::string_view> folders, std::string_view leaf, bool folder = false) {
  Bytes bytes{static_cast<uint8_t>(folders.size())};
  for (const std::string_view name : folders) bytes.push_back(IndexOf(kFolderNames, name));
  bytes.push_back(folder ? IndexOf(kFolderNames, leaf) : IndexOf(kLeafNames, leaf));
  return bytes;
}

void File(Bytes& input, std::vector<std::string_view> folders, std::string_view leaf,
          uint8_t size, Scale scale = kOne, bool contiguous = false, uint8_t fill = 7) {
  // The low two bits are the operation, 0 for a file; bit 2 asks for a contiguous one. A
  // contiguous file with scale k64 gives 4 | 1 << 4 = 0x14.
  input.push_back(static_cast<uint8_t>(0 | (contiguous ? 4 : 0) | scale << 4));
  const Bytes path = Path(std::move(folders), leaf);
  input.insert(input.end(), path.begin(), path.end());
  input.push_back(size);
  input.push_back(fill);
}

// Operation 2 ends with its path: a size or fill byte after it would shift the operations that
// follow.
void Folder(Bytes& input, std::vector<std::string_view> folders, std::string_view leaf) {
  input.push_back(2);
  const Bytes path = Path(std::move(folders), leaf, true);
  input.insert(input.end(), path.begin(), path.end());
}

// Operation 3 takes its leaf from kLeafNames, so a folder can be aimed at only through a leaf name
// that matches it.
void Remove(Bytes& input, std::vector<std::string_view> folders, std::string_view leaf) {
  input.push_back(3);
  const Bytes path = Path(std::move(folders), leaf);
  input.insert(input.end(), path.begin(), path.end());
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  {
    Bytes input = Fresh("1.44M");
    File(input, {}, "KERNEL.SYS", 3, k4096);
    File(input, {}, "A", 200);
    File(input, {}, "B.BIN", 0, kEmpty);
    File(input, {}, "kernel.sys", 5);  // already there in another case
    File(input, {}, "boot", 1);
    File(input, {"BOOT"}, "A", 1);  // a file in the way of the folder
    seeds.emplace_back("short-names.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    // A long name entry holds 13 characters: "a name of twenty-six chars" fills two exactly, with
    // no room for a terminator, and the last name, of 71 characters, needs six.
    for (const char* name : {"a long name.txt", "Mixed.Txt", ".hidden", "a.b.c", "x+y",
                             "a name of twenty-six chars", "LONGFILENAME.BIN",
                             "a very long name that takes more than two of the long name's "
                             "parts.text"}) {
      File(input, {}, name, 9, k64);
    }
    seeds.emplace_back("long-names.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    // In code page 850 "Õ" is 0xE5, the byte that marks a deleted entry when it starts a short
    // name. The two spellings of "café.txt" differ only in case.
    for (const char* name : {"café.txt", "CAFÉ.TXT", "日本.txt", "ł.txt", "Õ.txt",
                             "naïve résumé.doc", "emoji 😀"}) {
      File(input, {}, name, 30);
    }
    seeds.emplace_back("code-page-names.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    File(input, {"BOOT", "sub"}, "A", 40, k64);
    File(input, {"boot", "SUB"}, "kernel.sys", 10);
    Folder(input, {"Répertoire"}, "a long folder");
    File(input, {"RÉPERTOIRE", "a long folder"}, "café.txt", 3);
    Folder(input, {}, "DIR.X");
    Remove(input, {"BOOT", "sub"}, "A");
    Remove(input, {}, "boot");  // the folder BOOT: refused
    seeds.emplace_back("folders.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    // At 64 bytes a unit these three take one, two and one sectors. Removing the middle one leaves
    // a hole of two, too small for the contiguous "boot" (1536 bytes, three sectors) but enough
    // for "Mixed.Txt" (768 bytes, two).
    File(input, {}, "A", 8, k64);
    File(input, {}, "B.BIN", 16, k64);
    File(input, {}, "KERNEL.SYS", 8, k64);
    Remove(input, {}, "B.BIN");
    File(input, {}, "boot", 24, k64, true);
    File(input, {}, "Mixed.Txt", 12, k64);
    seeds.emplace_back("holes-and-contiguous.bin", input);
  }
  {
    Bytes input = Fresh("1.44M", 1, {0});  // 16 root entries
    // With one entry per 13 characters and a short entry each, the first six names take 3 + 3 + 2
    // + 3 + 3 + 2 = 16 entries, so "A" and "B.BIN" meet a folder that is exactly full. Changing
    // the order or a name's length loses that.
    for (const char* name : {"a long name.txt", "a name of twenty-six chars", "Mixed.Txt",
                             "naïve résumé.doc", "LONGFILENAME.BIN", "a.b.c", "A", "B.BIN"}) {
      File(input, {}, name, 1);
    }
    seeds.emplace_back("full-root.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    // At 4096 bytes a unit "A" takes 819,200 of the 1,457,664 data bytes. The 638,464 left are too
    // few for "B.BIN", of the same size, but enough for "boot" with 614,400.
    File(input, {}, "A", 200, k4096);
    File(input, {}, "B.BIN", 200, k4096);  // past the disk's room
    File(input, {}, "boot", 150, k4096, true);
    seeds.emplace_back("full-disk.bin", input);
  }
  {
    Bytes input = Fresh("1.44M");
    // A 512-byte cluster holds 16 entries, two of them "." and "..", so the leaf names together
    // overrun the folder's first cluster.
    for (const std::string_view name : kLeafNames) File(input, {"sub"}, name, 2);
    seeds.emplace_back("folder-grows.bin", input);
  }
  {
    Bytes input = Fresh("720K", 2 | 4, {1, 0});  // 2 sectors a cluster, one FAT
    File(input, {}, "a long name.txt", 3, k4096);
    File(input, {"BOOT"}, "KERNEL.SYS", 100, k64);
    seeds.emplace_back("720k-settings.bin", input);
  }
  {
    Bytes input = Fresh("2.88M", 8, {4});  // 4 reserved sectors
    File(input, {}, "KERNEL.SYS", 20, k4096, true);
    File(input, {"Répertoire"}, "日本.txt", 5);
    seeds.emplace_back("2880k-reserved.bin", input);
  }
  {
    Bytes input = Fresh("160K");
    // 40 units of 4096 bytes are 163,840, the whole of a 160K disk, so nothing is left for its
    // boot sector, FATs and root folder. The small file after it has room only if the first took
    // none.
    File(input, {}, "A", 40, k4096);
    File(input, {}, "B.BIN", 10, k64);
    seeds.emplace_back("160k.bin", input);
  }
  {
    Bytes input = Fresh("1.44M", 1, {6});  // 17 root entries: refused
    File(input, {}, "A", 1);
    seeds.emplace_back("refused-settings.bin", input);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fat12_write_seeds DIR\n");
    return 2;
  }
  for (const auto& [name, bytes] : Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    // Binary mode keeps a byte of 10 from being written as two on Windows. The folder must exist
    // already, as opening a stream doesn't create it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "fat12_write_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
