#include "files/disk/fat12.h"
#include "files/disk/fat12_entries.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/disk/boot_sector.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

using namespace fat12_entries;

constexpr int32_t kNoOwner = -1;

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  const auto byte = [&](size_t i) -> uint16_t { return i < bytes.size() ? bytes[i] : 0; };
  return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return Le16(bytes, at) | uint32_t{Le16(bytes, at + 2)} << 16;
}

uint8_t At8(std::span<const uint8_t> bytes, size_t at) { return at < bytes.size() ? bytes[at] : 0; }

// One byte of a short name as text. Control bytes, DEL and "/", which no
// valid name holds, read "?", so that a damaged name can neither garble a
// tooltip nor make its path look deeper than it is.
void AppendNameByte(std::string& text, uint8_t byte) {
  if (byte >= 0x80) {
    AppendUtf8(text, CodePage850Char(byte));
  } else if (byte < 0x20 || byte == 0x7F || byte == '/') {
    text += '?';
  } else {
    text += static_cast<char>(byte);
  }
}

// Appends "KERNEL.SYS" for "KERNEL  SYS": the padding spaces go, and the
// dot only stands before an extension. A blank name, which no valid entry
// has, reads "?", so that its path still names something.
void AppendShortName(std::string& text, const uint8_t* entry) {
  const size_t before = text.size();
  const auto used = [](const uint8_t* field, size_t width) {
    while (width > 0 && field[width - 1] == ' ') --width;
    return width;
  };
  const size_t nameBytes = used(entry, kNameBytes);
  for (size_t i = 0; i < nameBytes; ++i) {
    AppendNameByte(text, i == 0 && entry[0] == kLeadingE5 ? kDeleted : entry[i]);
  }
  const size_t extensionBytes = used(entry + kNameBytes, kExtensionBytes);
  if (extensionBytes > 0) {
    text += '.';
    for (size_t i = 0; i < extensionBytes; ++i) AppendNameByte(text, entry[kNameBytes + i]);
  }
  if (text.size() == before) text += '?';
}

// Puts the short name that ends `text` from `name` on in the case
// `caseFlags` (kLowerName, kLowerExtension) ask: the capitals of the code
// page made small ("É" as "é"), every other character as it is.
void LowerShortName(std::string& text, size_t name, uint8_t caseFlags) {
  if (!(caseFlags & (kLowerName | kLowerExtension))) return;
  const size_t dot = std::min(text.find('.', name), text.size());
  std::string lowered = text.substr(0, name);
  for (size_t at = name; at < text.size();) {
    const DecodedUtf8 next = DecodeUtf8(std::string_view(text).substr(at));
    if (next.Length == 0) {  // not from AppendShortName, which writes UTF-8 alone
      lowered += text[at++];
      continue;
    }
    const bool lower = at < dot ? caseFlags & kLowerName : caseFlags & kLowerExtension;
    AppendUtf8(lowered, lower ? LowerLetter(next.CodePoint) : next.CodePoint);
    at += next.Length;
  }
  text = std::move(lowered);
}

// The parts of a long name met so far in one folder, which may run across
// the folder's clusters. Any entry out of the parts' order drops them.
class LongName {
 public:
  void Drop() { expected_ = kNone; }
  // Whether parts 1 up to the last are in, for the short entry next.
  bool Complete() const { return expected_ == 0; }

  void TakePart(const uint8_t* entry) {
    const int number = entry[0] & kPartNumber;
    if (entry[0] & kLastPart) {
      if (number == 0 || number > kMaxLongParts) return Drop();
      checksum_ = entry[kPartChecksumAt];
      length_ = static_cast<size_t>(number) * kCharsPerPart;
    } else if (number == 0 || number != expected_ || entry[kPartChecksumAt] != checksum_) {
      return Drop();
    }
    char16_t* chars = chars_.data() + static_cast<size_t>(number - 1) * kCharsPerPart;
    for (size_t i = 0; i < kCharsPerPart; ++i) {
      chars[i] = static_cast<char16_t>(entry[kPartCharsAt[i]] | entry[kPartCharsAt[i] + 1] << 8);
    }
    expected_ = number - 1;
  }

