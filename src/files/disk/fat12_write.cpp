#include "files/disk/fat12_write.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "files/disk/fat12.h"
#include "files/disk/fat12_entries.h"
#include "files/disk/fat12_format.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

using namespace fat12_entries;

constexpr uint8_t kNeverUsed = kEndOfFolder;
constexpr uint8_t kFolderBit = kSubFolder;
constexpr size_t kShortNameBytes = kNameBytes + kExtensionBytes;
constexpr size_t kMaxNameLength = 255;

constexpr int kRootFolder = 0;  // a folder by its first cluster; the root has none

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A name as its characters, which the short name and the long one are
// made from one by one.
using Name = std::u32string;

// `utf8`, which NameProblem found to be well-formed, as its characters.
Name CharsOf(std::string_view utf8) {
  Name chars;
  for (size_t at = 0; at < utf8.size();) {
    const DecodedUtf8 next = DecodeUtf8(utf8.substr(at));
    chars += next.CodePoint;
    at += next.Length;
  }
  return chars;
}

// A long name's UTF-16 units: what its parts hold, two for a character
// past U+FFFF.
std::u16string UnitsOf(const Name& name) {
  std::u16string units;
  for (const char32_t c : name) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// The characters an 8.3 name may hold besides letters and digits: these,
// and every one the code page has a byte for.
bool ShortChar(char32_t c) {
  if (c >= 0x80) return ShortNameByte(c).has_value();
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool SameName(const Name& a, const Name& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char32_t x, char32_t y) {
           return UpperLetter(x) == UpperLetter(y);
         });
}

// Why `name`, one name of a path, cannot be stored; empty when it can.
std::string NameProblem(std::string_view name) {
  const std::string quoted = "\"" + OneLine(name) + "\"";
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "the name " + quoted + ", which every folder has";
  for (size_t at = 0; at < name.size();) {
    const DecodedUtf8 next = DecodeUtf8(name.substr(at));
    if (next.Length == 0) return "the name " + quoted + ", which is not valid UTF-8";
    if (next.CodePoint < 0x20 || next.CodePoint == 0x7F) {
      return "the name " + quoted + ", which holds a control character";
    }
    if (next.CodePoint < 0x80 &&
        std::string_view("\"*:<>?\\|").find(static_cast<char>(next.CodePoint)) != std::string_view::npos) {
      return "the name " + quoted + ", which holds '" + std::string(1, static_cast<char>(next.CodePoint)) +
             "'";
    }
    at += next.Length;
  }
  const Name chars = CharsOf(name);
  if (UnitsOf(chars).size() > kMaxNameLength) {
    return "the name " + quoted + ", longer than 255 characters" +
           (chars.size() <= kMaxNameLength ? " (one past U+FFFF counts as two)" : "");
  }
  if (name.back() == ' ') return "the name " + quoted + ", which ends in a space";
  return {};
}

// How a name is stored: its 8.3 name, the case flags, and the long name
// when one is needed.
struct StoredName {
  std::array<uint8_t, kShortNameBytes> Short{};
  uint8_t CaseFlags = 0;
  bool Long = false;
};

// The 11 bytes of an 8.3 name from its parts' bytes in the code page. A
// first byte of 0xE5 ("Õ") is stored as 0x05, since 0xE5 there marks a
// deleted entry.
std::array<uint8_t, kShortNameBytes> Padded(std::string_view base, std::string_view extension) {
  std::array<uint8_t, kShortNameBytes> bytes;
  bytes.fill(' ');
  std::copy(base.begin(), base.end(), bytes.begin());
  std::copy(extension.begin(), extension.end(), bytes.begin() + 8);
  if (bytes[0] == kDeleted) bytes[0] = kLeadingE5;
  return bytes;
}

// The code page's bytes of `part`, every character of which ShortChar takes.
std::string ShortBytes(std::u32string_view part) {
  std::string bytes;
  for (const char32_t c : part) bytes += static_cast<char>(*ShortNameByte(c));
  return bytes;
}

// One case in each part: "kernel", "KERNEL", "123"; not "Kernel".
bool OneCase(std::u32string_view part) {
  return std::none_of(part.begin(), part.end(), IsLowerLetter) ||
         std::none_of(part.begin(), part.end(), IsUpperLetter);
}

