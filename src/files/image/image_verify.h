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

struct VerifyOutcome {
  // Set when the image itself cannot be read: what went wrong, naming it.
  // Runs is then empty.
  std::string Problem;
  int64_t ImageSize = 0;
  std::vector<RunVerdict> Runs;  // one per placed file, in slot order

  bool AllMatch() const;
};

struct VerifyOptions {
  // Hold the run at row 1 against the sector 1 that `create --keep-bpb`
  // writes onto the image as it is now (see KeepParameterBlock in
  // disk_checks.h): when the image's sector 1 holds a FAT12 parameter
  // block that describes this disk, its bytes 3 to 61 are the image's own
  // and no difference. With no such block the file is compared as it is,
  // as Create would have written it.
  bool KeepParameterBlock = false;
};

// Compares every in-use slot of `layout` with the image at `imagePath`.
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

}  // namespace sectorsmith