  // Appends the long name of the short entry `entry` in UTF-8 and drops
  // the parts; false, appending nothing, when the parts met are no whole
  // name of this entry, or hold what no name does (a control character, a
  // "/", half of a surrogate pair, nothing at all).
  bool AppendFor(const uint8_t* entry, std::string& text) {
    const bool whole = expected_ == 0 && checksum_ == ShortNameChecksum(entry);
    Drop();
    if (!whole) return false;
    // Ended by a 0 when shorter than its parts, padded with 0xFFFF after.
    size_t length = 0;
    while (length < length_ && chars_[length] != 0) ++length;
    if (length == 0) return false;
    const size_t before = text.size();
    for (size_t i = 0; i < length; ++i) {
      char32_t c = chars_[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars_[i + 1] >= 0xDC00 &&
          chars_[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (chars_[++i] - 0xDC00);
      } else if (c < 0x20 || c == '/' || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFF) {
        text.resize(before);
        return false;
      }
      AppendUtf8(text, c);
    }
    return true;
  }

 private:
  static constexpr int kNone = -1;
  int expected_ = kNone;  // the part number due next; 0 once part 1 is in
  uint8_t checksum_ = 0;
  size_t length_ = 0;  // characters the parts hold
  std::array<char16_t, kMaxLongParts * kCharsPerPart> chars_{};
};

bool IsDotEntry(const uint8_t* entry) {
  static constexpr uint8_t kDot[] = ".          ", kDotDot[] = "..         ";
  return std::memcmp(entry, kDot, kNameBytes + kExtensionBytes) == 0 ||
         std::memcmp(entry, kDotDot, kNameBytes + kExtensionBytes) == 0;
}

std::string Clusters(int count) { return CountText(count, "cluster"); }

// One folder as its clusters are read, one after another: what its items'
// paths go from, and what the reading carries from one cluster to the
// next.
struct FolderReading {
  std::string Path;            // the folder's own, from the root; empty for the root folder
  std::string LongPath;        // its path by long names, when that differs; else empty
  int Depth = 1;               // of the items in it
  std::vector<int32_t> Found;  // the sub-folders met, by index into Items, in order
  LongName Parts;              // the parts of a long name met before the next entry
  bool Ended = false;          // its end-of-folder entry was met
};

class BytesSource : public ImageBytes {
 public:
  explicit BytesSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Read(int64_t offset, std::span<uint8_t> into) override {
    const auto from = static_cast<size_t>(offset);
    const size_t there = from < bytes_.size() ? std::min(into.size(), bytes_.size() - from) : 0;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes_.size())), there,
                into.begin());
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(there), into.end(), 0);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// The reading of one image whose parameter block describes this disk.
class Reader {
 public:
  Reader(ImageBytes& source, const FatShape& shape, DiskFileSystem& out)
      : source_(source), shape_(shape), out_(out) {}

  // False when the image could not be read.
  bool Read() {
    system_.resize(static_cast<size_t>(shape_.OffsetOf(shape_.FirstDataRow())));
    cluster_.resize(static_cast<size_t>(shape_.ClusterBytes()));
    if (!source_.Read(0, system_)) return false;
    DecodeFat(1, fat_);
    CompareFatCopies();
    owner_.assign(fat_.size(), kNoOwner);
    sharedBy_.assign(fat_.size(), kNoOwner);
    position_.resize(fat_.size());
    // No chain can claim more: each cluster goes to one at most.
    out_.Chains.reserve(static_cast<size_t>(shape_.ClusterCount));
    // Room for a full root folder's items at once; a folder or two more
    // may take the vector's one or two moves.
    out_.Items.reserve(static_cast<size_t>(std::min(shape_.RootEntries, shape_.ClusterCount)));
    if (!ReadFolders()) return false;
    MarkRows();
    return true;
  }

  void Note(Damage kind, std::string text) {
    if (out_.Notes.size() < static_cast<size_t>(kMaxDamageNotes)) {
      out_.Notes.push_back({kind, std::move(text)});
    } else {
      ++out_.NotesLeftOut;
    }
  }

 private:
  int LastCluster() const { return shape_.ClusterCount + 1; }

  // A row of the system area, which is read whole first.
  const uint8_t* SystemRow(int row) const { return system_.data() + shape_.OffsetOf(row); }

  // The entries of FAT `copy` for clusters 0 to LastCluster(), twelve
  // bits each: two entries to three bytes, the even one in the low bits.
  void DecodeFat(int copy, std::vector<uint16_t>& entries) const {
    const uint8_t* fat = SystemRow(shape_.Fat(copy).First);
    const size_t count = static_cast<size_t>(LastCluster()) + 1;
    // Decoded in pairs, one entry past the last when their count is odd;
    // the FAT holds its bytes (ReadParameterBlock saw to it for the last
    // entry, and the byte after it lies inside the system area).
    entries.resize(count + 1);
    for (size_t pair = 0; pair < count; pair += 2) {
      const uint8_t* bytes = fat + pair / 2 * 3;
      entries[pair] = static_cast<uint16_t>(bytes[0] | (bytes[1] & 0x0F) << 8);
      entries[pair + 1] = static_cast<uint16_t>(bytes[1] >> 4 | bytes[2] << 4);
    }
    entries.resize(count);
  }