// The name as an 8.3 name kept whole, when it is one.
std::optional<StoredName> PlainShortName(std::u32string_view name) {
  const size_t dot = name.find('.');
  const std::u32string_view base = name.substr(0, dot);
  const std::u32string_view extension = dot == std::u32string_view::npos ? U"" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  if (extension.find('.') != std::u32string_view::npos) return std::nullopt;
  if (!std::all_of(base.begin(), base.end(), ShortChar) ||
      !std::all_of(extension.begin(), extension.end(), ShortChar)) {
    return std::nullopt;
  }
  if (!OneCase(base) || !OneCase(extension)) return std::nullopt;
  StoredName stored;
  stored.Short = Padded(ShortBytes(base), ShortBytes(extension));
  if (std::any_of(base.begin(), base.end(), IsLowerLetter)) stored.CaseFlags |= kLowerName;
  if (std::any_of(extension.begin(), extension.end(), IsLowerLetter)) {
    stored.CaseFlags |= kLowerExtension;
  }
  return stored;
}

// The 8.3 name a long name's alias is made from, in the code page's bytes,
// and whether more than the case was lost on the way.
struct AliasBasis {
  std::string Base;
  std::string Extension;
  bool Lossy = false;
};

AliasBasis BasisOf(std::u32string_view name) {
  AliasBasis basis;
  size_t start = 0;
  while (start < name.size() && name[start] == '.') ++start;
  if (start > 0) basis.Lossy = true;
  const std::u32string_view rest = name.substr(start);
  const size_t dot = rest.rfind('.');
  const std::u32string_view base = rest.substr(0, dot);
  const std::u32string_view extension = dot == std::u32string_view::npos ? U"" : rest.substr(dot + 1);
  const auto take = [&basis](std::u32string_view part, std::string& into, size_t limit) {
    for (const char32_t c : part) {
      if (c == ' ' || c == '.') {
        basis.Lossy = true;
        continue;
      }
      if (into.size() == limit) {
        basis.Lossy = true;
        break;
      }
      if (ShortChar(c)) {
        into += static_cast<char>(*ShortNameByte(c));
      } else {
        // A character the code page has no byte for is a "_" that, as
        // with mcopy, does not by itself ask for a "~N": the long name
        // keeps it. `+,;=[]` do.
        into += '_';
        if (c < 0x80) basis.Lossy = true;
      }
    }
  };
  take(base, basis.Base, kMaxNameLength);
  take(extension, basis.Extension, 3);
  if (basis.Base.size() > 8) basis.Lossy = true;
  return basis;
}

// One entry found in a folder.
struct Found {
  size_t ShortAt = 0;          // the byte offset of its short entry in the image
  std::vector<size_t> Parts;  // those of its long name's parts
};

class Writer {
 public:
  Writer(std::vector<uint8_t>& image, const FatShape& shape) : image_(image), shape_(shape) {
    fat_.resize(static_cast<size_t>(shape.ClusterCount + kFirstCluster));
    for (int cluster = 0; cluster < static_cast<int>(fat_.size()); ++cluster) {
      fat_[static_cast<size_t>(cluster)] = ReadEntry(1, cluster);
    }
    original_ = fat_;
  }

