#pragma once

// The FAT12 file system a layout fills beside its raw records: whether
// Create lays a fresh one (`format`) or puts into the one the output image
// already holds, and the files and folders it puts there, in the layout's
// order. Values only: where each file lands is worked out from its bytes
// when the disk is planned (files/image), and given back to the layout as
// the rows the file system claims (FileSystemClaim), which no raw run may
// overlap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sectorsmith {

// What `format` records: each setting left unset takes the disk format's
// own (those of DiskFormats()).
struct FileSystemFormat {
  std::string Label;               // up to 11 characters; empty: no label
  std::optional<uint32_t> Serial;  // unset: derived from the layout, never from the clock
  std::string Oem;                 // up to 8 characters; empty: the default name
  std::optional<int32_t> RootEntries;
  std::optional<int32_t> ClusterSectors;
  std::optional<int32_t> Fats;
  std::optional<int32_t> Reserved;  // sectors from row 1 on, the boot sector among them

  friend bool operator==(const FileSystemFormat&, const FileSystemFormat&) = default;
};

// The attribute bits a put file may carry, as the folder entry holds them.
inline constexpr uint8_t kPutReadOnly = 0x01;
inline constexpr uint8_t kPutHidden = 0x02;
inline constexpr uint8_t kPutSystem = 0x04;
inline constexpr uint8_t kPutArchive = 0x20;  // what a copied file has unless told otherwise

// One file (or empty folder) put into the file system.
struct PutFile {
  enum class Kind { File, Folder };
  Kind What = Kind::File;
  // The input, as the layout stores it (relative to the layout's folder);
  // empty for a Folder.
  std::string Source;
  // Where it goes: "/" or "/BOOT/" (`--to`), and under which name (`--as`;
  // empty: the source's own file name). For a Folder, Name is the folder's.
  std::string Folder = "/";
  std::string Name;
  bool Contiguous = false;  // its clusters in one run, or refused
  // Its entry is the root folder's first, ahead of the volume label's, for
  // a boot sector that loads the file it finds there. Its clusters are
  // still where the layout's order puts them: first too, when it is the
  // layout's first put.
  bool First = false;
  uint8_t Attributes = kPutArchive;

  // The name it takes: Name, or the source path's last component.
  std::string TargetName() const;
  // Its whole path in the file system: Folder, then TargetName().
  std::string TargetPath() const;

  friend bool operator==(const PutFile&, const PutFile&) = default;
};

// Why `folder` cannot be where a put goes, as a few words; nullopt when it
// can. A folder is "/" (the root) or names from the root, each after a
// "/", the last "/" optional: "/BOOT/", "/BOOT/GRUB". Refused: one not
// beginning with "/", an empty name ("//"), "." or "..", and a zero byte.
// Which characters a name of the disk may hold is the FAT12 writer's to say.
std::optional<std::string> PutFolderProblem(std::string_view folder);
// `folder`, which PutFolderProblem accepts, as a put keeps it: ending in
// "/" ("/BOOT" is "/BOOT/").
std::string PutFolderText(std::string_view folder);
// Why `name` cannot be the name a file or folder is put under (`--as`, a
// folder's): empty, ".", "..", holding a "/" or a zero byte. nullopt when
// it can.
std::optional<std::string> PutNameProblem(std::string_view name);

struct LayoutFileSystem {
  // Set: Create lays a fresh file system with these settings. Unset:
  // files go into the one the output image holds, whose files are kept.
  std::optional<FileSystemFormat> Format;
  std::vector<PutFile> Files;  // in the layout's order: the order they are written

  // Neither formatted nor holding files: a layout without a file system.
  bool Empty() const { return !Format && Files.empty(); }
  friend bool operator==(const LayoutFileSystem&, const LayoutFileSystem&) = default;
};

// Marks the put at `at` (an index into fileSystem.Files) first in the root
// folder and moves it before every other put, the others keeping their
// order: no put then makes a root entry before it, and its clusters are
// the first it can have. Other puts keep their marks.
void PutFirst(LayoutFileSystem& fileSystem, size_t at);

// "RHSA" and its subsets, in any order and case, as attribute bits; nullopt
// for any other letter. And the bits back as letters, in the order R H S A.
std::optional<uint8_t> ParsePutAttributes(std::string_view letters);
std::string PutAttributesText(uint8_t attributes);

// Rows of the disk that the planned file system takes, and what takes
// them, in the words a refusal names it by: an area ("the file system's
// FAT", "the file system's root folder") or a put file's or folder's path
// from the root ("/BOOT/KERNEL.BIN"). Only what a raw run may not take is
// claimed: never the boot sector (a raw one keeps the parameter block) nor
// the other reserved sectors, which are the raw records' to use.
struct FileSystemClaim {
  int First = 1;  // rows, both inclusive
  int Last = 0;
  std::string What;

  friend bool operator==(const FileSystemClaim&, const FileSystemClaim&) = default;
};

// How a refusal names `claim`'s What: an area as it stands, a path quoted
// and "of the file system" ("\"/BOOT/KERNEL.BIN\" of the file system").
std::string ClaimText(const FileSystemClaim& claim);

// Where `put` goes in the file system, as the writer takes a path: from
// the root, one '/' between names, none at the end ("/BOOT/KERNEL.BIN").
std::string DiskPathOf(const PutFile& put);
// `path` as the file system compares names: in any case ("/BOOT/A.BIN"
// for "/boot/a.bin").
std::string DiskPathKey(std::string_view path);

}  // namespace sectorsmith