  // The copies are held against FAT 1 where it holds entries, as file
  // system checkers do: the bytes past the last entry are nobody's.
  void CompareFatCopies() {
    const size_t bytes = (static_cast<size_t>(LastCluster() + 1) * 3 + 1) / 2;
    std::vector<uint16_t> copyEntries;
    for (int copy = 2; copy <= shape_.FatCount; ++copy) {
      if (std::memcmp(SystemRow(shape_.Fat(1).First), SystemRow(shape_.Fat(copy).First), bytes) ==
          0) {
        continue;
      }
      out_.DifferingFats.push_back(copy);
      DecodeFat(copy, copyEntries);
      int differing = 0;
      size_t first = 0;
      for (size_t entry = copyEntries.size(); entry-- > 0;) {
        if (copyEntries[entry] == fat_[entry]) continue;
        ++differing;
        first = entry;
      }
      // Entries 0 and 1 hold the media byte and an end mark, no cluster's.
      const std::string where = first >= static_cast<size_t>(kFirstCluster)
                                    ? "that of cluster " + std::to_string(first)
                                    : "entry " + std::to_string(first) + ", before the clusters'";
      Note(Damage::FatCopiesDiffer,
           "The FATs differ: FAT " + std::to_string(copy) + " differs from FAT 1 in " +
               (differing == 1 ? "1 entry, " : std::to_string(differing) + " entries, the first ") +
               where + "; the clusters are read from FAT 1.");
    }
  }

  // Marks the clusters that item `index` shares with the items holding
  // them, from `cluster` on: its chain, run into another's, goes on where
  // the FAT leads, through clusters claimed already. A cluster marked
  // before is where an earlier walk went the same way on, so each cluster
  // is walked once at most, whatever the FAT holds.
  void MarkShared(int32_t index, int cluster) {
    for (;;) {
      const auto at = static_cast<size_t>(cluster);
      const int32_t holder = owner_[at];
      if (sharedBy_[at] != kNoOwner || holder == kNoOwner || holder == index) return;
      sharedBy_[at] = index;
      const uint16_t next = fat_[at];
      if (next < kFirstCluster || next > LastCluster()) return;
      cluster = next;
    }
  }

  // Follows the chain of item `index` from its first cluster, claiming each
  // cluster for it. Every cluster is claimed once at most (the claims are
  // the visited set), so the chain ends within ClusterCount steps whatever
  // the FAT holds.
  void FollowChain(int32_t index) {
    DiskItem& item = out_.Items[static_cast<size_t>(index)];
    item.ChainStart = static_cast<int>(out_.Chains.size());
    const std::string& path = item.Path;
    if (item.FirstCluster == 0) {
      if (item.IsFolder || item.Size > 0) {
        Note(Damage::NoFirstCluster,
             path + ": its entry names no first cluster" +
                 (item.IsFolder ? "." : ", though it holds " + CountText(item.Size, "byte") + "."));
      }
      return;
    }
    // The notes' words are put together only when a note is made: a full
    // disk's chains take thousands of steps, and nearly all of them are sound.
    const auto range = [&] {
      return "the disk has clusters 2 to " + std::to_string(LastCluster());
    };
    const auto after = [&] { return " after " + Clusters(item.ChainLength); };
    const auto at = [&](int cluster) {
      return "cluster " + std::to_string(item.ChainLength) + " of its chain (" +
             std::to_string(cluster) + ")";
    };
    int cluster = item.FirstCluster;
    if (cluster < kFirstCluster || cluster > LastCluster()) {
      Note(Damage::OutOfRange, path + ": its entry names cluster " + std::to_string(cluster) +
                                   " as its first, but " + range() + ".");
      return;
    }
    for (;;) {
      const int32_t holder = owner_[static_cast<size_t>(cluster)];
      if (holder == index) {
        Note(Damage::Loop, path + ": its chain runs back to cluster " + std::to_string(cluster) +
                               after() + "; it ends there.");
        return;
      }
      if (holder != kNoOwner) {
        const std::string& other = out_.Items[static_cast<size_t>(holder)].Path;
        Note(Damage::CrossLinked,
             other + " and " + path + " share clusters: " +
                 (item.ChainLength == 0
                      ? "the entry of " + path + " names cluster " + std::to_string(cluster) +
                            " as its first, which " + other + " holds."
                      : "the chain of " + path + " runs into cluster " + std::to_string(cluster) +
                            ", which " + other + " holds," + after() + "; its own ends there."));
        MarkShared(index, cluster);
        return;
      }
      owner_[static_cast<size_t>(cluster)] = index;
      out_.Chains.push_back(static_cast<uint16_t>(cluster));
      position_[static_cast<size_t>(cluster)] = ++item.ChainLength;
      const uint16_t next = fat_[static_cast<size_t>(cluster)];
      if (next >= kEndOfChain) break;
      if (next == kFreeEntry) {
        Note(Damage::FreeInChain,
             path + ": " + at(cluster) + " is marked free; the chain ends there.");
        return;
      }
      if (next == kBadEntry) {
        Note(Damage::BadInChain,
             path + ": " + at(cluster) + " is marked bad; the chain ends there.");
        return;
      }
      if (next >= kReservedValues || next < kFirstCluster || next > LastCluster()) {
        Note(Damage::OutOfRange, path + ": " + at(cluster) + " leads to cluster " +
                                     std::to_string(next) + ", but " + range() +
                                     "; the chain ends there.");
        return;
      }
      cluster = next;
    }
    if (!item.IsFolder) {
      const int64_t needed =
          (int64_t{item.Size} + shape_.ClusterBytes() - 1) / shape_.ClusterBytes();
      if (needed != item.ChainLength) {
        Note(Damage::SizeMismatch, path + ": its " + CountText(item.Size, "byte") +
                                       (item.Size == 1 ? " needs " : " need ") +
                                       Clusters(static_cast<int>(needed)) + ", but its chain has " +
                                       std::to_string(item.ChainLength) + ".");
      }
    }
  }

