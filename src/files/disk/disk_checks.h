#pragma once

// What Create would do to the disk it writes, said before it writes: a
// boot sector the BIOS will not start, a parameter block replaced, a run
// laid over the file system the image already holds (see fat12.h). These
// are warnings, not refusals: the file is placed and Create writes it.
//
// Callers: the window marks the runs concerned on the map (a warning mark
// where the file system is ruined, else an information mark, the texts as
// tooltips) and asks before Create does damage; `sectorsmith-cli check`
// and `create` print the texts to standard error as warnings, or as notes
// where IsNote says so. Call ReadPlacedFirstSector (disk_reads.h) when the
// run at row 1 changes and before Create, never while repainting.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk/fat12.h"
#include "layout/layout.h"
#include "layout/write_choices.h"

namespace sectorsmith {

inline constexpr std::string_view kNoBootSignatureText =
    "A BIOS will not start from this disk: its first sector does not end with the boot signature "
    "55 AA.";
inline constexpr std::string_view kParameterBlockReplacedText =
    "The disk's file system will no longer be readable: this boot sector replaces its parameter "
    "block.";
inline constexpr std::string_view kKeptBlockOverCodeText =
    "The disk will not start: this boot sector does not begin with a jump over bytes 3 to 61, so "
    "the parameter block kept there overwrites its code.";
inline constexpr std::string_view kSerialAndLabelText =
    "The disk will take this boot sector's serial number and label: its files stay readable, but "
    "a system that knows the disk by those may not recognise it.";

// Byte offsets in sector 1, counting from 0, end exclusive.
constexpr size_t kBootSignatureAt = kBytesPerSector - 2;  // 55 then AA
constexpr size_t kKeptFirst = 3;                          // after the jump: the OEM name on
// The fields that place the FATs, the root folder and the data: bytes per
// sector to the 32-bit total of sectors.
constexpr size_t kParameterBlockFirst = 11;
constexpr size_t kPlacingEnd = 36;
// The extended block's signature (29 hex), serial number and label, which
// systems know a disk by. Its drive number before them and its file-system
// type after them are read by no file system.
constexpr size_t kSerialAndLabelFirst = 38;
constexpr size_t kSerialAndLabelEnd = 54;
constexpr size_t kParameterBlockEnd = 62;  // the extended block ends before the boot code

enum class BootWarning {
  NoSignature,             // kNoBootSignatureText
  ReplacesParameterBlock,  // kParameterBlockReplacedText
  // kSerialAndLabelText: a note rather than a warning, for nothing on the
  // disk is lost (see IsNote).
  TakesSerialAndLabel,
  // kKeptBlockOverCodeText: the disk's parameter block is kept (see
  // KeepParameterBlock) over a boot sector whose code runs through bytes 3
  // to 61.
  KeptBlockOverCode,
};

std::string_view BootWarningText(BootWarning warning);

// True for what is told only so that it is known: TakesSerialAndLabel.
// `--strict` refuses for none of these.
bool IsNote(BootWarning warning);

// Judges the bytes a layout puts in sector 1 (`placed`: the first bytes of
// the file placed at row 1; at most 512 are looked at), against the file
// system of the image it patches (nullopt: none known). In this order:
//  - NoSignature: bytes 510 and 511 are not 55 AA, or the file is shorter
//    than 512 bytes;
//  - ReplacesParameterBlock: the image holds a file system, and a byte of
//    11 to 35 that the file puts there differs from the image's own (a
//    blank block differs too). A file shorter than 12 bytes leaves the
//    block as it is;
//  - TakesSerialAndLabel: the image holds a file system, the file keeps
//    bytes 11 to 35 as they are, and a byte of 38 to 53 that it puts there
//    differs from the image's own.
// The OEM name, the drive number, the file-system type and the boot code
// are the file's business.
std::vector<BootWarning> CheckBootSector(std::span<const uint8_t> placed,
                                         const std::optional<DiskFileSystem>& fileSystem);

// The sector 1 to write for `create --keep-bpb`, always a whole one: bytes
// 0 to 2 (the jump) from `placed`, bytes 3 to 61 (the OEM name, the
// parameter block and the extended block) from `own`, the image's own
// sector 1, so that the file system stays readable, and the rest from
// `placed`. Where `placed` ends before a byte it would give (a boot file
// shorter than a sector), the byte is the image's own. At most 512 bytes
// of `placed` are looked at.
std::array<uint8_t, kBytesPerSector> KeepParameterBlock(
    std::span<const uint8_t> placed, std::span<const uint8_t, kBytesPerSector> own);

struct PlacedFirstSector {
  int Slot = 0;                // the slot whose run covers row 1; 0 when none does
  std::vector<uint8_t> Bytes;  // its first bytes, at most 512, when read
  // Why they could not be read, naming the file: "/a/boot.bin: No such
  // file or directory". The map's own check (input_check.h) marks such a
  // file already, so no boot-sector warning is due for it.
  std::string Problem;

  bool Read() const { return Slot != 0 && Problem.empty(); }
};

// One thing of the file system that a run covers, and which of its rows.
struct OverwrittenPart {
  DiskUse Use = DiskUse::None;  // Fat, RootFolder, File, Folder or Lost
  int Copy = 0;                 // for Fat
  int Item = -1;                // for File and Folder: index into DiskFileSystem::Items
  std::vector<RowRange> Rows;   // the run's rows on it, ascending, each as long as it can be