  std::string Apply(const FatChange& change) {
    if (change.What == FatChange::Kind::Label) return PutLabel(change);
    std::vector<std::string> names;
    for (size_t from = 0; from <= change.Path.size();) {
      const size_t slash = std::min(change.Path.find('/', from), change.Path.size());
      if (slash > from) names.push_back(change.Path.substr(from, slash - from));
      from = slash + 1;
    }
    if (names.empty()) return "no name given in \"" + change.Path + "\"";
    for (const std::string& name : names) {
      if (std::string problem = NameProblem(name); !problem.empty()) {
        return "\"" + OneLine(change.Path) + "\" is refused: " + problem;
      }
    }
    std::vector<Name> chars;
    for (const std::string& name : names) chars.push_back(CharsOf(name));
    if (change.What != FatChange::Kind::Remove && !EntryTimeOf(change.Time)) {
      return "the time " + std::to_string(change.Time) + " of " + change.Path +
             " lies outside 1980 to 2107, the years a folder entry holds";
    }
    int folder = kRootFolder;
    std::string path;
    const size_t folders = change.What == FatChange::Kind::Folder ? names.size() : names.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
      path += "/" + names[i];
      const std::optional<Found> found = Find(folder, chars[i]);
      if (!found) {
        const bool last = i + 1 == names.size();
        std::string problem = MakeFolder(folder, chars[i], path, change.Time);
        if (!problem.empty()) return problem;
        if (last) return {};
        folder = First(*Find(folder, chars[i]));
        continue;
      }
      if (i + 1 == names.size()) return path + " already exists";
      if (!(image_[found->ShortAt + kAttributesAt] & kFolderBit)) {
        return path + " is a file, not a folder";
      }
      folder = First(*found);
      // A folder that names no cluster of the disk would read as the root
      // or lead off the disk: written into, it would damage what is there.
      if (!InDisk(folder)) {
        return "the folder " + path + " is damaged: it names cluster " + std::to_string(folder) +
               ", which is no cluster of the disk";
      }
    }
    path += "/" + names.back();
    const std::optional<Found> found = Find(folder, chars.back());
    if (change.What == FatChange::Kind::Remove) {
      if (!found) return "no file " + path + " on the disk";
      if (image_[found->ShortAt + kAttributesAt] & kFolderBit) {
        return path + " is a folder; only files are taken out";
      }
      Remove(*found);
      return {};
    }
    if (found) return path + " already exists";
    if (change.First && folder != kRootFolder) {
      return path + " cannot be the root folder's first entry: it is not in the root folder";
    }
    return PutFile(folder, chars.back(), path, change);
  }

  // Marks `cluster` bad where it is free.
  void MarkBad(int cluster) {
    if (InDisk(cluster) && fat_[static_cast<size_t>(cluster)] == kFreeEntry) {
      fat_[static_cast<size_t>(cluster)] = kBadEntry;
    }
  }

  // Puts back every byte the changes made so far wrote.
  void Undo() {
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
      std::copy(saved->Bytes.begin(), saved->Bytes.end(),
                image_.begin() + static_cast<ptrdiff_t>(saved->At));
    }
    saved_.clear();
    data_.clear();
  }

  // Writes the files' bytes, in the order they were put, and the FAT's
  // changed entries into every copy.
  void Commit() {
    for (const DataWrite& write : data_) {
      std::copy_n(write.From, write.Count,
                  image_.begin() + static_cast<ptrdiff_t>(ClusterOffset(write.Cluster)));
    }
    for (int cluster = 0; cluster < static_cast<int>(fat_.size()); ++cluster) {
      const uint16_t value = fat_[static_cast<size_t>(cluster)];
      if (value == original_[static_cast<size_t>(cluster)]) continue;
      for (int copy = 1; copy <= shape_.FatCount; ++copy) WriteEntry(copy, cluster, value);
    }
  }

 private:
  size_t FatByte(int copy, int cluster) const {
    return static_cast<size_t>(shape_.OffsetOf(shape_.Fat(copy).First)) +
           static_cast<size_t>(cluster) * 3 / 2;
  }
  uint16_t ReadEntry(int copy, int cluster) const {
    const size_t at = FatByte(copy, cluster);
    const uint16_t pair = static_cast<uint16_t>(image_[at] | image_[at + 1] << 8);
    return cluster % 2 == 0 ? pair & 0x0FFF : pair >> 4;
  }
  void WriteEntry(int copy, int cluster, uint16_t value) {
    const size_t at = FatByte(copy, cluster);
    if (cluster % 2 == 0) {
      image_[at] = static_cast<uint8_t>(value);
      image_[at + 1] = static_cast<uint8_t>((image_[at + 1] & 0xF0) | (value >> 8 & 0x0F));
    } else {
      image_[at] = static_cast<uint8_t>((image_[at] & 0x0F) | (value & 0x0F) << 4);
      image_[at + 1] = static_cast<uint8_t>(value >> 4);
    }
  }

  int LastCluster() const { return shape_.ClusterCount + kFirstCluster - 1; }
  bool InDisk(int cluster) const { return cluster >= kFirstCluster && cluster <= LastCluster(); }
  size_t ClusterOffset(int cluster) const {
    return static_cast<size_t>(shape_.OffsetOf(shape_.Cluster(cluster).First));
  }
  size_t SlotsPerCluster() const { return static_cast<size_t>(shape_.ClusterBytes()) / kEntryBytes; }

  // A chain from `first`, ended by its end mark, a cluster off the disk or
  // one met before.
  std::vector<int> Chain(int first) const {
    std::vector<int> chain;
    std::set<int> seen;
    for (int cluster = first; InDisk(cluster) && seen.insert(cluster).second;
         cluster = fat_[static_cast<size_t>(cluster)]) {
      chain.push_back(cluster);
      if (fat_[static_cast<size_t>(cluster)] >= kEndOfChain) break;
    }
    return chain;
  }

  // The byte offsets of a folder's 32-byte slots, in order.
  std::vector<size_t> Slots(int folder) const {
    std::vector<size_t> slots;
    if (folder == kRootFolder) {
      const size_t start = static_cast<size_t>(shape_.OffsetOf(shape_.RootFolder().First));
      for (int i = 0; i < shape_.RootEntries; ++i) slots.push_back(start + i * kEntryBytes);
      return slots;
    }
    for (const int cluster : Chain(folder)) {
      for (size_t i = 0; i < SlotsPerCluster(); ++i) {
        slots.push_back(ClusterOffset(cluster) + i * kEntryBytes);
      }
    }
    return slots;
  }

  int First(const Found& found) const {
    return image_[found.ShortAt + kFirstClusterAt] | image_[found.ShortAt + kFirstClusterAt + 1] << 8;
  }

  // The entry of `folder` named `name` by its long or its short name, in
  // any case.
  std::optional<Found> Find(int folder, const Name& name) const {
    std::vector<size_t> parts;
    std::u16string units;
    for (const size_t at : Slots(folder)) {
      const uint8_t* entry = &image_[at];
      if (entry[0] == kNeverUsed) break;
      if (entry[0] == kDeleted) {
        parts.clear();
        continue;
      }
      if ((entry[kAttributesAt] & kAttributeBits) == kLongNamePart) {
        if (entry[0] & kLastPart) parts.clear();
        parts.push_back(at);
        continue;
      }
      units.clear();
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (image_[*part + kPartChecksumAt] != ShortNameChecksum(entry)) {
          units.clear();
          break;
        }
        for (const size_t charAt : kPartCharsAt) {
          const char16_t unit = static_cast<char16_t>(image_[*part + charAt] |
                                                      image_[*part + charAt + 1] << 8);
          if (unit == 0 || unit == 0xFFFF) break;
          units += unit;
        }
      }
      const bool isLabel = (entry[kAttributesAt] & kVolumeLabel) && !(entry[kAttributesAt] & kFolderBit);
      if (!isLabel && (ShortNameIs(entry, name) || (!units.empty() && SameName(CharsOfUnits(units), name)))) {
        return Found{at, units.empty() ? std::vector<size_t>{} : parts};
      }
      parts.clear();
    }
    return std::nullopt;
  }

  // Whether the entry's 8.3 name ("KERNEL  SYS", in the code page) is
  // `name` ("kernel.sys") in any case. Every folder entry is asked this for
  // every name put, so it makes no string of its own.
  static bool ShortNameIs(const uint8_t* entry, const Name& name) {
    const auto used = [](const uint8_t* field, size_t width) {
      while (width > 0 && field[width - 1] == ' ') --width;
      return width;
    };
    size_t at = 0;
    const auto next = [&](char32_t c) {
      return at < name.size() && UpperLetter(name[at++]) == UpperLetter(c);
    };
    for (size_t i = 0; i < used(entry, kNameBytes); ++i) {
      if (!next(CodePage850Char(i == 0 && entry[0] == kLeadingE5 ? kDeleted : entry[i]))) {
        return false;
      }
    }
    const size_t extension = used(entry + kNameBytes, kExtensionBytes);
    if (extension > 0 && !next('.')) return false;
    for (size_t i = 0; i < extension; ++i) {
      if (!next(CodePage850Char(entry[kNameBytes + i]))) return false;
    }
    return at == name.size();
  }

  // A long name's characters from its UTF-16 units; a lone half of a pair
  // stays a unit of its own, which no name put in matches.
  static Name CharsOfUnits(std::u16string_view units) {
    Name chars;
    for (size_t i = 0; i < units.size(); ++i) {
      const char32_t unit = units[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        chars += 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
      } else {
        chars += unit;
      }
    }
    return chars;
  }

  bool ShortNameTaken(int folder, const std::array<uint8_t, kShortNameBytes>& name) const {
    for (const size_t at : Slots(folder)) {
      if (image_[at] == kNeverUsed) break;
      if (image_[at] == kDeleted) continue;
      if ((image_[at + kAttributesAt] & kAttributeBits) == kLongNamePart) continue;
      if (std::equal(name.begin(), name.end(), image_.begin() + static_cast<ptrdiff_t>(at))) {
        return true;
      }
    }
    return false;
  }

  // How `name` is stored in `folder`; nullopt when no alias can be made.
  std::optional<StoredName> StoreAs(int folder, const Name& name) const {
    if (std::optional<StoredName> plain = PlainShortName(name)) return plain;
    const AliasBasis basis = BasisOf(name);
    if (basis.Base.empty()) return std::nullopt;
    StoredName stored;
    stored.Long = true;
    if (!basis.Lossy) {
      stored.Short = Padded(basis.Base, basis.Extension);
      if (!ShortNameTaken(folder, stored.Short)) return stored;
    }
    for (int number = 1; number <= 999999; ++number) {
      const std::string tail = "~" + std::to_string(number);
      const std::string base = basis.Base.substr(0, std::min(basis.Base.size(), 8 - tail.size()));
      stored.Short = Padded(base + tail, basis.Extension);
      if (!ShortNameTaken(folder, stored.Short)) return stored;
    }
    return std::nullopt;
  }

  static size_t SlotsFor(const Name& name, const StoredName& stored) {
    return 1 + (stored.Long ? (UnitsOf(name).size() + kCharsPerPart - 1) / kCharsPerPart : 0);
  }

  int FreeClusters() const {
    int free = 0;
    for (int cluster = kFirstCluster; cluster <= LastCluster(); ++cluster) {
      free += fat_[static_cast<size_t>(cluster)] == kFreeEntry;
    }
    return free;
  }

  // Where in `folder` a run of `count` free slots starts, by index, and
  // how many clusters the folder must grow by for it.
  struct SlotRun {
    size_t Start = 0;
    int Growth = 0;
  };
  SlotRun FindSlots(int folder, size_t count) const {
    const std::vector<size_t> slots = Slots(folder);
    size_t run = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      const uint8_t first = image_[slots[i]];
      run = first == kNeverUsed || first == kDeleted ? run + 1 : 0;
      if (run == count) return {i + 1 - count, 0};
    }
    const size_t missing = count - run;
    return {slots.size() - run,
            static_cast<int>((missing + SlotsPerCluster() - 1) / SlotsPerCluster())};
  }

  // Takes `count` clusters: the first free ones, or the first free run of
  // that many when `contiguous`; each zeroed when `zero`.
  std::vector<int> Allocate(int count, bool contiguous, bool zero) {
    std::vector<int> taken;
    for (int cluster = kFirstCluster; cluster <= LastCluster() && static_cast<int>(taken.size()) < count;
         ++cluster) {
      if (fat_[static_cast<size_t>(cluster)] != kFreeEntry) {
        if (contiguous) taken.clear();
        continue;
      }
      taken.push_back(cluster);
    }
    for (size_t i = 0; i < taken.size(); ++i) {
      fat_[static_cast<size_t>(taken[i])] =
          i + 1 < taken.size() ? static_cast<uint16_t>(taken[i + 1]) : kEndOfChainMark;
      if (zero) {
        // A folder's cluster: what a file removed before left for it is
        // zeroed over, now rather than at Commit.
        std::erase_if(data_, [&](const DataWrite& write) { return write.Cluster == taken[i]; });
        uint8_t* cluster =
            Touch(ClusterOffset(taken[i]), static_cast<size_t>(shape_.ClusterBytes()));
        std::fill_n(cluster, shape_.ClusterBytes(), uint8_t{0});
      }
    }
    return taken;
  }

  int LongestFreeRun() const {
    int longest = 0, run = 0;
    for (int cluster = kFirstCluster; cluster <= LastCluster(); ++cluster) {
      run = fat_[static_cast<size_t>(cluster)] == kFreeEntry ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }

  // Why `clusters` more clusters, `growth` of them for `folder`, cannot be
  // had for the item at `path` needing `slots` entries; empty when they
  // can.
  std::string RoomProblem(int folder, const std::string& path, size_t slots, const SlotRun& run,
                          int clusters) const {
    if (folder == kRootFolder && run.Growth > 0) {
      size_t longest = 0, inRow = 0;
      for (const size_t at : Slots(folder)) {
        inRow = image_[at] == kNeverUsed || image_[at] == kDeleted ? inRow + 1 : 0;
        longest = std::max(longest, inRow);
      }
      return "no room in the root folder for " + path + ": it needs " + std::to_string(slots) +
             (slots == 1 ? " entry" : " entries in a row") + " and " +
             (longest == 0 ? "none is free" : "at most " + std::to_string(longest) + " in a row " +
                                                  (longest == 1 ? "is" : "are") + " free");
    }
    const int free = FreeClusters();
    const int needed = clusters + run.Growth;
    if (needed > free) {
      return "no room on the disk for " + path + ": " +
             ByteCountText((needed - free) * shape_.ClusterBytes(), ",") + " more are needed";
    }
    return {};
  }

  void WriteEntries(int folder, const Name& name, const StoredName& stored, size_t start,
                    int growth, uint8_t attributes, int first, uint32_t size, int64_t time) {
    if (growth > 0) {
      const std::vector<int> chain = Chain(folder);
      const std::vector<int> added = Allocate(growth, false, true);
      fat_[static_cast<size_t>(chain.back())] = static_cast<uint16_t>(added.front());
    }
    const std::vector<size_t> slots = Slots(folder);
    size_t slot = start;
    if (stored.Long) {
      const std::u16string units = UnitsOf(name);
      const size_t parts = (units.size() + kCharsPerPart - 1) / kCharsPerPart;
      const uint8_t checksum = ShortNameChecksum(stored.Short.data());
      for (size_t part = parts; part >= 1; --part) {
        uint8_t* entry = Touch(slots[slot++], kEntryBytes);
        std::fill_n(entry, kEntryBytes, uint8_t{0});
        entry[0] = static_cast<uint8_t>(part | (part == parts ? kLastPart : 0));
        entry[kAttributesAt] = kLongNamePart;
        entry[kPartChecksumAt] = checksum;
        for (size_t i = 0; i < kCharsPerPart; ++i) {
          const size_t index = (part - 1) * kCharsPerPart + i;
          const uint16_t unit = index < units.size()    ? units[index]
                                : index == units.size() ? 0x0000
                                                       : 0xFFFF;
          Put16(entry + kPartCharsAt[i], unit);
        }
      }
    }
    WriteShortEntry(Touch(slots[slot], kEntryBytes), stored.Short, stored.CaseFlags, attributes,
                    first, size,
                    time);
  }

  static void WriteShortEntry(uint8_t* entry, const std::array<uint8_t, kShortNameBytes>& name,
                              uint8_t caseFlags, uint8_t attributes, int first, uint32_t size,
                              int64_t time) {
    std::fill_n(entry, kEntryBytes, uint8_t{0});
    std::copy(name.begin(), name.end(), entry);
    entry[kAttributesAt] = attributes;
    entry[kCaseFlagsAt] = caseFlags;
    // Apply refused the times an entry cannot hold.
    const EntryTime when = EntryTimeOf(time).value();
    Put16(entry + kCreatedTimeAt, when.Time);
    Put16(entry + kCreatedDateAt, when.Date);
    Put16(entry + kReadDateAt, when.Date);
    Put16(entry + kWrittenTimeAt, when.Time);
    Put16(entry + kWrittenDateAt, when.Date);
    Put16(entry + kFirstClusterAt, static_cast<uint16_t>(first));
    Put32(entry + kSizeAt, size);
  }

  std::string MakeFolder(int parent, const Name& name, const std::string& path, int64_t time) {
    const std::optional<StoredName> stored = StoreAs(parent, name);
    if (!stored) return "no short name can be made for " + path;
    const size_t slots = SlotsFor(name, *stored);
    const SlotRun run = FindSlots(parent, slots);
    if (std::string problem = RoomProblem(parent, path, slots, run, 1); !problem.empty()) {
      return problem;
    }
    const int cluster = Allocate(1, false, true).front();
    std::array<uint8_t, kShortNameBytes> dot = Padded(".", ""), dotDot = Padded("..", "");
    WriteShortEntry(&image_[ClusterOffset(cluster)], dot, 0, kFolderBit, cluster, 0, time);
    WriteShortEntry(&image_[ClusterOffset(cluster) + kEntryBytes], dotDot, 0, kFolderBit, parent, 0,
                    time);
    WriteEntries(parent, name, *stored, run.Start, run.Growth, kFolderBit, cluster, 0, time);
    return {};
  }

  std::string PutFile(int folder, const Name& name, const std::string& path,
                      const FatChange& change) {
    const std::optional<StoredName> stored = StoreAs(folder, name);
    if (!stored) return "no short name can be made for " + path;
    if (change.Bytes.size() > 0xFFFFFFFFu) return path + " is larger than a file may be";
    const size_t slots = SlotsFor(name, *stored);
    if (change.First) {
      if (std::string problem = FirstSlotsProblem(path, slots); !problem.empty()) return problem;
    }
    // With the first slots free, the first free run starts there.
    const SlotRun run = FindSlots(folder, slots);
    const int clusters = static_cast<int>(
        (static_cast<int64_t>(change.Bytes.size()) + shape_.ClusterBytes() - 1) / shape_.ClusterBytes());
    if (std::string problem = RoomProblem(folder, path, slots, run, clusters); !problem.empty()) {
      return problem;
    }
    if (change.Contiguous && clusters > LongestFreeRun()) {
      return "no run of " + CountText(clusters, "free cluster") + " on the disk for " + path +
             ", which must lie in one: the longest free run is " +
             CountText(LongestFreeRun(), "cluster");
    }
    const std::vector<int> data = Allocate(clusters, change.Contiguous, false);
    for (size_t i = 0; i < data.size(); ++i) {
      const size_t from = i * static_cast<size_t>(shape_.ClusterBytes());
      const size_t count = std::min(static_cast<size_t>(shape_.ClusterBytes()), change.Bytes.size() - from);
      data_.push_back({data[i], change.Bytes.data() + from, count});
    }
    const uint8_t attributes =
        change.Attributes & (kFatReadOnly | kFatHidden | kFatSystem | kFatArchive);
    WriteEntries(folder, name, *stored, run.Start, run.Growth, attributes,
                 data.empty() ? 0 : data.front(), static_cast<uint32_t>(change.Bytes.size()),
                 change.Time);
    return {};
  }

  // Why the root folder's first `count` slots cannot take the entries of
  // `path`: the entry in the first of them that is used, by its name.
  std::string FirstSlotsProblem(const std::string& path, size_t count) const {
    const std::vector<size_t> slots = Slots(kRootFolder);
    for (size_t i = 0; i < count && i < slots.size(); ++i) {
      const uint8_t first = image_[slots[i]];
      if (first == kNeverUsed) return {};
      if (first == kDeleted) continue;
      // A long name's part is named by the short entry it leads to.
      size_t at = i;
      while (at + 1 < slots.size() &&
             (image_[slots[at] + kAttributesAt] & kAttributeBits) == kLongNamePart) {
        ++at;
      }
      const uint8_t* entry = &image_[slots[at]];
      const bool label = (entry[kAttributesAt] & kAttributeBits) != kLongNamePart &&
                         (entry[kAttributesAt] & kVolumeLabel) != 0 &&
                         !(entry[kAttributesAt] & kFolderBit);
      const std::string what = label ? "the volume label \"" + ShortNameText(entry) + "\""
                                     : "/" + ShortNameText(entry);
      const std::string taken = path + " cannot be the root folder's first entry: ";
      if (i == 0) return taken + what + " is there";
      return taken + "it needs the first " + std::to_string(count) + " entries, and entry " +
             std::to_string(i + 1) + " holds " + what;
    }
    if (count > slots.size()) {
      return "no room in the root folder for " + path + ": it needs " + std::to_string(count) +
             " entries in a row and the root folder has " + std::to_string(slots.size());
    }
    return {};
  }

  // The volume label's entry into the root folder's first free slot.
  std::string PutLabel(const FatChange& change) {
    if (change.Bytes.size() != kEntryBytes) return "a volume label's entry is 32 bytes";
    const std::string what = "the volume label";
    const SlotRun run = FindSlots(kRootFolder, 1);
    if (std::string problem = RoomProblem(kRootFolder, what, 1, run, 0); !problem.empty()) {
      return problem;
    }
    std::copy(change.Bytes.begin(), change.Bytes.end(),
              Touch(Slots(kRootFolder)[run.Start], kEntryBytes));
    return {};
  }

  void Remove(const Found& found) {
    for (const int cluster : Chain(First(found))) fat_[static_cast<size_t>(cluster)] = kFreeEntry;
    for (const size_t part : found.Parts) *Touch(part, 1) = kDeleted;
    *Touch(found.ShortAt, 1) = kDeleted;
  }

  // The bytes at `at` to be changed, their old ones kept for Undo first.
  uint8_t* Touch(size_t at, size_t count) {
    saved_.push_back({at, std::vector<uint8_t>(image_.begin() + static_cast<ptrdiff_t>(at),
                                               image_.begin() + static_cast<ptrdiff_t>(at + count))});
    return &image_[at];
  }

  // A file's bytes for one of its clusters, written at Commit: until every
  // change has held, the image holds only the folders' entries and
  // clusters, which Undo can put back from the little it kept.
  struct DataWrite {
    int Cluster = 0;
    const uint8_t* From = nullptr;
    size_t Count = 0;
  };
  struct Saved {
    size_t At = 0;
    std::vector<uint8_t> Bytes;
  };

  std::vector<uint8_t>& image_;
  FatShape shape_;
  std::vector<DataWrite> data_;
  std::vector<Saved> saved_;
  std::vector<uint16_t> fat_;       // FAT 1's entries as the changes leave them
  std::vector<uint16_t> original_;  // as they were, so that only changed ones are written
};

}  // namespace

