#pragma once

// Verify: does an image hold what Create would write into it now? For each
// placed file, the bytes of its run in the image are compared with the
// file's current bytes. Nothing is written.

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

enum class RunMatch {
  Matches,     // the image holds the file's bytes at its run (an empty file always does)
  Differs,     // a byte differs; At says which
  ImageShort,  // every byte the image has matches, but it ends inside the run
  InputGone,   // the file cannot be read now; Reason says why
  InputGrown,  // the file is longer now than its run holds: Create would refuse it
};

struct RunVerdict {
  int Slot = 0;
  RowRange Rows;  // the run in the image
  RunMatch Match = RunMatch::Matches;
  int64_t At = 0;         // Differs: byte offset in the image of the first difference
  int64_t InputSize = 0;  // bytes of the file now, when it could be read
  std::string Reason;     // InputGone: the system's words
  DiskFormat Format;      // the layout's, whose sectors the offsets count

  bool Ok() const { return Match == RunMatch::Matches; }
};

enum class PutMatch {
  Matches,       // the file system holds the file at its path with the input's bytes
  Differs,       // its bytes differ from the input's; At says where
  Missing,       // no file (or, for a folder put, no folder) at its path
  InputGone,     // the input cannot be read now; Reason says why
  NoFileSystem,  // the image holds no FAT12 file system to look in
};

// One file or folder put into the layout's file system, found by its path
// in the image's file system and held against its input by content.
struct PutVerdict {
  size_t Put = 0;    // which of Layout::FileSystem().Files, from 0
  std::string Path;  // where it goes, "/BOOT/KERNEL.BIN"
  PutMatch Match = PutMatch::Matches;
  // Differs: the first byte of the file that differs, or the length of the
  // shorter one when one is the other's start.
  int64_t At = 0;
  int64_t InputSize = 0;  // bytes of the input now, when it could be read
  int64_t DiskSize = 0;   // bytes of the file in the image, when found
  std::string Reason;     // InputGone: the system's words

  bool Ok() const { return Match == PutMatch::Matches; }
};

struct VerifyOutcome {
  // Set when the image itself cannot be read: what went wrong, naming it.
  // Runs is then empty.
  std::string Problem;
  int64_t ImageSize = 0;
  std::vector<RunVerdict> Runs;  // one per placed file, in slot order
  std::vector<PutVerdict> Puts;  // one per put file and folder, in the layout's order

  bool AllMatch() const;
};

struct VerifyOptions {
  // Hold the run at row 1 against the sector 1 that `create --keep-bpb`
  // writes onto the image as it is now (see KeepParameterBlock in
  // disk_checks.h): when the image's sector 1 holds a FAT12 parameter
  // block that describes this disk, its bytes 3 to 61 are the image's own
  // and no difference. With no such block the file is compared as it is,
  // as Create would have written it.
  // A layout with a file system holds its run at row 1 so always, as
  // Create writes it.
  bool KeepParameterBlock = false;
};

// Compares every in-use slot of `layout` with the image at `imagePath`,
// and every file put into its file system, by content, with the file the
// image's file system holds at its path (names in any case, by the long
// name or the 8.3 one).
// Inputs are read from their paths as the layout resolves them (relative to
// its folder); `imagePath` is used as it is. An image longer than the
// disk is read only as far as the disk reaches.
VerifyOutcome VerifyImage(const Layout& layout, const std::string& imagePath,
                          const VerifyOptions& options = {});

// "matches", "differs at byte 1,024 (H0 C0 S3, row 3), byte 512 of the file",
// "the image is too short: ...", and the like: what a
// verdict says, digits grouped with `groupSeparator`.
std::string VerdictText(const RunVerdict& verdict, int64_t imageSize,
                        std::string_view groupSeparator);

// "matches", "differs at byte 1,024 of the file", "is not in the image's
// file system", ...: what a put file's verdict says.
std::string PutVerdictText(const PutVerdict& verdict, std::string_view groupSeparator);

}  // namespace sectorsmith