  // Reads `count` entries of `folder` from `entries`, one of its clusters
  // (or the root folder whole), up to the first end-of-folder entry.
  void ReadEntries(const uint8_t* entries, size_t count, FolderReading& folder) {
    const std::string& parent = folder.Path;
    const std::string& longParent = folder.LongPath;
    LongName& longName = folder.Parts;
    for (size_t i = 0; i < count && !folder.Ended; ++i) {
      const uint8_t* entry = entries + i * kEntryBytes;
      if (entry[0] == kEndOfFolder) {
        folder.Ended = true;
        break;
      }
      const uint8_t attributes = entry[kAttributesAt];
      if (entry[0] == kDeleted) {
        longName.Drop();
        continue;
      }
      if ((attributes & kAttributeBits) == kLongNamePart) {
        longName.TakePart(entry);
        continue;
      }
      if ((attributes & kVolumeLabel) || IsDotEntry(entry)) {
        longName.Drop();
        continue;
      }
      const auto index = static_cast<int32_t>(out_.Items.size());
      DiskItem& item = out_.Items.emplace_back();
      item.Path.reserve(parent.size() + 1 + kNameBytes + 1 + kExtensionBytes);
      item.Path.append(parent).append(1, '/');
      const size_t nameAt = item.Path.size();
      AppendShortName(item.Path, entry);
      // The long path only where a long name is on it: most floppies
      // have none, and their reading makes no second string. A short name
      // kept lower case needs only its flags (see ShownPath).
      const uint8_t caseFlags = entry[kCaseFlagsAt] & (kLowerName | kLowerExtension);
      std::string& longPath = item.LongPath;
      if (!longParent.empty()) {
        longPath.append(longParent).append(1, '/');
        if (!longName.AppendFor(entry, longPath)) {
          const size_t shortAt = longPath.size();
          AppendShortName(longPath, entry);
          LowerShortName(longPath, shortAt, caseFlags);
        }
      } else if (longName.Complete()) {
        longPath.append(parent).append(1, '/');
        if (!longName.AppendFor(entry, longPath) ||
            std::string_view(longPath).substr(nameAt) ==
                std::string_view(item.Path).substr(nameAt)) {
          longPath = std::string();
          item.LowerCase = caseFlags;
        }
      } else {
        longName.Drop();
        item.LowerCase = caseFlags;
      }
      item.IsFolder = (attributes & kSubFolder) != 0;
      item.Size = item.IsFolder ? 0 : Le32({entry, kEntryBytes}, kSizeAt);
      item.FirstCluster = Le16({entry, kEntryBytes}, kFirstClusterAt);
      item.Depth = folder.Depth;
      FollowChain(index);
      if (out_.Items.back().IsFolder && out_.Items.back().ChainLength > 0) {
        folder.Found.push_back(index);
      }
    }
  }