namespace {

// The shape of the file system `image` holds, or why none can be written.
std::optional<FatShape> WritableShape(const std::vector<uint8_t>& image, std::string& problem) {
  std::optional<FatShape> shape =
      ReadImageParameterBlock(image, static_cast<int64_t>(image.size()));
  if (!shape) {
    problem = "the image holds no FAT12 file system that describes its disk";
  } else if (image.size() <
             static_cast<size_t>(shape->Format.SectorsOnDisk()) * shape->Format.BytesPerSector) {
    problem = "the image ends before its disk does";
    shape.reset();
  }
  return shape;
}

}  // namespace

bool MarkClustersBad(std::vector<uint8_t>& image, std::span<const int> clusters) {
  std::string problem;
  const std::optional<FatShape> shape = WritableShape(image, problem);
  if (!shape) return false;
  Writer writer(image, *shape);
  for (const int cluster : clusters) writer.MarkBad(cluster);
  writer.Commit();
  return true;
}

std::string WriteFat12(std::vector<uint8_t>& image, std::span<const FatChange> changes,
                       OnRefusal refused) {
  std::string problem;
  const std::optional<FatShape> shape = WritableShape(image, problem);
  if (!shape) return problem;
  // Written in place, rather than into a copy of the whole disk: a
  // refusal undoes the few folder bytes written before it, and the files'
  // bytes wait for Commit.
  Writer writer(image, *shape);
  for (const FatChange& change : changes) {
    if (std::string problem = writer.Apply(change); !problem.empty()) {
      if (refused == OnRefusal::Unchanged) writer.Undo();
      return problem;
    }
  }
  writer.Commit();
  return {};
}

}  // namespace sectorsmith
