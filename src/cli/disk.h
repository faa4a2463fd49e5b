#pragma once

// The disk a command writes or tells about: the file system its output
// image already holds, and what create would do to it, worded as warnings.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/loaded.h"
#include "files/fat12.h"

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

// Reads the file system of `image` (resolved; may be empty) and words what
// creating `loaded` there would do to the disk: a boot sector that does
// not start, a parameter block replaced (not when `keepBlock`, which keeps
// it; then, with no block to keep, that it is written as it is), runs laid
// over the file system; and, as a note, a serial number and a label that
// the boot sector brings. `layoutPath` is the layout as given.
Disk LookAtDisk(const std::string& layoutPath, const Loaded& loaded, const std::string& image,
                bool keepBlock);

// Says each warning, then each note, on standard error.
void SayWarnings(const Disk& disk);

// The damage the reading of `fileSystem` met, for `--json`: one
// {"kind": DamageName, "text": ...} a note, in the order met.
nlohmann::ordered_json DamageJson(const DiskFileSystem& fileSystem);

}  // namespace sectorsmith::cli