  // The root folder, then each sub-folder met, depth first, with an
  // explicit stack: a hostile image may nest as deep as it has clusters.
  // False when a folder's cluster could not be read.
  bool ReadFolders() {
    std::vector<int32_t> stack;
    FolderReading reading;  // the root folder's paths are empty
    reading.Depth = 1;
    ReadEntries(SystemRow(shape_.RootFolder().First), static_cast<size_t>(shape_.RootEntries),
                reading);
    stack.assign(reading.Found.rbegin(), reading.Found.rend());
    const size_t perCluster = cluster_.size() / kEntryBytes;
    while (!stack.empty()) {
      const int32_t index = stack.back();
      stack.pop_back();
      // Copied: reading the folder adds items, which may move this one.
      const DiskItem& folder = out_.Items[static_cast<size_t>(index)];
      const int depth = folder.Depth, start = folder.ChainStart, length = folder.ChainLength;
      reading.Path = folder.Path;
      // Its items' long paths go from its own, whenever that differs.
      reading.LongPath =
          folder.LongPath.empty() && folder.LowerCase != 0 ? ShownPath(folder) : folder.LongPath;
      if (reading.LongPath == reading.Path) reading.LongPath.clear();
      if (depth > kMaxFolderDepth) {
        Note(Damage::DepthBound, reading.Path + ": folders deeper than " +
                                     std::to_string(kMaxFolderDepth) + " levels are not read.");
        continue;
      }
      reading.Depth = depth + 1;
      reading.Found.clear();
      reading.Ended = false;
      reading.Parts.Drop();
      // By index: the chains grow as the folder's entries are followed.
      for (int k = 0; k < length && !reading.Ended; ++k) {
        const int cluster = out_.Chains[static_cast<size_t>(start + k)];
        if (!source_.Read(shape_.OffsetOf(shape_.Cluster(cluster).First), cluster_)) return false;
        ReadEntries(cluster_.data(), perCluster, reading);
      }
      stack.insert(stack.end(), reading.Found.rbegin(), reading.Found.rend());
    }
    return true;
  }

  // Every row in order, each written once: the system area, the clusters,
  // then the rows past the last whole cluster.
  void MarkRows() {
    std::vector<RowUse>& rows = out_.Rows;
    const int rowCount = shape_.Format.SectorsOnDisk();
    rows.reserve(static_cast<size_t>(rowCount));
    // One row at a time into the room reserved: a cluster is one row or
    // two, and a call of insert for each costs more than the rows.
    const auto mark = [&](int count, const RowUse& use) {
      for (int row = 0; row < count; ++row) rows.push_back(use);
    };
    mark(1, {DiskUse::BootSector});
    mark(shape_.ReservedSectors - 1, {DiskUse::Reserved});
    for (int copy = 1; copy <= shape_.FatCount; ++copy) {
      mark(shape_.SectorsPerFat, {DiskUse::Fat, copy});
    }
    mark(shape_.RootSectors(), {DiskUse::RootFolder});
    for (int cluster = kFirstCluster; cluster <= LastCluster(); ++cluster) {
      const int32_t owner = owner_[static_cast<size_t>(cluster)];
      if (owner != kNoOwner) {
        const bool folder = out_.Items[static_cast<size_t>(owner)].IsFolder;
        mark(shape_.SectorsPerCluster,
             {folder ? DiskUse::Folder : DiskUse::File, 0, owner, cluster,
              position_[static_cast<size_t>(cluster)], sharedBy_[static_cast<size_t>(cluster)]});
        continue;
      }
      const uint16_t entry = fat_[static_cast<size_t>(cluster)];
      const DiskUse use = entry == kFreeEntry  ? DiskUse::Free
                          : entry == kBadEntry ? DiskUse::Bad
                                               : DiskUse::Lost;
      if (use == DiskUse::Free) ++out_.FreeClusters;
      mark(shape_.SectorsPerCluster, {use, 0, -1, cluster});
    }
    mark(rowCount - static_cast<int>(rows.size()), {DiskUse::None});
  }

  ImageBytes& source_;
  const FatShape& shape_;
  DiskFileSystem& out_;
  std::vector<uint16_t> fat_;     // FAT 1, index cluster
  std::vector<int32_t> owner_;    // the item holding each cluster; the visited set
  std::vector<int32_t> sharedBy_;  // the item that runs on through each held cluster
  std::vector<int> position_;     // which of its item's clusters each claimed one is, from 1
  std::vector<uint8_t> system_;   // rows 1 to FirstDataRow() - 1
  std::vector<uint8_t> cluster_;  // the folder cluster being read
};

}  // namespace

