#pragma once

// How the FAT12 writer's fuzzer turns bytes into a fresh disk and a run of
// changes, and what must then hold. Shared by the fuzz target and the test
// that replays its seeds and has fsck.fat judge each resulting image.
//
// An input is read a byte at a time, a missing byte reading 0:
//   byte 0      the format, an index into DiskFormats()
//   byte 1      which settings are given (bit 0 root entries, 1 sectors a
//               cluster, 2 FATs, 3 reserved sectors), each then a byte
//   then, while bytes remain (at most kMaxChanges), one change:
//     kind      low 2 bits: 0, 1 a file, 2 a folder, 3 a remove; bit 2
//               contiguous; bits 4-5 the size's scale
//     depth     0 to 2 folders, each a byte picking from kFolderNames
//     name      a byte picking from kLeafNames (kFolderNames for a folder)
//     size      (files) a byte, times 1, 64, 4096 or 0 by the scale
//     fill      (files) a byte seeding the content
//
// Each change is made alone, so that one refused does not hide those after
// it. A refusal must leave the image as it was; a change that holds is
// taken into a model of what the disk holds. After the last, ReadFat12
// must read the image with no damage note and exactly the model's files
// and folders, each file with its bytes, each contiguous one in one run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk/fat12.h"
#include "files/disk/fat12_format.h"
#include "files/disk/fat12_write.h"
#include "layout/base/codepage.h"
#include "layout/disk_format.h"

namespace sectorsmith::fat12_write_play {

inline constexpr size_t kMaxChanges = 48;

// Names that make every kind of entry: 8.3 ones in either case, long
// ones, ones with dots, names of code page 850 and names beyond it.
inline constexpr std::string_view kLeafNames[] = {
    "A",         "KERNEL.SYS",       "kernel.sys",   "boot",           "a long name.txt",
    "Mixed.Txt", ".hidden",          "a.b.c",        "café.txt",       "CAFÉ.TXT",
    "日本.txt",  "ł.txt",            "x+y",          "LONGFILENAME.BIN", "Õ.txt",
    "a name of twenty-six chars",    "naïve résumé.doc", "emoji 😀",  "B.BIN",
    "a very long name that takes more than two of the long name's parts.text"};
// Some name the same folder in other cases.
inline constexpr std::string_view kFolderNames[] = {"BOOT",  "sub",          "Répertoire",
                                                    "a long folder", "DIR.X", "boot",
                                                    "SUB",   "RÉPERTOIRE"};

inline void Require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "FAT12 writer fuzzer: %s\n", what.c_str());
  std::abort();
}

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
  bool Empty() const { return at_ >= data_.size(); }
  uint8_t Next() { return at_ < data_.size() ? data_[at_++] : 0; }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

// A path as the disk matches it: in any case of the code page's letters.
inline std::string Key(std::string_view path) { return UpperLetters(path); }

struct Held {
  std::string Path;  // as it reads back: each folder by the name it was made with
  bool IsFolder = false;
  std::vector<uint8_t> Bytes;
  bool Contiguous = false;
};

// What the disk holds once the changes that held are made, by Key.
using Model = std::map<std::string, Held>;

// Takes a change that WriteFat12 made into `model`.
inline void TakeIn(Model& model, const FatChange& change) {
  std::string path;
  std::string shown;
  size_t from = 1;
  while (true) {
    const size_t slash = change.Path.find('/', from);
    const bool last = slash == std::string::npos;
    const std::string name = change.Path.substr(from, last ? std::string::npos : slash - from);
    path += "/" + name;
    const auto found = model.find(Key(path));
    shown = (found != model.end() ? found->second.Path : shown + "/" + name);
    if (last) break;
    if (found == model.end()) model[Key(path)] = Held{shown, true, {}, false};
    from = slash + 1;
  }
  switch (change.What) {
    case FatChange::Kind::Remove:
      model.erase(Key(path));
      break;
    case FatChange::Kind::Folder:
      model[Key(path)] = Held{shown, true, {}, false};
      break;
    case FatChange::Kind::File:
      model[Key(path)] = Held{shown, false, change.Bytes, change.Contiguous};
      break;
    case FatChange::Kind::Label:  // no file or folder: the reader's items hold none
      break;
  }
}

