#pragma once

// The FAT12 file system an image may already hold: which rows its boot
// sector, FATs, root folder, files and sub-folders take, and which clusters
// are free. Read from the image's bytes alone; nothing is ever written.
//
// A file system is known only when sector 1 holds a parameter block that
// describes this disk, the image's format (FormatOfImage, boot_sector.h):
// its bytes a sector, sectors a track, heads and sectors in all (1.44M's
// 512, 18, 2 and 2880; 720K's 512, 9, 2 and 1440), and its FATs, root
// folder and at least one cluster inside the disk. Anything else reads as
// "no file system known": nothing to show. Rows are the format's sectors,
// from 1.
//
// Reading is bounded for any bytes at all: each cluster belongs to at most
// one chain (a visited set), so no chain is longer than the disk has
// clusters; folders are read to kMaxFolderDepth levels; and a loop, a
// cluster off the disk or one that another file holds ends that chain with
// a DamageNote, never a hang. A chain that runs into another's clusters
// (the two are cross-linked: they share clusters) ends there as its own,
// and the clusters the FAT leads it on through are marked as shared with
// it, each cluster once at most.
//
// Each item has the short 8.3 path the folders hold, as stored (upper case;
// bytes above 0x7F read in code page 850, the one the writer keeps them in,
// see ShortNameByte), and, where its folders hold long names, the path by
// them: "/a long name.txt" beside
// "/ALONGN~1.TXT". A long name is taken only when its parts run in order
// (the last part first, down to part 1 just before the short entry) and
// each carries the checksum of that short name; otherwise the short name
// stands alone, with no damage note, as systems read such a folder. A
// short name stored lower case with the flags Windows NT sets ("kernel.sys"
// as KERNEL.SYS) reads lower case in the long path too. Deleted entries,
// volume labels and the parts of long names are no files.
//
// Callers: the window reads an image's file system (ReadImageFileSystem,
// disk_reads.h) when its output path changes or the window comes back to
// the front, never while it repaints; `sectorsmith-cli check/map/create`
// read it once per run.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/disk_format.h"
#include "layout/geometry.h"
#include "layout/layout.h"

namespace sectorsmith {

// The most clusters a FAT12 has: a file system of more is a FAT16, as
// systems tell them apart, and no file system this reader knows. Every
// named floppy format holds fewer.
constexpr int kMaxFat12Clusters = 4084;

// How deep sub-folders are read: /A is 1 level deep, /A/B 2. A folder
// deeper than this is listed with its clusters, but not read.
constexpr int kMaxFolderDepth = 32;
// Damage notes kept; more are only counted (DiskFileSystem::NotesLeftOut).
constexpr int kMaxDamageNotes = 64;

// The parameter block of sector 1, once it is known to describe this disk.
// Every range below lies inside the disk.
struct FatShape {
  DiskFormat Format = kFloppy144;  // the disk's: what a row is, how many there are
  int SectorsPerCluster = 1;  // a power of two
  int ReservedSectors = 1;    // the boot sector and any after it
  int FatCount = 2;           // copies of the FAT, from FAT 1 on
  int SectorsPerFat = 9;
  int RootEntries = 224;  // 32-byte entries of the root folder
  int ClusterCount = 0;   // data clusters, numbered 2 to ClusterCount + 1

  int64_t ClusterBytes() const { return int64_t{SectorsPerCluster} * Format.BytesPerSector; }
  // The byte offset of `row`, from 1, in the image.
  int64_t OffsetOf(int row) const { return int64_t{row - 1} * Format.BytesPerSector; }
  int RootSectors() const;
  // Rows 1 to ReservedSectors: the boot sector and the reserved sectors.
  RowRange Reserved() const { return {1, ReservedSectors}; }
  // The rows of FAT `copy`, 1 to FatCount.
  RowRange Fat(int copy) const;
  RowRange RootFolder() const;
  // The row of cluster 2, the first of the data area.
  int FirstDataRow() const { return RootFolder().Last + 1; }
  // The rows of data cluster `cluster`, 2 to ClusterCount + 1.
  RowRange Cluster(int cluster) const;