int FatShape::RootSectors() const {
  return static_cast<int>((int64_t{RootEntries} * kEntryBytes + Format.BytesPerSector - 1) /
                          Format.BytesPerSector);
}

RowRange FatShape::Fat(int copy) const {
  const int first = ReservedSectors + (copy - 1) * SectorsPerFat + 1;
  return {first, first + SectorsPerFat - 1};
}

RowRange FatShape::RootFolder() const {
  const int first = Fat(FatCount).Last + 1;
  return {first, first + RootSectors() - 1};
}

RowRange FatShape::Cluster(int cluster) const {
  const int first = FirstDataRow() + (cluster - kFirstCluster) * SectorsPerCluster;
  return {first, first + SectorsPerCluster - 1};
}

std::optional<FatShape> ReadParameterBlock(std::span<const uint8_t> sector1,
                                           const DiskFormat& format) {
  const int sectorsPerCluster = At8(sector1, kSectorsPerClusterAt);
  const uint16_t total16 = Le16(sector1, kTotalSectors16At);
  const int64_t total = total16 != 0 ? total16 : int64_t{Le32(sector1, kTotalSectors32At)};
  const int64_t sectorsOnDisk = format.SectorsOnDisk();
  if (Le16(sector1, kBytesPerSectorAt) != format.BytesPerSector || total != sectorsOnDisk ||
      Le16(sector1, kSectorsPerTrackAt) != format.SectorsPerTrack ||
      Le16(sector1, kHeadsAt) != format.Heads || sectorsPerCluster == 0 ||
      (sectorsPerCluster & (sectorsPerCluster - 1)) != 0) {
    return std::nullopt;
  }
  FatShape shape;
  shape.Format = format;
  shape.SectorsPerCluster = sectorsPerCluster;
  shape.ReservedSectors = Le16(sector1, kReservedSectorsAt);
  shape.FatCount = At8(sector1, kFatCountAt);
  shape.SectorsPerFat = Le16(sector1, kSectorsPerFatAt);
  shape.RootEntries = Le16(sector1, kRootEntriesAt);
  if (shape.ReservedSectors < 1 || shape.FatCount < 1 || shape.SectorsPerFat < 1 ||
      shape.RootEntries < 1) {
    return std::nullopt;
  }
  // In 64 bits: 255 FATs of 65535 sectors overflow nothing there.
  const int64_t dataStart = int64_t{shape.ReservedSectors} +
                            int64_t{shape.FatCount} * shape.SectorsPerFat + shape.RootSectors();
  if (dataStart + sectorsPerCluster > sectorsOnDisk) return std::nullopt;
  shape.ClusterCount = static_cast<int>((sectorsOnDisk - dataStart) / sectorsPerCluster);
  if (shape.ClusterCount > kMaxFat12Clusters) return std::nullopt;
  // FAT 1 must have an entry, twelve bits, for each cluster from 0 on.
  const int64_t fatBytes = ((int64_t{shape.ClusterCount} + kFirstCluster) * 3 + 1) / 2;
  if (fatBytes > int64_t{shape.SectorsPerFat} * format.BytesPerSector) return std::nullopt;
  return shape;
}

std::optional<int> DiskRowUnder(const DiskFileSystem& fileSystem, int row) {
  if (row < 1) return std::nullopt;
  const int64_t diskRow = OffsetOfRow(row) / fileSystem.Shape.Format.BytesPerSector + 1;
  if (diskRow > static_cast<int64_t>(fileSystem.Rows.size())) return std::nullopt;
  return static_cast<int>(diskRow);
}

const RowUse& UseUnder(const DiskFileSystem& fileSystem, int row) {
  static const RowUse kNothing;
  const std::optional<int> diskRow = DiskRowUnder(fileSystem, row);
  return diskRow ? fileSystem.At(*diskRow) : kNothing;
}

bool UsedByFileSystem(DiskUse use) { return use != DiskUse::None && use != DiskUse::Free; }

bool DamagedByOverwrite(DiskUse use) {
  switch (use) {
    case DiskUse::Fat:
    case DiskUse::RootFolder:
    case DiskUse::File:
    case DiskUse::Folder:
    case DiskUse::Lost:
      return true;
    default:
      return false;
  }
}