inline FatChange NextChange(Bytes& input) {
  FatChange change;
  const uint8_t kind = input.Next();
  change.What = (kind & 3) == 3   ? FatChange::Kind::Remove
                : (kind & 3) == 2 ? FatChange::Kind::Folder
                                  : FatChange::Kind::File;
  change.Contiguous = (kind & 4) != 0;
  const int depth = input.Next() % 3;
  for (int i = 0; i < depth; ++i) {
    change.Path += "/" + std::string(kFolderNames[input.Next() % std::size(kFolderNames)]);
  }
  // A folder made is named as folders are, so that later changes can lie in it.
  change.Path += "/" + std::string(change.What == FatChange::Kind::Folder
                                       ? kFolderNames[input.Next() % std::size(kFolderNames)]
                                       : kLeafNames[input.Next() % std::size(kLeafNames)]);
  change.Time = 315532800 + int64_t{kind} * 86400;
  if (change.What == FatChange::Kind::File) {
    static constexpr size_t kScales[] = {1, 64, 4096, 0};
    const size_t size = input.Next() * kScales[(kind >> 4) & 3];
    uint32_t state = input.Next() * 2654435761u + 1;
    change.Bytes.resize(size);
    for (uint8_t& byte : change.Bytes) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      byte = static_cast<uint8_t>(state);
    }
  }
  return change;
}

// The bytes `item` holds on `image`, as its chain and size say.
inline std::vector<uint8_t> ContentOf(const DiskFileSystem& fs, const DiskItem& item,
                                      std::span<const uint8_t> image) {
  std::vector<uint8_t> content;
  const int64_t clusterBytes = fs.Shape.ClusterBytes();
  for (const uint16_t cluster : fs.ClustersOf(item)) {
    const int64_t at = fs.Shape.OffsetOf(fs.Shape.Cluster(cluster).First);
    const int64_t count = std::min<int64_t>(clusterBytes, int64_t{item.Size} - int64_t(content.size()));
    if (count <= 0) break;
    content.insert(content.end(), image.begin() + at, image.begin() + at + count);
  }
  return content;
}

// The checks after the last change.
inline void CheckReadBack(const Model& model, std::span<const uint8_t> image) {
  const std::optional<DiskFileSystem> fs = ReadFat12(image);
  Require(fs.has_value(), "the written image reads as a file system");
  Require(fs->Notes.empty() && fs->NotesLeftOut == 0,
          "no damage: " + (fs->Notes.empty() ? std::string() : fs->Notes.front().Text));
  size_t items = 0;
  for (const DiskItem& item : fs->Items) {
    const std::string shown = ShownPath(item);
    const auto held = model.find(Key(shown));
    Require(held != model.end(), shown + " was put");
    Require(held->second.Path == shown, shown + " reads back as " + held->second.Path);
    Require(held->second.IsFolder == item.IsFolder, shown + " is what it was put as");
    ++items;
    if (item.IsFolder) continue;
    Require(item.Size == held->second.Bytes.size(), shown + " has its size");
    Require(ContentOf(*fs, item, image) == held->second.Bytes, shown + " has its bytes");
    if (held->second.Contiguous) {
      const std::span<const uint16_t> chain = fs->ClustersOf(item);
      Require(chain.empty() || chain.back() - chain.front() + 1 == static_cast<int>(chain.size()),
              shown + " lies in one run");
    }
  }
  Require(items == model.size(), "every item put is read back");
}

// The fresh disk the input asks for; nullopt when LayFat12 takes none of
// those settings.
inline std::optional<std::vector<uint8_t>> FreshDisk(Bytes& input) {
  const std::span<const NamedFormat> formats = DiskFormats();
  const NamedFormat& named = formats[input.Next() % formats.size()];
  const uint8_t given = input.Next();
  FatFormatOptions options;
  options.Serial = 0x12345678;
  static constexpr int32_t kRootEntries[] = {16, 64, 112, 224, 240, 512, 17, 4096};
  if (given & 1) options.RootEntries = kRootEntries[input.Next() % std::size(kRootEntries)];
  if (given & 2) options.SectorsPerCluster = 1 << (input.Next() % 9);
  if (given & 4) options.Fats = 1 + input.Next() % 3;
  if (given & 8) options.ReservedSectors = input.Next() % 40;
  FormattedDisk disk = FormatFat12(named.Format, options);
  if (!disk.Error.empty()) return std::nullopt;
  return std::move(disk.Bytes);
}

// Plays `data` as the header says, aborting on the first check that fails.
// The image the changes leave; empty when the input asks for a format
// LayFat12 refuses.
inline std::vector<uint8_t> Play(std::span<const uint8_t> data) {
  Bytes input(data);
  std::optional<std::vector<uint8_t>> fresh = FreshDisk(input);
  if (!fresh) return {};
  std::vector<uint8_t> image = std::move(*fresh);
  Model model;
  for (size_t i = 0; i < kMaxChanges && !input.Empty(); ++i) {
    const FatChange change = NextChange(input);
    std::vector<uint8_t> before = image;
    const std::string problem = WriteFat12(image, std::span<const FatChange>(&change, 1));
    if (problem.empty()) {
      TakeIn(model, change);
    } else {
      Require(image == before, "a refused change (" + problem + ") leaves the image as it was");
    }
  }
  CheckReadBack(model, image);
  return image;
}

}  // namespace sectorsmith::fat12_write_play
