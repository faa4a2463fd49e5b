#pragma once

// The thin readers of this room: they read, through files/io, the bytes
// that fat12.h and disk_checks.h decode, and say why when they cannot.
// Nothing here is ever opened so that it could block, and nothing is
// written.

#include <string>

#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "layout/layout.h"

namespace sectorsmith {

// Reads the file system of the image at `path`, as the system opens it
// (resolve a layout's relative output path first), into what ReadFat12
// gives for the image's bytes. Only what the file system needs is read:
// sector 1, then, when it describes this disk, the boot sector, FATs and
// root folder in one read and each sub-folder's clusters; never the files'
// own bytes. Only a regular file or a block device is read; a folder, FIFO
// or other device is Unreadable, and none is ever opened so that it could
// block. A read that fails part-way is Unreadable too.
ImageRead ReadImageFileSystem(const std::string& path);

// The same for an image already open for reading (`fd`, which is not
// closed), named `path` in a Problem: Create reads the disk it then writes
// through the descriptor it writes with.
ImageRead ReadImageFileSystem(int fd, const std::string& path);

// Reads the first bytes (at most 512) of the input placed at row 1,
// through Layout::InputPath. Only a regular file is read, opened so that
// nothing can block.
PlacedFirstSector ReadPlacedFirstSector(const Layout& layout);

// How a survey takes the placed files' lengths: each measured again, or as
// the layout measured them, for a caller whose Load has just done so.
enum class PlacedLengths { MeasuredNow, AsMeasured };

// Reads the output at `image` (resolved; may be empty, which names none):
// its file system and its sector 1, opened so that nothing can block. With
// `survey`, when ClearsImage holds for `choices` and no file system is
// known, reads the rest of it too (holes are skipped) for LostByte, to the
// first byte found: the placed files' bytes, as long as each is now (as
// `lengths` says), do not count.
DiskNow ReadDiskNow(const Layout& layout, const std::string& image, const WriteChoices& choices,
                    bool survey, PlacedLengths lengths = PlacedLengths::MeasuredNow);

}  // namespace sectorsmith