std::string ShortNameText(const uint8_t* entry) {
  std::string text;
  if ((entry[kAttributesAt] & kAttributeBits) != kLongNamePart &&
      (entry[kAttributesAt] & kVolumeLabel) != 0) {
    size_t width = kNameBytes + kExtensionBytes;
    while (width > 0 && entry[width - 1] == ' ') --width;
    for (size_t i = 0; i < width; ++i) AppendNameByte(text, entry[i]);
    return text;
  }
  AppendShortName(text, entry);
  return text;
}

uint8_t ShortNameChecksum(const uint8_t* entry) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kNameBytes + kExtensionBytes; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  }
  return sum;
}

std::optional<FatShape> ReadImageParameterBlock(std::span<const uint8_t> sector1,
                                                int64_t imageBytes, const DiskFormat& otherwise) {
  return ReadParameterBlock(sector1, FormatOfImage(imageBytes, sector1).value_or(otherwise));
}

std::optional<DiskFileSystem> ReadFat12(std::span<const uint8_t> image,
                                        const DiskFormat& otherwise) {
  const int64_t size = static_cast<int64_t>(image.size());
  const DiskFormat format = FormatOfImage(size, image).value_or(otherwise);
  BytesSource source(image.first(std::min(image.size(), static_cast<size_t>(format.Bytes()))));
  return ReadFat12(source, size, format);
}

std::optional<DiskFileSystem> ReadFat12(ImageBytes& source, int64_t imageSize,
                                        const DiskFormat& otherwise) {
  std::array<uint8_t, kBytesPerSector> sector1;
  if (!source.Read(0, sector1)) return std::nullopt;
  const std::optional<FatShape> shape = ReadImageParameterBlock(sector1, imageSize, otherwise);
  if (!shape) return std::nullopt;
  const DiskFormat& format = shape->Format;
  DiskFileSystem fileSystem;
  fileSystem.Shape = *shape;
  fileSystem.BootSector = sector1;
  Reader reader(source, fileSystem.Shape, fileSystem);
  if (imageSize < format.Bytes()) {
    reader.Note(Damage::ShortImage, "The image ends after " + CountText(imageSize, "byte") +
                                        ", before the disk's " + CountText(format.Bytes(), "byte") +
                                        "; the rest reads as zeros.");
  }
  if (!reader.Read()) return std::nullopt;
  return fileSystem;
}

namespace {

constexpr std::string_view kOfFileSystem = " of the disk's file system";

std::string ItemName(const DiskItem& item) {
  return item.IsFolder ? "Folder " + NamedPath(item) : NamedPath(item);
}

// What a text of rows adds for their damage: the item they are shared
// with, or the FAT copy that differs.
std::string SharedText(const DiskFileSystem& fileSystem, int sharedWith) {
  if (sharedWith < 0) return {};
  return ", shared with " + NamedPath(fileSystem.Items.at(static_cast<size_t>(sharedWith))) +
         " (the two share clusters)";
}

std::string FatText(const DiskFileSystem& fileSystem, int copy) {
  const std::vector<int>& differing = fileSystem.DifferingFats;
  const bool differs = std::find(differing.begin(), differing.end(), copy) != differing.end();
  return "FAT " + std::to_string(copy) + std::string(kOfFileSystem) +
         (differs ? ", which differs from FAT 1 (the FATs differ)" : "");
}

}  // namespace

std::string ShownPath(const DiskItem& item) {
  if (!item.LongPath.empty() || item.LowerCase == 0) {
    return item.LongPath.empty() ? item.Path : item.LongPath;
  }
  std::string path = item.Path;
  LowerShortName(path, path.rfind('/') + 1, item.LowerCase);
  return path;
}

std::string NamedPath(const DiskItem& item) {
  std::string shown = ShownPath(item);
  if (shown == item.Path) return shown;
  return shown + " (" + item.Path + ")";
}

std::string RowUseText(const DiskFileSystem& fileSystem, int row) {
  const RowUse& use = fileSystem.At(row);
  switch (use.Use) {
    case DiskUse::BootSector:
      return "Boot sector" + std::string(kOfFileSystem);
    case DiskUse::Reserved:
      return "Reserved sector" + std::string(kOfFileSystem);
    case DiskUse::Fat:
      return FatText(fileSystem, use.Copy);
    case DiskUse::RootFolder:
      return "Root folder" + std::string(kOfFileSystem);
    case DiskUse::File:
    case DiskUse::Folder: {
      const DiskItem& item = fileSystem.Items.at(static_cast<size_t>(use.Item));
      return ItemName(item) + ", cluster " + std::to_string(use.Index) + " of " +
             std::to_string(item.ChainLength) + SharedText(fileSystem, use.SharedWith);
    }
    case DiskUse::Bad:
      return "Cluster " + std::to_string(use.Cluster) + std::string(kOfFileSystem) + ", marked bad";
    case DiskUse::Lost:
      return "Cluster " + std::to_string(use.Cluster) + std::string(kOfFileSystem) +
             ", in use by no file found";
    case DiskUse::None:
    case DiskUse::Free:
      break;
  }
  return {};
}

