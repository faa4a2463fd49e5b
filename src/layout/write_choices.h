#pragma once

// Create's choices that a layout keeps and that decide what its write does
// to the disk there: the store keeps them in a text layout, the damage
// rules judge by them, the image writer makes its write by them, and the
// window shows them. Writing over a disk that may not be a floppy is asked
// each time, never kept.

namespace sectorsmith {

struct WriteChoices {
  // The image is the layout's whole format long, zeros where no run is.
  bool FullDisk = false;
  // Nothing of an older image survives: the image holds the runs alone.
  bool Fresh = false;
  // The run at row 1 keeps the parameter block of the disk there.
  bool KeepParameterBlock = false;

  friend bool operator==(const WriteChoices&, const WriteChoices&) = default;
};

}  // namespace sectorsmith