  friend bool operator==(const FatShape&, const FatShape&) = default;
};

// Reads the parameter block in `sector1` (the first bytes of the image; a
// shorter span reads as zeros past its end) as that of a disk of `format`.
// nullopt unless it describes that disk, as the header says.
std::optional<FatShape> ReadParameterBlock(std::span<const uint8_t> sector1,
                                           const DiskFormat& format = kFloppy144);

// ReadParameterBlock for the image whose first bytes are `sector1` and
// whose length is `imageBytes`: as a disk of its format (FormatOfImage),
// or of `otherwise` when its size is no format's. What ReadFat12 reads by.
std::optional<FatShape> ReadImageParameterBlock(std::span<const uint8_t> sector1,
                                                int64_t imageBytes,
                                                const DiskFormat& otherwise = kFloppy144);

// The checksum each part of a long name holds of its short entry's 11
// name bytes (`entry` points at them), for reading and writing alike.
uint8_t ShortNameChecksum(const uint8_t* entry);
// The 8.3 name of the folder entry at `entry` as a path shows it:
// "KERNEL.SYS" for "KERNEL  SYS"; a volume label's 11 bytes as one name,
// "MY DISK" for "MY DISK    ".
std::string ShortNameText(const uint8_t* entry);

// What the file system uses a row for.
enum class DiskUse : uint8_t {
  None,        // nothing: the rows past its last whole cluster
  BootSector,  // row 1
  Reserved,    // a reserved sector after the boot sector
  Fat,         // a copy of the FAT
  RootFolder,
  File,    // a cluster of a file
  Folder,  // a cluster of a sub-folder
  Free,    // a cluster the FAT marks free and no chain reaches
  Bad,     // a cluster the FAT marks bad
  Lost,    // a cluster the FAT marks in use that no file or folder read reaches
};

// True for the rows the map shades as the file system's: all but None and
// Free.
bool UsedByFileSystem(DiskUse use);

// True for the rows that Create would damage the file system by writing
// over: the FATs, the root folder and every cluster in use (files',
// folders' and Lost ones). The boot sector is judged by CheckBootSector
// (see disk_checks.h) instead; reserved sectors after it and bad clusters
// hold nothing the file system reads.
bool DamagedByOverwrite(DiskUse use);

struct RowUse {
  DiskUse Use = DiskUse::None;
  int Copy = 0;     // for Fat: which copy, from 1
  int Item = -1;    // for File and Folder: index into DiskFileSystem::Items
  int Cluster = 0;  // for every cluster row: its number, from 2
  int Index = 0;    // for File and Folder: which of the item's clusters, from 1
  // For File and Folder: another item whose chain runs on through this
  // cluster (the two share it), the first that does; -1 when none.
  int SharedWith = -1;

  friend bool operator==(const RowUse&, const RowUse&) = default;
};

// A file or sub-folder found in a folder.
struct DiskItem {
  std::string Path;  // from the root by 8.3 names, "/BOOT/KERNEL.SYS"; UTF-8
  // The same path by the long names where there are any, "/Boot files/a
  // long name.txt"; empty when no part of it has one, as on most floppies,
  // so that such a disk's reading makes no second string an item. Read it
  // through ShownPath.
  std::string LongPath;
  // With LongPath empty: the flags of a short name kept lower case (its
  // name, its extension), which ShownPath applies; 0 otherwise.
  uint8_t LowerCase = 0;
  bool IsFolder = false;
  uint32_t Size = 0;     // bytes, as its entry says (0 for a folder)
  int FirstCluster = 0;  // as its entry says; 0 for an empty file
  int Depth = 1;         // 1 in the root folder, 2 in a folder of the root, ...
  // Its chain as followed: DiskFileSystem::Chains from ChainStart on, for
  // ChainLength clusters (the n of "cluster k of n").
  int ChainStart = 0;
  int ChainLength = 0;

