#pragma once

// The disk a command writes or tells about: the file system its output
// image already holds, and what create would do to it, worded as warnings.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/loaded.h"
#include "files/disk/fat12.h"
#include "files/image/image_writer.h"

namespace sectorsmith::cli {

struct Disk {
  std::string Image;  // resolved; empty when the layout names none
  ImageRead Read;     // what the image holds
  // One line each, as Say takes them: ""disk.dlf": record 1 "boot.bin"
  // (boot.bin): warning: A BIOS will not start ..."
  std::vector<std::string> Warnings;
  // What is only told, which --strict refuses for none of: "disk.dlf:
  // record 1 "boot.bin" (boot.bin): note: The disk will take ..."
  std::vector<std::string> Notes;
};

// Reads `image` (resolved; may be empty) and words what creating `loaded`
// there with `options` would do to the disk, as WriteDamageOf judges it
// (see disk_checks.h): a boot sector that does not start, a parameter
// block replaced, or kept over the boot sector's code, runs laid over the
// file system, an image emptied by a fresh one or by the full disk's
// zeros; and, as a note, a serial number and a label that the boot sector
// brings. With KeepParameterBlock and no block to keep, that sector 1 is
// written as it is. `layoutPath` is the layout as given.
Disk LookAtDisk(const std::string& layoutPath, const Loaded& loaded, const std::string& image,
                const CreateOptions& options);

// The format of the image at `path`, for the rows a command names in it:
// the one its size (and, where that means two, its parameter block) tells,
// else the 1.44M disk's.
DiskFormat ImageFormatFor(const std::string& path);

// The texts a refusal of the layout's file system may hold as they are:
// each put's input path, its path in the file system, the folders on the
// way and each name in it, for Say
// to show whole and escaped (a name may hold a line break).
std::vector<std::string> PutTexts(const Layout& layout);

// "3 files and 1 folder": what a file system holds, as create and check
// tell it.
std::string FileSystemSummary(const DiskFileSystem& fileSystem);

// Says each warning, then each note, on standard error.
void SayWarnings(const Disk& disk);

// The damage the reading of `fileSystem` met, for `--json`: one
// {"kind": DamageName, "text": ...} a note, in the order met.
nlohmann::ordered_json DamageJson(const DiskFileSystem& fileSystem);

}  // namespace sectorsmith::cli