std::string FileSystemFreeText(const DiskFileSystem& fileSystem, std::string_view groupSeparator) {
  if (fileSystem.FreeClusters == 0) return "No cluster" + std::string(kOfFileSystem) + " is free.";
  return "Free in the disk's file system: " +
         ByteCountText(fileSystem.FreeBytes(), groupSeparator) + " in " +
         Clusters(fileSystem.FreeClusters) + ".";
}

std::vector<DiskRegion> Regions(const DiskFileSystem& fileSystem) {
  std::vector<DiskRegion> regions;
  for (int row = 1; row <= static_cast<int>(fileSystem.Rows.size()); ++row) {
    const RowUse& use = fileSystem.At(row);
    if (use.Use == DiskUse::None) continue;
    const bool ofItem = use.Use == DiskUse::File || use.Use == DiskUse::Folder;
    const int number = ofItem ? use.Index : use.Cluster;
    if (!regions.empty()) {
      DiskRegion& last = regions.back();
      // One region goes on while the rows hold the same thing in order: a
      // fragmented file's chain may come back to an earlier row.
      if (last.Rows.Last == row - 1 && last.Use == use.Use && last.Copy == use.Copy &&
          last.Item == use.Item && last.SharedWith == use.SharedWith &&
          (number == last.Last || number == last.Last + 1)) {
        last.Rows.Last = row;
        last.Last = number;
        continue;
      }
    }
    regions.push_back({{row, row}, use.Use, use.Copy, use.Item, number, number, use.SharedWith});
  }
  return regions;
}

std::vector<std::string> DamageLines(const DiskFileSystem& fileSystem) {
  std::vector<std::string> lines;
  for (const DamageNote& note : fileSystem.Notes) lines.push_back(note.Text);
  if (fileSystem.NotesLeftOut > 0) {
    lines.push_back("... and " + CountText(fileSystem.NotesLeftOut, "more damage note") + ".");
  }
  return lines;
}

std::string_view DamageName(Damage kind) {
  switch (kind) {
    case Damage::Loop: return "loop";
    case Damage::OutOfRange: return "out_of_range";
    case Damage::CrossLinked: return "cross_linked";
    case Damage::FreeInChain: return "free_in_chain";
    case Damage::BadInChain: return "bad_in_chain";
    case Damage::NoFirstCluster: return "no_first_cluster";
    case Damage::SizeMismatch: return "size_mismatch";
    case Damage::DepthBound: return "depth_bound";
    case Damage::FatCopiesDiffer: return "fats_differ";
    case Damage::ShortImage: return "short_image";
  }
  return "";
}

std::string RegionText(const DiskFileSystem& fileSystem, const DiskRegion& region) {
  const auto numbers = [&](std::string_view one, std::string_view many) {
    if (region.First == region.Last) return std::string(one) + " " + std::to_string(region.First);
    return std::string(many) + " " + std::to_string(region.First) + " to " +
           std::to_string(region.Last);
  };
  switch (region.Use) {
    case DiskUse::File:
    case DiskUse::Folder: {
      const DiskItem& item = fileSystem.Items.at(static_cast<size_t>(region.Item));
      return ItemName(item) + ", " + numbers("cluster", "clusters") + " of " +
             std::to_string(item.ChainLength) + SharedText(fileSystem, region.SharedWith);
    }
    case DiskUse::Free:
      return numbers("Free cluster", "Free clusters") + std::string(kOfFileSystem);
    case DiskUse::Bad:
      return numbers("Cluster", "Clusters") + std::string(kOfFileSystem) + ", marked bad";
    case DiskUse::Lost:
      return numbers("Cluster", "Clusters") + std::string(kOfFileSystem) +
             ", in use by no file found";
    case DiskUse::Reserved:
      return (region.Rows.Count() == 1 ? "Reserved sector" : "Reserved sectors") +
             std::string(kOfFileSystem);
    default:
      return RowUseText(fileSystem, region.Rows.First);
  }
}

}  // namespace sectorsmith