  friend bool operator==(const DiskItem&, const DiskItem&) = default;
};

enum class Damage {
  Loop,             // a chain runs back into itself
  OutOfRange,       // a chain or an entry names a cluster the disk does not have
  CrossLinked,      // a chain runs into a cluster another item holds: the two share clusters
  FreeInChain,      // a chain runs through a cluster the FAT marks free
  BadInChain,       // a chain runs into a cluster the FAT marks bad
  NoFirstCluster,   // a folder, or a file with bytes, names no first cluster
  SizeMismatch,     // a file's chain has more or fewer clusters than its size needs
  DepthBound,       // a folder lies deeper than kMaxFolderDepth and is not read
  FatCopiesDiffer,  // a copy of the FAT has other entries than FAT 1, which is the one read
  ShortImage,       // the image ends before the disk does; the rest reads as zeros
};

struct DamageNote {
  Damage Kind = Damage::Loop;
  std::string Text;  // one sentence, naming the item and the clusters

  friend bool operator==(const DamageNote&, const DamageNote&) = default;
};

struct DiskFileSystem {
  FatShape Shape;
  // The image's own sector 1, for keeping its parameter block (see
  // KeepParameterBlock in disk_checks.h).
  std::array<uint8_t, kBytesPerSector> BootSector{};
  std::vector<RowUse> Rows;     // Shape.Format.SectorsOnDisk() of them, index row - 1
  std::vector<DiskItem> Items;  // every file and folder, in the order read
  // The items' chains, one after another in the order of Items: one vector
  // rather than one per item, which a full disk's reading would spend a
  // good part of its time allocating.
  std::vector<uint16_t> Chains;
  int FreeClusters = 0;           // rows of DiskUse::Free, counted in clusters
  // The copies of the FAT, from 2, whose entries differ from FAT 1's.
  std::vector<int> DifferingFats;
  std::vector<DamageNote> Notes;  // the first kMaxDamageNotes, in the order met
  int NotesLeftOut = 0;           // damage met past those

  // What `row`, 1 to Shape.Format.SectorsOnDisk(), is used for.
  const RowUse& At(int row) const { return Rows.at(static_cast<size_t>(row - 1)); }
  int64_t FreeBytes() const { return FreeClusters * Shape.ClusterBytes(); }
  // The chain of `item`, one of Items, cluster numbers in order.
  std::span<const uint16_t> ClustersOf(const DiskItem& item) const {
    return std::span<const uint16_t>(Chains).subspan(static_cast<size_t>(item.ChainStart),
                                                     static_cast<size_t>(item.ChainLength));
  }

  friend bool operator==(const DiskFileSystem&, const DiskFileSystem&) = default;
};

// Reads the file system in `image`, the image's bytes from byte 0, as a
// disk of the image's format (FormatOfImage), or of `otherwise` when its
// size is no format's: only the format's bytes are looked at, and a
// shorter image reads as zeros past its end (with a ShortImage note).
// nullopt: no file system known.
std::optional<DiskFileSystem> ReadFat12(std::span<const uint8_t> image,
                                        const DiskFormat& otherwise = kFloppy144);

// Where ReadFat12 gets an image's bytes from. Only the sectors it needs
// are asked for: sector 1, then, when it describes this disk, the system
// area (boot sector, FATs, root folder) at once and each sub-folder's
// clusters, a small part of a full disk, so that reading an image file
// costs less than reading it whole (the fat12-read ratio of `make bench`).
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  // Fills `into` with the image's bytes from byte `offset` on, zeros past
  // its end; false when the image cannot be read.
  virtual bool Read(int64_t offset, std::span<uint8_t> into) = 0;
};

// The same for the image `image` gives, `imageSize` bytes long (a shorter
// one than the disk gets a ShortImage note), its format told as above.
// nullopt also when a read of `image` failed, which it can say itself.
std::optional<DiskFileSystem> ReadFat12(ImageBytes& image, int64_t imageSize,
                                        const DiskFormat& otherwise = kFloppy144);

enum class ImageReadOutcome {
  FileSystem,    // the image holds a file system that describes this disk
  NoFileSystem,  // it holds none, or one that does not describe this disk
  NoImage,       // nothing at the path (or the path is empty): a new image
  Unreadable,    // something there that cannot be read as an image
};

