/*
 * Reads a FAT12 file system out of a disk image and works out what it uses each sector row of the
 * disk for. ReadImageFileSystem loads the image from a path and ReadFat12 takes it from memory;
 * both hand ReadDisk exactly kDiskBytes, and ReadDisk checks the parameter block before it runs
 * one Reader. The Reader's order is fixed: chains need the decoded FAT, and the row map needs the
 * items and cluster claims that following the chains leaves behind. Damage met on the way becomes
 * a note and the reading goes on; only an unusable parameter block yields no file system. The text
 * and region functions at the end work from the finished DiskFileSystem alone.
 */
#include "files/fat12.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "layout/text.h"

namespace sectorsmith {
namespace {

// Where the parameter block's fields lie in sector 1, and what a folder
// entry holds where: the on-disk format's own offsets.
constexpr size_t kBytesPerSectorAt = 11;
constexpr size_t kSectorsPerClusterAt = 13;
constexpr size_t kReservedSectorsAt = 14;
constexpr size_t kFatCountAt = 16;
constexpr size_t kRootEntriesAt = 17;
constexpr size_t kTotalSectors16At = 19;
constexpr size_t kSectorsPerFatAt = 22;
constexpr size_t kSectorsPerTrackAt = 24;
constexpr size_t kHeadsAt = 26;
constexpr size_t kTotalSectors32At = 32;

constexpr size_t kEntryBytes = 32;
constexpr size_t kNameBytes = 8;
constexpr size_t kExtensionBytes = 3;
constexpr size_t kAttributesAt = 11;
constexpr size_t kFirstClusterAt = 26;
constexpr size_t kSizeAt = 28;

constexpr uint8_t kEndOfFolder = 0x00;
constexpr uint8_t kDeleted = 0xE5;
// A name whose first byte is 0xE5 is stored with 0x05 there, since 0xE5
// means deleted.
constexpr uint8_t kLeadingE5 = 0x05;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kSubFolder = 0x10;

constexpr int kFirstCluster = 2;
// FAT12 entry values: 0 free, 0xFF7 bad, 0xFF8 and up the end of a chain;
// 0xFF0 to 0xFF6 are reserved and name no cluster.
constexpr uint16_t kFreeEntry = 0x000;
constexpr uint16_t kReservedValues = 0xFF0;
constexpr uint16_t kBadEntry = 0xFF7;
constexpr uint16_t kEndOfChain = 0xFF8;

constexpr int32_t kNoOwner = -1;

// Low byte first: 0x00 0x02 reads 0x0200, which is 512. Bytes past the end read as zero, so a
// sector cut short can be asked for any field.
uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  const auto byte = [&](size_t i) -> uint16_t { return i < bytes.size() ? bytes[i] : 0; };
  return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  // Widened before the shift: a high half of 0x8000 or more would otherwise be shifted into the
  // sign bit of an int.
  return Le16(bytes, at) | uint32_t{Le16(bytes, at + 2)} << 16;
}

uint8_t At8(std::span<const uint8_t> bytes, size_t at) { return at < bytes.size() ? bytes[at] : 0; }

// Code page 437's upper half, the characters of a PC's own 8.3 names.
constexpr char16_t kCodePage437[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

// Encodes one UTF-16 unit. Three bytes are enough because the code page table holds no surrogates.
// For example U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void AppendUtf8(std::string& text, char16_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One byte of a short name as text. Control bytes, DEL and "/", which no
// valid name holds, read "?", so that a damaged name can neither garble a
// tooltip nor make its path look deeper than it is.
void AppendNameByte(std::string& text, uint8_t byte) {
  if (byte >= 0x80) {
    AppendUtf8(text, kCodePage437[byte - 0x80]);
  } else if (byte < 0x20 || byte == 0x7F || byte == '/') {
    text += '?';
  } else {
    text += static_cast<char>(byte);
  }
}

// "KERNEL.SYS" from "KERNEL  SYS": the padding spaces go, and the dot only
// stands before an extension.
std::string ShortName(const uint8_t* entry) {
  // Only trailing spaces are cut, so a space inside a name stays. A field of nothing but spaces
  // has width 0.
  const auto used = [](const uint8_t* field, size_t width) {
    while (width > 0 && field[width - 1] == ' ') --width;
    return width;
  };
  std::string name;
  const size_t nameBytes = used(entry, kNameBytes);
  for (size_t i = 0; i < nameBytes; ++i) {
    AppendNameByte(name, i == 0 && entry[0] == kLeadingE5 ? kDeleted : entry[i]);
  }
  const size_t extensionBytes = used(entry + kNameBytes, kExtensionBytes);
  if (extensionBytes > 0) {
    name += '.';
    for (size_t i = 0; i < extensionBytes; ++i) AppendNameByte(name, entry[kNameBytes + i]);
  }
  return name;
}

// Compares all eleven name bytes, without the literals' terminating zero. These entries point back
// to the folder itself and to its parent, so following them would report clusters already claimed
// as damage.
bool IsDotEntry(const uint8_t* entry) {
  static constexpr uint8_t kDot[] = ".          ", kDotDot[] = "..         ";
  return std::memcmp(entry, kDot, kNameBytes + kExtensionBytes) == 0 ||
         std::memcmp(entry, kDotDot, kNameBytes + kExtensionBytes) == 0;
}

std::string Clusters(int count) { return CountText(count, "cluster"); }

// The reading of one image, whole disk in `disk` (zeros past the image's
// end already put in by the caller).
class Reader {
 public:
  // Keeps references to `shape` and `out`, so both must outlive the Reader.
  Reader(std::span<const uint8_t> disk, const FatShape& shape, DiskFileSystem& out)
      : disk_(disk), shape_(shape), out_(out) {}

  void Read() {
    DecodeFat();
    CompareFatCopies();
    owner_.assign(fat_.size(), kNoOwner);
    ReadFolders();
    MarkRows();
  }

  // Keeps the first kMaxDamageNotes notes and merely counts the rest, so a badly damaged disk
  // cannot grow the list without bound.
  void Note(Damage kind, std::string text) {
    if (out_.Notes.size() < static_cast<size_t>(kMaxDamageNotes)) {
      out_.Notes.push_back({kind, std::move(text)});
    } else {
      ++out_.NotesLeftOut;
    }
  }

 private:
  // Clusters are numbered from 2, so 10 clusters are numbers 2 to 11.
  int LastCluster() const { return shape_.ClusterCount + 1; }

  // The row is not checked here. Callers pass rows that come from a shape ReadParameterBlock
  // accepted and from cluster numbers already tested against LastCluster().
  const uint8_t* RowBytes(int row) const { return disk_.data() + OffsetOfRow(row); }

  // FAT 1's entries for clusters 0 to LastCluster(), twelve bits each, two
  // to three bytes.
  void DecodeFat() {
    const uint8_t* fat = RowBytes(shape_.Fat(1).First);
    // ReadParameterBlock has made sure that FAT 1 is long enough for all these entries, so the
    // reads below, `at + 1` included, stay inside it.
    fat_.resize(static_cast<size_t>(LastCluster()) + 1);
    for (size_t cluster = 0; cluster < fat_.size(); ++cluster) {
      // Entry n starts at byte 1.5 n, rounded down. An even entry is the low twelve bits of its
      // byte pair, an odd one the high twelve. With bytes 3 to 5 holding 03 40 00, cluster 2 reads
      // 0x4003 & 0xFFF = 3 and cluster 3 reads 0x0040 >> 4 = 4.
      const size_t at = cluster + cluster / 2;
      const uint16_t pair = static_cast<uint16_t>(fat[at] | fat[at + 1] << 8);
      fat_[cluster] = cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
    }
  }

  void CompareFatCopies() {
    // Whole FATs are compared, so a difference in the part behind the last cluster's entry counts
    // as well.
    const size_t bytes = static_cast<size_t>(shape_.SectorsPerFat) * kBytesPerSector;
    for (int copy = 2; copy <= shape_.FatCount; ++copy) {
      if (std::memcmp(RowBytes(shape_.Fat(1).First), RowBytes(shape_.Fat(copy).First), bytes)) {
        Note(Damage::FatCopiesDiffer, "FAT " + std::to_string(copy) +
                                          " differs from FAT 1; the clusters are read from FAT 1.");
      }
    }
  }

  // Follows the chain of item `index` from its first cluster, claiming each
  // cluster for it. Every cluster is claimed once at most (the claims are
  // the visited set), so the chain ends within ClusterCount steps whatever
  // the FAT holds.
  void FollowChain(int32_t index) {
    // This reference and `path` stay good for the whole walk, because nothing is added to Items
    // until the chain is done.
    DiskItem& item = out_.Items[static_cast<size_t>(index)];
    const std::string& path = item.Path;
    // An empty file has no cluster and names 0 as its first, so size 0 with first cluster 0 is no
    // damage. A folder always needs a cluster.
    if (item.FirstCluster == 0) {
      if (item.IsFolder || item.Size > 0) {
        Note(Damage::NoFirstCluster, path + ": its entry names no first cluster" +
                                         (item.IsFolder ? "." : ", though it holds " +
                                                                    CountText(item.Size, "byte") +
                                                                    "."));
      }
      return;
    }
    const std::string range =
        "the disk has clusters 2 to " + std::to_string(LastCluster());
    int cluster = item.FirstCluster;
    // Must come before the loop, which uses the number as an index into owner_ and fat_.
    if (cluster < kFirstCluster || cluster > LastCluster()) {
      Note(Damage::OutOfRange, path + ": its entry names cluster " + std::to_string(cluster) +
                                   " as its first, but " + range + ".");
      return;
    }
    for (;;) {
      const int32_t holder = owner_[static_cast<size_t>(cluster)];
      const std::string after = " after " + Clusters(static_cast<int>(item.Clusters.size()));
      // The item's own claim means a loop. A chain 5, 6, 5 claims 5 and 6, meets 5 again and is
      // noted as running back after 2 clusters. This cannot happen on the first pass, since the
      // item is new and holds nothing yet.
      if (holder == index) {
        Note(Damage::Loop, path + ": its chain runs back to cluster " + std::to_string(cluster) +
                               after + "; it ends there.");
        return;
      }
      // The item read first keeps a shared cluster. The later one keeps only what it claimed
      // before the meeting point, which may be nothing, so no row ever belongs to two items.
      if (holder != kNoOwner) {
        const std::string& other = out_.Items[static_cast<size_t>(holder)].Path;
        Note(Damage::CrossLinked,
             item.Clusters.empty()
                 ? path + ": its entry names cluster " + std::to_string(cluster) +
                       " as its first, which " + other + " holds already."
                 : path + ": its chain runs into cluster " + std::to_string(cluster) + ", which " +
                       other + " holds," + after + "; it ends there.");
        return;
      }
      // Claimed before its FAT entry is judged: a cluster whose entry turns out free, bad or out
      // of range still belongs to this item, and MarkRows shows it as the item's.
      owner_[static_cast<size_t>(cluster)] = index;
      item.Clusters.push_back(static_cast<uint16_t>(cluster));
      const uint16_t next = fat_[static_cast<size_t>(cluster)];
      const std::string at = "cluster " + std::to_string(item.Clusters.size()) + " of its chain (" +
                             std::to_string(cluster) + ")";
      // The order of these tests matters. End marks and the bad mark both lie above
      // kReservedValues, so the range test below would swallow them if it came first. It is left
      // with the reserved values, 1, and numbers past the last cluster.
      if (next >= kEndOfChain) break;
      if (next == kFreeEntry) {
        Note(Damage::FreeInChain, path + ": " + at + " is marked free; the chain ends there.");
        return;
      }
      if (next == kBadEntry) {
        Note(Damage::BadInChain, path + ": " + at + " is marked bad; the chain ends there.");
        return;
      }
      if (next >= kReservedValues || next < kFirstCluster || next > LastCluster()) {
        Note(Damage::OutOfRange, path + ": " + at + " leads to cluster " + std::to_string(next) +
                                     ", but " + range + "; the chain ends there.");
        return;
      }
      cluster = next;
    }
    // Reached only through the `break` above, so a chain that was cut short by damage gets its own
    // note and not a second one about its size.
    if (!item.IsFolder) {
      // Rounds up, in 64 bits so that a size near 4 GiB does not wrap. With clusters of 512 bytes,
      // 513 bytes need 2 and 0 bytes need 0; an empty file that does have a chain is therefore
      // noted too.
      const int64_t needed = (int64_t{item.Size} + shape_.ClusterBytes() - 1) / shape_.ClusterBytes();
      if (needed != static_cast<int64_t>(item.Clusters.size())) {
        Note(Damage::SizeMismatch, path + ": its " + CountText(item.Size, "byte") + " need " +
                                       Clusters(static_cast<int>(needed)) + ", but its chain has " +
                                       std::to_string(item.Clusters.size()) + ".");
      }
    }
  }

  // Reads the entries of one folder: `count` entries from `entries`, or
  // the first end-of-folder entry.
  void ReadEntries(const uint8_t* entries, size_t count, const std::string& parent, int depth,
                   std::vector<int32_t>& folders, bool& ended) {
    // `ended` belongs to the caller, because a folder may span several clusters and its end mark
    // in one of them must stop the reading of all that follow.
    for (size_t i = 0; i < count && !ended; ++i) {
      const uint8_t* entry = entries + i * kEntryBytes;
      // Whatever lies behind this entry is not part of the folder and may be left over from
      // earlier use, so it is not looked at.
      if (entry[0] == kEndOfFolder) {
        ended = true;
        break;
      }
      const uint8_t attributes = entry[kAttributesAt];
      // The parts of a long name carry the volume label's bit as well.
      if (entry[0] == kDeleted || (attributes & kVolumeLabel) || IsDotEntry(entry)) {
        continue;
      }
      DiskItem item;
      // The root's parent is the empty string, so its items read "/NAME" and those one level down
      // "/FOLDER/NAME".
      item.Path = parent + "/" + ShortName(entry);
      item.IsFolder = (attributes & kSubFolder) != 0;
      // A folder's size field is ignored; its length is that of its chain.
      item.Size = item.IsFolder ? 0 : Le32({entry, kEntryBytes}, kSizeAt);
      item.FirstCluster = Le16({entry, kEntryBytes}, kFirstClusterAt);
      item.Depth = depth;
      // Taken before the push, so it equals the new item's position. It also serves as the item's
      // mark in owner_.
      const auto index = static_cast<int32_t>(out_.Items.size());
      out_.Items.push_back(std::move(item));
      FollowChain(index);
      // Only a folder that claimed a cluster is queued. As no cluster is claimed twice, a folder
      // entry pointing back to an ancestor gets none and is not read again, which is what keeps
      // ReadFolders finite.
      if (out_.Items.back().IsFolder && !out_.Items.back().Clusters.empty()) {
        folders.push_back(index);
      }
    }
  }

  // The root folder, then each sub-folder met, depth first, with an
  // explicit stack: a hostile image may nest as deep as it has clusters.
  void ReadFolders() {
    std::vector<int32_t> stack, found;
    bool ended = false;
    ReadEntries(RowBytes(shape_.RootFolder().First), static_cast<size_t>(shape_.RootEntries), "",
                1, found, ended);
    // Reversed so that the folder found first is popped first: A and B are pushed as B, A. The
    // folders found in A then go on top of B and are read before it.
    stack.assign(found.rbegin(), found.rend());
    // A cluster of 512 bytes holds 16 entries.
    const size_t perCluster = static_cast<size_t>(shape_.ClusterBytes()) / kEntryBytes;
    while (!stack.empty()) {
      const int32_t index = stack.back();
      stack.pop_back();
      // Copied: reading the folder adds items, which may move this one.
      const DiskItem folder = out_.Items[static_cast<size_t>(index)];
      // The root's items have depth 1. A folder at kMaxFolderDepth is still read; one deeper stays
      // in Items with its clusters, but what it holds is not listed, so the clusters of its
      // contents can turn up as lost.
      if (folder.Depth > kMaxFolderDepth) {
        Note(Damage::DepthBound, folder.Path + ": folders deeper than " +
                                     std::to_string(kMaxFolderDepth) + " levels are not read.");
        continue;
      }
      found.clear();
      // Reset for each folder, or the end mark of the one before would leave this one unread.
      ended = false;
      for (const uint16_t cluster : folder.Clusters) {
        ReadEntries(RowBytes(shape_.Cluster(cluster).First), perCluster, folder.Path,
                    folder.Depth + 1, found, ended);
        // The end mark ends the folder, not just the cluster it stands in.
        if (ended) break;
      }
      stack.insert(stack.end(), found.rbegin(), found.rend());
    }
  }

  void MarkRows() {
    // Rows that no call below marks keep this default, such as sectors left over behind the last
    // whole cluster.
    out_.Rows.assign(kSectorsOnDisk, RowUse{});
    const auto mark = [&](RowRange rows, const RowUse& use) {
      // Rows count from 1, the vector from 0. A range whose Last is below its First marks nothing.
      for (int row = rows.First; row <= rows.Last; ++row) out_.Rows[static_cast<size_t>(row - 1)] = use;
    };
    mark({1, 1}, {DiskUse::BootSector});
    // With a single reserved sector, the boot sector itself, this is the empty range 2 to 1.
    mark({2, shape_.ReservedSectors}, {DiskUse::Reserved});
    for (int copy = 1; copy <= shape_.FatCount; ++copy) mark(shape_.Fat(copy), {DiskUse::Fat, copy});
    mark(shape_.RootFolder(), {DiskUse::RootFolder});
    for (size_t index = 0; index < out_.Items.size(); ++index) {
      const DiskItem& item = out_.Items[index];
      for (size_t k = 0; k < item.Clusters.size(); ++k) {
        // The claims made in FollowChain keep the items' clusters apart, so the order of the items
        // does not matter. The last value is the cluster's place in the chain, counted from 1.
        mark(shape_.Cluster(item.Clusters[k]),
             {item.IsFolder ? DiskUse::Folder : DiskUse::File, 0, static_cast<int>(index),
              item.Clusters[k], static_cast<int>(k + 1)});
      }
    }
    for (int cluster = kFirstCluster; cluster <= LastCluster(); ++cluster) {
      // Clusters held by an item are already marked. For the others the FAT entry decides, and an
      // entry that is neither free nor bad means in use by nothing that was found, for instance
      // the rest of a chain cut by damage.
      if (owner_[static_cast<size_t>(cluster)] != kNoOwner) continue;
      const uint16_t entry = fat_[static_cast<size_t>(cluster)];
      const DiskUse use = entry == kFreeEntry  ? DiskUse::Free
                          : entry == kBadEntry ? DiskUse::Bad
                                               : DiskUse::Lost;
      // Counts only clusters that are marked free and that no item claims, so a free-marked
      // cluster inside a chain is left out.
      if (use == DiskUse::Free) ++out_.FreeClusters;
      mark(shape_.Cluster(cluster), {use, 0, -1, cluster});
    }
  }

  std::span<const uint8_t> disk_;
  // The same object as out_.Shape, which is why ReadDisk fills that before it makes the Reader.
  const FatShape& shape_;
  DiskFileSystem& out_;
  std::vector<uint16_t> fat_;     // FAT 1, index cluster
  std::vector<int32_t> owner_;    // the item holding each cluster; the visited set
};

// `disk` must span the whole disk, zeros included. `imageSize` is the length before padding and
// serves only to tell a short image.
std::optional<DiskFileSystem> ReadDisk(std::span<const uint8_t> disk, size_t imageSize) {
  const std::optional<FatShape> shape = ReadParameterBlock(disk);
  if (!shape) return std::nullopt;
  DiskFileSystem fileSystem;
  fileSystem.Shape = *shape;
  std::copy_n(disk.begin(), kBytesPerSector, fileSystem.BootSector.begin());
  Reader reader(disk, fileSystem.Shape, fileSystem);
  // Noted before Read() so that it stands first and the cap on notes cannot push it out.
  if (imageSize < static_cast<size_t>(kDiskBytes)) {
    reader.Note(Damage::ShortImage, "The image ends after " + CountText(static_cast<int64_t>(imageSize), "byte") +
                                        ", before the disk's " + CountText(kDiskBytes, "byte") +
                                        "; the rest reads as zeros.");
  }
  reader.Read();
  return fileSystem;
}

}  // namespace

// Rounds up to whole sectors: with 512-byte sectors, 224 entries fill 14 and 225 need 15.
int FatShape::RootSectors() const {
  return static_cast<int>((int64_t{RootEntries} * kEntryBytes + kBytesPerSector - 1) / kBytesPerSector);
}

// Copies count from 1, and the last reserved sector comes right before the first. With 1 reserved
// sector and 9 per FAT, copy 1 is rows 2 to 10 and copy 2 rows 11 to 19.
RowRange FatShape::Fat(int copy) const {
  const int first = ReservedSectors + (copy - 1) * SectorsPerFat + 1;
  return {first, first + SectorsPerFat - 1};
}

// Follows the last FAT copy directly; in the example above a root of 14 sectors is rows 20 to 33.
RowRange FatShape::RootFolder() const {
  const int first = Fat(FatCount).Last + 1;
  return {first, first + RootSectors() - 1};
}

// The first data row belongs to cluster 2. With 2 sectors per cluster, cluster 5 starts 6 rows
// after it. The number is not checked, so callers keep to 2 up to ClusterCount + 1.
RowRange FatShape::Cluster(int cluster) const {
  const int first = FirstDataRow() + (cluster - kFirstCluster) * SectorsPerCluster;
  return {first, first + SectorsPerCluster - 1};
}

// Takes a sector of any length, even none: missing fields read as zero and fail the tests.
std::optional<FatShape> ReadParameterBlock(std::span<const uint8_t> sector1) {
  const int sectorsPerCluster = At8(sector1, kSectorsPerClusterAt);
  const uint16_t total16 = Le16(sector1, kTotalSectors16At);
  // The 32-bit total counts only where the 16-bit one is zero.
  const int64_t total = total16 != 0 ? total16 : int64_t{Le32(sector1, kTotalSectors32At)};
  // Only this one disk geometry is accepted. The last test lets powers of two through: 4 & 3 is 0,
  // while 6 & 5 is 4. Zero would pass it too, hence the test before it.
  if (Le16(sector1, kBytesPerSectorAt) != kBytesPerSector || total != kSectorsOnDisk ||
      Le16(sector1, kSectorsPerTrackAt) != kSectorsPerTrack || Le16(sector1, kHeadsAt) != kHeads ||
      sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0) {
    return std::nullopt;
  }
  FatShape shape;
  shape.SectorsPerCluster = sectorsPerCluster;
  shape.ReservedSectors = Le16(sector1, kReservedSectorsAt);
  shape.FatCount = At8(sector1, kFatCountAt);
  shape.SectorsPerFat = Le16(sector1, kSectorsPerFatAt);
  shape.RootEntries = Le16(sector1, kRootEntriesAt);
  // Later code counts on each of these: row 1 as the boot sector, a FAT 1 to decode and a root
  // folder to read.
  if (shape.ReservedSectors < 1 || shape.FatCount < 1 || shape.SectorsPerFat < 1 ||
      shape.RootEntries < 1) {
    return std::nullopt;
  }
  // In 64 bits: 255 FATs of 65535 sectors overflow nothing there.
  const int64_t dataStart = int64_t{shape.ReservedSectors} +
                            int64_t{shape.FatCount} * shape.SectorsPerFat + shape.RootSectors();
  // Asks for at least one whole cluster. It also bounds the row sums in Fat, RootFolder and
  // Cluster, which are done in int.
  if (dataStart + sectorsPerCluster > kSectorsOnDisk) return std::nullopt;
  // Rounds down: 7 sectors left at 2 per cluster make 3 clusters, and the seventh belongs to none.
  shape.ClusterCount = static_cast<int>((kSectorsOnDisk - dataStart) / sectorsPerCluster);
  // FAT 1 must have an entry, twelve bits, for each cluster from 0 on.
  const int64_t fatBytes = ((int64_t{shape.ClusterCount} + kFirstCluster) * 3 + 1) / 2;
  if (fatBytes > int64_t{shape.SectorsPerFat} * kBytesPerSector) return std::nullopt;
  return shape;
}

bool UsedByFileSystem(DiskUse use) { return use != DiskUse::None && use != DiskUse::Free; }

// Narrower than UsedByFileSystem: the boot sector, reserved sectors and clusters marked bad count
// as used there but give false here. A new DiskUse also gives false until it is listed.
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

std::optional<DiskFileSystem> ReadFat12(std::span<const uint8_t> image) {
  // Anything behind the disk's last byte is ignored. The full size is passed on, so no note about
  // a short image arises.
  if (image.size() >= static_cast<size_t>(kDiskBytes)) {
    return ReadDisk(image.first(static_cast<size_t>(kDiskBytes)), image.size());
  }
  // Cheap enough: the parameter block is read before the image is copied.
  if (!ReadParameterBlock(image)) return std::nullopt;
  std::vector<uint8_t> disk(static_cast<size_t>(kDiskBytes), 0);
  std::copy(image.begin(), image.end(), disk.begin());
  return ReadDisk(disk, image.size());
}

// Sorts the result into four outcomes: no image at the path, an image that cannot be read (the
// only one with a reason text), a readable one without a usable FAT12 file system, and one with
// it.
ImageRead ReadImageFileSystem(const std::string& path) {
  const auto failed = [&](int error) {
    if (error == ENOENT || error == ENOTDIR) return ImageRead{ImageReadOutcome::NoImage, std::nullopt, {}};
    return ImageRead{ImageReadOutcome::Unreadable, std::nullopt, path + ": " + std::strerror(error)};
  };
  if (path.empty()) return failed(ENOENT);
  // Non-blocking, so that a FIFO at the path cannot hang the window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // Closes the descriptor on every return from here on.
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat info {};
  // Asks the open descriptor, not the path, so what is checked is what gets read even if the path
  // changes meanwhile.
  if (::fstat(fd, &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return {ImageReadOutcome::Unreadable, std::nullopt, path + ": it is a folder"};
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return {ImageReadOutcome::Unreadable, std::nullopt, path + ": it is not a regular file or a disk"};
  }
  // Left uncleared: a full image overwrites all of it, and only a short
  // one has its tail zeroed.
  const auto disk = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kDiskBytes));
  size_t done = 0;
  // A read may bring less than asked for, so this goes on until the disk is full or the image
  // ends. It never reads beyond kDiskBytes, and `done` ends as the image's length up to that
  // bound.
  while (done < static_cast<size_t>(kDiskBytes)) {
    const ssize_t got = ::pread(fd, disk.get() + done, static_cast<size_t>(kDiskBytes) - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  std::fill(disk.get() + done, disk.get() + kDiskBytes, 0);
  std::optional<DiskFileSystem> fileSystem =
      ReadDisk({disk.get(), static_cast<size_t>(kDiskBytes)}, done);
  if (!fileSystem) return {ImageReadOutcome::NoFileSystem, std::nullopt, {}};
  return {ImageReadOutcome::FileSystem, std::move(fileSystem), {}};
}

namespace {

constexpr std::string_view kOfFileSystem = " of the disk's file system";

std::string ItemName(const DiskItem& item) {
  return item.IsFolder ? "Folder " + item.Path : item.Path;
}

}  // namespace

std::string RowUseText(const DiskFileSystem& fileSystem, int row) {
  const RowUse& use = fileSystem.At(row);
  switch (use.Use) {
    case DiskUse::BootSector:
      return "Boot sector" + std::string(kOfFileSystem);
    case DiskUse::Reserved:
      return "Reserved sector" + std::string(kOfFileSystem);
    case DiskUse::Fat:
      return "FAT " + std::to_string(use.Copy) + std::string(kOfFileSystem);
    case DiskUse::RootFolder:
      return "Root folder" + std::string(kOfFileSystem);
    case DiskUse::File:
    case DiskUse::Folder: {
      // Only rows of files and folders carry an index into Items; `at` throws if it does not fit.
      const DiskItem& item = fileSystem.Items.at(static_cast<size_t>(use.Item));
      return ItemName(item) + ", cluster " + std::to_string(use.Index) + " of " +
             std::to_string(item.Clusters.size());
    }
    case DiskUse::Bad:
      return "Cluster " + std::to_string(use.Cluster) + std::string(kOfFileSystem) +
             ", marked bad";
    case DiskUse::Lost:
      return "Cluster " + std::to_string(use.Cluster) + std::string(kOfFileSystem) +
             ", in use by no file found";
    // Rows that hold nothing give an empty text.
    case DiskUse::None:
    case DiskUse::Free:
      break;
  }
  return {};
}

std::string FileSystemFreeText(const DiskFileSystem& fileSystem, std::string_view groupSeparator) {
  if (fileSystem.FreeClusters == 0) return "No cluster" + std::string(kOfFileSystem) + " is free.";
  return "Free in the disk's file system: " + ByteCountText(fileSystem.FreeBytes(), groupSeparator) +
         " in " + Clusters(fileSystem.FreeClusters) + ".";
}

// Joins neighbouring rows of the same use into regions, in row order. A row of use None opens no
// region and, as the rows must be adjacent, also ends the one before it.
std::vector<DiskRegion> Regions(const DiskFileSystem& fileSystem) {
  std::vector<DiskRegion> regions;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const RowUse& use = fileSystem.At(row);
    if (use.Use == DiskUse::None) continue;
    const bool ofItem = use.Use == DiskUse::File || use.Use == DiskUse::Folder;
    // For a file or folder this is the place in its chain, otherwise the cluster number. It stays
    // the same across one cluster's sectors and goes up by one at the next. A file with chain 5, 4
    // has place 2 in the earlier rows and place 1 after it, so it makes two regions.
    const int number = ofItem ? use.Index : use.Cluster;
    if (!regions.empty()) {
      DiskRegion& last = regions.back();
      // One region goes on while the rows hold the same thing in order: a
      // fragmented file's chain may come back to an earlier row.
      if (last.Rows.Last == row - 1 && last.Use == use.Use && last.Copy == use.Copy &&
          last.Item == use.Item && (number == last.Last || number == last.Last + 1)) {
        last.Rows.Last = row;
        last.Last = number;
        continue;
      }
    }
    regions.push_back({{row, row}, use.Use, use.Copy, use.Item, number, number});
  }
  return regions;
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
             std::to_string(item.Clusters.size());
    }
    case DiskUse::Free:
      return numbers("Free cluster", "Free clusters") + std::string(kOfFileSystem);
    case DiskUse::Bad:
      return numbers("Cluster", "Clusters") + std::string(kOfFileSystem) + ", marked bad";
    case DiskUse::Lost:
      return numbers("Cluster", "Clusters") + std::string(kOfFileSystem) +
             ", in use by no file found";
    // Chosen by rows, since First and Last carry no sector numbers for these.
    case DiskUse::Reserved:
      return (region.Rows.Count() == 1 ? "Reserved sector" : "Reserved sectors") +
             std::string(kOfFileSystem);
    default:
      // Each row of a boot sector, FAT or root folder region has the same text, so the first row's
      // serves for all.
      return RowUseText(fileSystem, region.Rows.First);
  }
}

}  // namespace sectorsmith