  friend bool operator==(const OverwrittenPart&, const OverwrittenPart&) = default;
};

struct RunOverwrite {
  int Slot = 0;
  // Files and folders in the order the run meets them, then the clusters in
  // use by no file found, then the FATs and the root folder in disk order.
  std::vector<OverwrittenPart> Parts;
  // "Create will overwrite /KERNEL.SYS (rows 40 to 44) and FAT 1 of the
  // disk's file system."
  std::string Text;

  friend bool operator==(const RunOverwrite&, const RunOverwrite&) = default;
};

// Files and folders named one by one in a text; the rest are counted.
constexpr size_t kNamedParts = 5;

// What the run of `slot` would overwrite of `fileSystem` (only the rows
// for which DamagedByOverwrite holds count); nullopt when nothing, or when
// the slot is retired or has no rows.
std::optional<RunOverwrite> FindOverwrite(const Layout& layout, int slot,
                                          const DiskFileSystem& fileSystem);

// FindOverwrite for every slot in use, in slot order, leaving out the runs
// that overwrite nothing.
std::vector<RunOverwrite> FindOverwrites(const Layout& layout, const DiskFileSystem& fileSystem);

// The text of RunOverwrite for `parts`, in their order: the first
// kNamedParts files and folders with their rows ("/KERNEL.SYS (rows 40 to
// 44)", "the folder /BOOT (row 36)", by a long name "/a long name.txt
// (/ALONGN~1.TXT, row 50)"), a count of the others ("3 other
// files"), "clusters in use by no file found (rows 50 to 52)", then "FAT 1",
// "FAT 2" and "the root folder" followed once by " of the disk's file
// system". Empty for no parts.
std::string OverwriteText(const DiskFileSystem& fileSystem,
                          const std::vector<OverwrittenPart>& parts);

// ----------------------------------------- Create's damage, choices included
//
// What the write Create will make, with the choices it is made with
// (Fresh, FullDisk, KeepParameterBlock), does to the disk that is there.
// The window's marks and its question before Create, and `check` and
// `create`, all judge by WriteDamageOf.

// The output as Create's damage rules look at it (see ReadDiskNow in
// disk_reads.h).
struct DiskNow {
  ImageRead Read;            // its file system, or why none
  bool IsDisk = false;       // a disk, written in place
  bool Exists = false;       // a regular file or a disk is there
  std::vector<uint8_t> Own;  // its sector 1 now, at most 512 bytes
  // Where a write that clears the image (see ClearsImage) would lose a
  // byte that is not zero and that no placed file writes over: its byte
  // offset in the image. Looked for only when asked and no file system
  // is known (one always is lost); nullopt when there is none or it was
  // not looked for.
  std::optional<int64_t> LostByte;
  bool Surveyed = false;  // LostByte was looked for
};

// Whether Create with `choices` keeps nothing of `disk` where no file is
// written: a fresh image over a file that is there, or the full disk's
// zeros written on a disk.
bool ClearsImage(const DiskNow& disk, const WriteChoices& choices);

// A stretch of the image's bytes, [First, End).
struct ByteRange {
  int64_t First = 0;
  int64_t End = 0;
};

// The first byte of `bytes`, which lie in the image from byte `at` on,
// that is not zero and lies outside `written` (ascending, not overlapping):
// its offset in the image. nullopt when there is none.
std::optional<int64_t> FirstLostByteIn(std::span<const uint8_t> bytes, int64_t at,
                                       std::span<const ByteRange> written);

struct WriteDamage {
  // The run at row 1 and the warnings on the sector 1 Create writes there
  // (the disk's parameter block kept in it where the choices say so), as
  // CheckBootSector orders them, then KeptBlockOverCode. Held against the
  // file system that stays, none where the image is cleared.
  int BootSlot = 0;
  std::vector<BootWarning> Boot;
  // NoSignature is among them, and the image's own sector 1 ends with 55
  // AA now: a disk that starts is made one that does not.
  bool TakesBootAway = false;
  // The runs over the file system that stays, in slot order.
  std::vector<RunOverwrite> Overwrites;
  // What clearing the image loses, said whole; empty when nothing.
  std::string Cleared;
  // The boot sector replaces the parameter block, and keeping the image's
  // own (the choice not made, and no fresh image) would keep the file
  // system readable; KeepingBreaksBoot: it would overwrite the code.
  bool CanKeepBlock = false;
  bool KeepingBreaksBoot = false;

  friend bool operator==(const WriteDamage&, const WriteDamage&) = default;
};

// Judges the write of `layout` over `disk` with `choices`; `first` is the
// file at row 1 as ReadPlacedFirstSector read it (one that could not be
// read is refused by Create, so no warning is due for its bytes):
//  - clearing the image (ClearsImage): nothing of the disk's file system
//    stays, so no run overwrites it and the boot sector is judged as on a
//    new image; Cleared says what is lost, when the disk holds a file
//    system or LostByte is known;
//  - KeepParameterBlock, not Fresh, over a file system: the sector is
//    judged as KeepParameterBlock makes it, and KeptBlockOverCode is due
//    when a byte of 3 to 61 that the file puts there differs from the
//    disk's and the file begins with no jump (JumpTarget) or one that
//    lands in bytes 1 to 61, from where its code runs into the block (a
//    jump to byte 0 halts there);
//  - otherwise as CheckBootSector and FindOverwrites judge it.
WriteDamage WriteDamageOf(const Layout& layout, const PlacedFirstSector& first, const DiskNow& disk,
                          const WriteChoices& choices);

// Whether the window asks before Create writes `warning`, one of
// `damage.Boot`: a note never; NoSignature only where TakesBootAway; the
// rest always.
bool AskedBefore(const WriteDamage& damage, BootWarning warning);

}  // namespace sectorsmith
