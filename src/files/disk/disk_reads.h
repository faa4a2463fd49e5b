#pragma once

// The thin readers of this room: they read, through files/io, the bytes
// that fat12.h and disk_checks.h decode, and say why when they cannot.
// Nothing here is ever opened so that it could block, and nothing is
// written.

#include <cstdint>
#include <string>
#include <vector>

#include "files/disk/boot_sector.h"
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
// block. A read that fails part-way is Unreadable too. The image is read
// as its format (FormatOfImage), or as `otherwise` (the layout's format)
// when its size is no format's.
ImageRead ReadImageFileSystem(const std::string& path, const DiskFormat& otherwise = kFloppy144);

// The same for an image already open for reading (`fd`, which is not
// closed), named `path` in a Problem: Create reads the disk it then writes
// through the descriptor it writes with.
ImageRead ReadImageFileSystem(int fd, const std::string& path,
                              const DiskFormat& otherwise = kFloppy144);

// An image's bytes, for a caller that puts files into its file system.
struct DiskBytes {
  ImageRead Read;  // its file system, or why none (as ReadImageFileSystem)
  // The disk's bytes, its format's long (the file system's, when one is
  // read; else `otherwise`'s), zeros past a shorter image's end; empty
  // unless Read.Outcome is FileSystem.
  std::vector<uint8_t> Bytes;
};

// Reads the image open as `fd` (not closed), named `path` in a Problem, as
// ReadImageFileSystem does, and when it holds a file system the whole disk
// it lies on: Create puts files into the image through the descriptor it
// then writes with.
DiskBytes ReadDiskBytes(int fd, const std::string& path, const DiskFormat& otherwise = kFloppy144);

// What an existing image is, as FormatOfImage (boot_sector.h) tells it.
struct ImageFormatRead {
  ImageReadOutcome Outcome = ImageReadOutcome::NoImage;  // FileSystem and NoFileSystem alike: read
  int64_t Bytes = 0;                                     // its length; a disk's to its end
  std::optional<DiskFormat> Format;  // nullopt: its size is no format's
  std::string Problem;               // for Unreadable, as ImageRead has it
};

// Reads the length and sector 1 of the image at `path` (or open as `fd`,
// not closed) and gives its format. Opened and refused as
// ReadImageFileSystem is; Outcome is NoFileSystem for any image read.
ImageFormatRead ReadImageFormat(const std::string& path);
ImageFormatRead ReadImageFormat(int fd, const std::string& path);

// Reads the first bytes (at most 512) of the input placed at row 1,
// through Layout::InputPath. Only a regular file is read, opened so that
// nothing can block.
PlacedFirstSector ReadPlacedFirstSector(const Layout& layout);

// How a survey takes the placed files' lengths: each measured again, or as
// the layout measured them, for a caller whose Load has just done so.
enum class PlacedLengths { MeasuredNow, AsMeasured };

// Whether ReadDiskNow looks for the bytes a write would lose (LostByte):
// a survey reads the whole image, which the map's quick looks skip.
enum class LostBytes { Skip, Survey };

// Reads the output at `image` (resolved; may be empty, which names none):
// its file system and its sector 1, opened so that nothing can block. With
// LostBytes::Survey, when ClearsImage holds for `choices` and no file system is
// known, reads the rest of it too (holes are skipped) for LostByte, to the
// first byte found: the placed files' bytes, as long as each is now (as
// `lengths` says), do not count.
DiskNow ReadDiskNow(const Layout& layout, const std::string& image, const WriteChoices& choices,
                    LostBytes lost, PlacedLengths lengths = PlacedLengths::MeasuredNow);

}  // namespace sectorsmith
