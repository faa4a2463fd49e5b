#pragma once

// Files and folders put into, or taken out of, the FAT12 file system an
// image's bytes hold, in memory. For the same starting image, changes and
// times, the bytes are those the common DOS-disk command-line tools write
// when they copy, make and delete the same things in the same order:
//
// - Clusters are taken first free from cluster 2 on, a file's data before
//   the folder cluster its entry may need; a folder's new cluster is zeroed.
//   A file's bytes are written, the rest of its last cluster left as it was.
// - An entry takes the first run of free slots (deleted or never used) its
//   folder has that is long enough for it and its long-name parts; a
//   sub-folder grows by a cluster when it has none. A file asked First
//   takes the root folder's first slots, and a label the first free one.
// - Names are UTF-8; short names are kept in code page 850 (ShortNameByte,
//   layout/base/codepage.h), the one the reader reads them in.
// - A name that is a valid 8.3 name with each part in one case is stored
//   upper case, with the lower-case flags for a part given lower case; any
//   other name gets a long name (UTF-16) and a short alias: upper case,
//   leading dots, spaces and inner dots dropped, `+,;=[]` made `_`, the
//   extension cut to three; the alias is that 8.3 name itself when only the
//   case was lost and no other entry has it, else the name cut to make room
//   for `~N`, the first N from 1 that no entry of the folder has. A
//   character the code page has no byte for, or none for its capital, is a
//   `_` in the alias that loses nothing by itself, the long name keeping it
//   ("ł.txt" is "_.TXT" beside its long name). mcopy makes the same bytes
//   for every name the code page holds and for those with characters it
//   cannot spell at all ("日本.txt"); where it spells one in Latin letters
//   instead ("ł.txt" as "l.txt", with no long name) the name would read back
//   as another, so it is not followed there.
// - Every time of an entry (created, written, last-read date) is the
//   change's time, to the two seconds below it, in UTC; the hundredths of
//   creation are 0. A time outside 1980 to 2107 is refused.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sectorsmith {

// The attribute bits a change may ask for.
constexpr uint8_t kFatReadOnly = 0x01;
constexpr uint8_t kFatHidden = 0x02;
constexpr uint8_t kFatSystem = 0x04;
constexpr uint8_t kFatArchive = 0x20;  // what a copied file has by default

struct FatChange {
  enum class Kind {
    File,    // put Bytes at Path, making the folders it lies in
    Folder,  // make the folder Path, and those it lies in
    Remove,  // take out the file at Path: its clusters freed, its entries deleted
    // put Bytes, a volume label's 32-byte entry (as FormatFat12 lays it),
    // into the root folder's first free slot, as a labelling tool does
    Label,
  };
  Kind What = Kind::File;
  // From the root, '/' between names: "/BOOT/a long name.txt". Names match
  // existing entries without regard to case, as the file system does.
  std::string Path;
  std::vector<uint8_t> Bytes;  // File: its content
  int64_t Time = 315532800;    // File, Folder: seconds since 1970, UTC (1980-01-01)
  // File: any of kFatReadOnly, kFatHidden, kFatSystem, kFatArchive. A
  // folder takes the folder bit alone.
  uint8_t Attributes = kFatArchive;
  // File: its clusters in one run, even where the first free ones are not;
  // refused when the disk has no free run that long.
  bool Contiguous = false;
  // File: its entries (long-name parts, then the short one) are the root
  // folder's first; refused for a file in another folder, and when one of
  // those slots holds an entry, naming it.
  bool First = false;
};

// Applies `changes` to `image` (the image's bytes from byte 0, as
// ReadFat12 reads them), in order. Empty when every change held: `image`
// then holds the result. Otherwise one sentence saying which change could
// not be made and why, and `image` is as it was: "no room in the root
// folder for /X.BIN: it needs 2 entries and 1 is free", "no room on the
// disk for /BIG.BIN: 1024 bytes more are needed", "/A.BIN already exists".
//
// The changes are made in `image` itself, with no copy of the whole disk
// (1 ms of the 7.5 that a create of 200 small files took, measured against
// mkfs.fat and mcopy): a refusal puts back the folder bytes written before
// it, and the files' bytes are written only once every change has held.
// `refused` Dropped is for a caller that throws `image` away on a refusal:
// nothing is put back then, and a refusal leaves it part changed.
enum class OnRefusal { Unchanged, Dropped };
std::string WriteFat12(std::vector<uint8_t>& image, std::span<const FatChange> changes,
                       OnRefusal refused = OnRefusal::Unchanged);

// Marks each of `clusters` (numbered from 2) that the FAT of `image` holds
// free as bad (0xFF7) in every copy of the FAT, so that no file is written
// there, by WriteFat12 or by any tool after it: what another use of those
// sectors keeps from the file system. Clusters in use or off the disk are
// left as they are. False, changing nothing, when `image` holds no FAT12
// file system that WriteFat12 writes into.
bool MarkClustersBad(std::vector<uint8_t>& image, std::span<const int> clusters);

}  // namespace sectorsmith
