#pragma once

// The 512 bytes of one row, as the sector view and `sectorsmith-cli dump`
// show them: what Create would leave there with the options given, and
// what the output image holds there now. Reading is bounded: one sector of
// the file placed at the row, one of the image, and a look (no read) at
// the file whose run ends last, which decides a new image's length.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/image/image_writer.h"
#include "layout/disk_format.h"
#include "layout/layout.h"

namespace sectorsmith {

struct SectorBytes {
  int Row = 1;
  int Slot = 0;  // the file whose run holds the row; 0 for a free row

  // What the image holds at the row once Create has written it: the first
  // WrittenLength bytes of Written. Fewer than 512 where the image would
  // end inside the row or before it (a new image, or a fresh one without
  // the full disk, ends where its last file does).
  std::array<uint8_t, kBytesPerSector> Written{};
  int WrittenLength = 0;

  // The image's bytes at the row now: the first NowLength of Now. Fewer
  // than 512 where it ends inside the row or before it; the rest is not
  // there, which is not the same as zeros.
  bool ImageExists = false;
  std::array<uint8_t, kBytesPerSector> Now{};
  int NowLength = 0;

  // Why Create would write nothing at all, as far as this row shows:
  // its file cannot be read or has changed since it was placed, or the
  // image cannot be read. Names the file; Written is then empty. The
  // image's bytes now are still given when they could be read.
  std::optional<std::string> Problem;
  // The disk the row lies on, for decoding sector 1: the image's format
  // (FormatOfImage), or the layout's (1.44M without one) when there is no
  // image or its size is no format's.
  DiskFormat Format = kFloppy144;

  std::span<const uint8_t> WrittenBytes() const {
    return std::span(Written).first(static_cast<size_t>(WrittenLength));
  }
  std::span<const uint8_t> NowBytes() const {
    return std::span(Now).first(static_cast<size_t>(NowLength));
  }
  // Whether Create would change byte `at` (0 to 511) of the row: it writes
  // there, and the image has no byte there now or another one.
  bool Changes(int at) const {
    return at < WrittenLength &&
           (at >= NowLength || Now[static_cast<size_t>(at)] != Written[static_cast<size_t>(at)]);
  }
  // How many bytes of the row Create would change.
  int ChangeCount() const;
};

// The bytes of `row` (1 to kSectorsOnDisk) that CreateImage(layout,
// outputPath, ..., options) would write, by its rules:
//  - a patched image (not Fresh, an image there) keeps its own bytes and
//    its length; a fresh or new one holds zeros between the files and ends
//    where the last file does, or at the disk's end with FullDisk;
//  - a disk keeps its own bytes where no file is, unless FullDisk, which
//    writes zeros there;
//  - the placed file's bytes cover the row as far as they reach, and past
//    the end of the file the row is as the two rules above leave it;
//  - with KeepParameterBlock (and not Fresh), the file at row 1 over an
//    image whose sector 1 holds a parameter block that describes this
//    disk gives the whole sector that KeepParameterBlock makes.
// `outputPath` is resolved against the layout's folder when relative; an
// empty one names no image, so a new one would be made.
SectorBytes WouldWrite(const Layout& layout, int row, const std::string& outputPath,
                       const CreateOptions& options = {});

// The bytes of `row` in the image at `imagePath` (used as it is), for an
// image dumped without a layout: Now and NowLength, or Problem when it
// cannot be read. Written is left empty.
SectorBytes ImageBytes(const std::string& imagePath, int row);

}  // namespace sectorsmith
