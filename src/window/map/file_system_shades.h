#pragma once

// The shades the map gives the free rows that the output image's own file
// system uses, one per area of it, and the legend that names them. They
// are tints of a grey, far less saturated than the placed runs' tints, so
// that no area is taken for a placed file.

#include <QColor>
#include <QPalette>
#include <optional>
#include <string>

#include "files/disk/fat12.h"

namespace sectorsmith {

enum class FileSystemArea {
  BootSector,  // the boot sector and the reserved sectors after it
  Fats,
  RootFolder,
  Data,   // the clusters of files and folders
  Other,  // bad clusters, and lost ones that no file reaches
};
constexpr int kFileSystemAreas = 5;

// The area a row of `use` is shaded as; nullopt for the rows the map
// leaves plain (UsedByFileSystem false).
std::optional<FileSystemArea> AreaOf(DiskUse use);

// The background of the rows of `area` on `palette`: the palette's base a
// little towards its text colour, made grey, then tinted a little towards
// the area's hue. Other is FileSystemColour, the plain lighter grey. Light on a light base and
// dark on a dark one, so the palette's text stays readable on it.
QColor FileSystemAreaColour(FileSystemArea area, const QPalette& palette);

// The legend of the shades of `fileSystem`, one line an area: "Boot
// sector: grey-blue", ... The line for bad and lost clusters is there only
// when the disk has some.
std::string FileSystemLegend(const DiskFileSystem& fileSystem);

}  // namespace sectorsmith