// What ReadImageFileSystem (disk_reads.h) finds at a path.
struct ImageRead {
  ImageReadOutcome Outcome = ImageReadOutcome::NoImage;
  std::optional<DiskFileSystem> FileSystem;  // set exactly when Outcome is FileSystem
  // For Unreadable: the path and why, "/a/out.img: Permission denied".
  std::string Problem;
};

// The row of the disk under the map's `row` (a layout's row, of 512-byte
// sectors, from 1), found by its byte offset, since the disk's sectors
// need not be 512 bytes; nullopt past the disk's end, for a layout longer
// than the disk.
std::optional<int> DiskRowUnder(const DiskFileSystem& fileSystem, int row);

// What the file system uses the map's `row` for (DiskRowUnder): a row of
// DiskUse::None past the disk's end.
const RowUse& UseUnder(const DiskFileSystem& fileSystem, int row);

// The path of `item` as systems show it: LongPath, or else Path with its
// last name in the case its entry asks ("/kernel.sys" for a KERNEL.SYS
// kept lower case), or Path as it is.
std::string ShownPath(const DiskItem& item);

// How texts name `item`: by ShownPath with the 8.3 path beside, "/a long
// name.txt (/ALONGN~1.TXT)", or by its 8.3 path alone when the two are
// the same.
std::string NamedPath(const DiskItem& item);

// The tooltip of `row` on the map: "FAT 2 of the disk's file system",
// "/KERNEL.SYS, cluster 5 of 12", "Folder /BOOT, cluster 1 of 1", "Boot
// sector of the disk's file system", "Root folder of the disk's file
// system", ... Empty for the rows it does not use (UsedByFileSystem false).
// Damage is said with it: "/A.BIN, cluster 5 of 6, shared with /B.BIN
// (the two share clusters)", "FAT 2 of the disk's file system, which
// differs from FAT 1 (the FATs differ)".
std::string RowUseText(const DiskFileSystem& fileSystem, int row);

// The damage the reading met, a line each as `map` and `info` tell it: the
// notes' texts in the order met, then "... and 3 more damage notes." when
// some were left out. Empty for a sound file system.
std::vector<std::string> DamageLines(const DiskFileSystem& fileSystem);

// The name `--json` gives a kind of damage: "cross_linked", "fats_differ", ...
std::string_view DamageName(Damage kind);

// What the "Filename" heading adds: "Free in the disk's file system:
// 1,457,664 bytes in 2847 clusters.", or "No cluster of the disk's file
// system is free."
std::string FileSystemFreeText(const DiskFileSystem& fileSystem, std::string_view groupSeparator);

// A run of rows that hold one thing: one FAT, the root folder, clusters k
// to m of one item in order, or a stretch of free, bad or lost clusters.
struct DiskRegion {
  RowRange Rows;
  DiskUse Use = DiskUse::None;
  int Copy = 0;   // for Fat
  int Item = -1;  // for File and Folder
  // For File and Folder: the first and last of the item's clusters here,
  // from 1. For Free, Bad and Lost: the first and last cluster numbers.
  int First = 0;
  int Last = 0;
  int SharedWith = -1;  // for File and Folder: as RowUse has it, the same for every row

  friend bool operator==(const DiskRegion&, const DiskRegion&) = default;
};

// Every region the file system has, in row order: each row whose use is not
// None lies in exactly one. For `map --json`, beside the layout's runs.
std::vector<DiskRegion> Regions(const DiskFileSystem& fileSystem);

// "FAT 1 of the disk's file system", "/KERNEL.SYS, clusters 1 to 5 of 12",
// "Free clusters 40 to 90 of the disk's file system", with damage as
// RowUseText says it ("/A.BIN, clusters 5 to 6 of 6, shared with
// /B.BIN (the two share clusters)"), ...
std::string RegionText(const DiskFileSystem& fileSystem, const DiskRegion& region);

}  // namespace sectorsmith
