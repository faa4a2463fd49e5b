#pragma once

// Create: the raw disk image of a layout. Byte (row - 1) * BytesPerSector
// of the layout's format is the first byte of that row's sector; there is
// no header.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/disk/disk_checks.h"
#include "files/image/file_system_plan.h"
#include "layout/layout.h"
#include "layout/base/message.h"

namespace sectorsmith {

inline constexpr std::string_view kImageCreatedText = "Image successfully created!";
inline constexpr std::string_view kImageFailedText =
    "An error ocurred. Please check if the path to the Image File is correct.";

// Told the row being scanned, 1 to the layout's RowCount(), in ascending
// order.
using CreateProgress = std::function<void(int row)>;

struct CreateOptions {
  // Nothing of an older image survives: the image holds the runs alone
  // (zeros between them). Otherwise an existing image is patched: every
  // byte no run covers, and its length, stay.
  bool Fresh = false;
  // Make the image at least its format's size long, zeros where no run is; on a
  // disk, the zeros are written too. A longer image that is patched keeps
  // its length.
  bool FullDisk = false;
  // Install the run at row 1 as a boot loader onto the disk already there:
  // when the existing image's sector 1 (read through the descriptor that is
  // then written) holds a FAT12 parameter block that describes this disk,
  // bytes 3 to 61 of the sector written are the image's own, the rest the
  // placed file's (see KeepParameterBlock in disk_checks.h). With no such
  // block, or no run at row 1, the files are written as they are. An image
  // that is there but cannot be read is refused, and so is Fresh with it:
  // a fresh image has no file system for the block to describe. A layout
  // with a file system keeps its planned block so always.
  bool KeepParameterBlock = false;
  // The layout file the layout was loaded from or saved to, which the
  // image must never overwrite; empty when there is none.
  std::string LayoutFile;
  // Write a disk that is not removable or is larger than a floppy. A disk
  // that is mounted, in use or too small is never written.
  bool Force = false;
  // Every time the layout's file system holds, in seconds since 1970 UTC:
  // SOURCE_DATE_EPOCH as the front end read it (ReadSourceDateEpoch,
  // file_system_plan.h). Unset: each file's own time (PlanOptions).
  std::optional<int64_t> FixedTime = std::nullopt;

  // The choices that decide what the write does to the disk there, which
  // Create's damage rules judge (see WriteDamageOf).
  WriteChoices Choices() const {
    return {.FullDisk = FullDisk, .Fresh = Fresh, .KeepParameterBlock = KeepParameterBlock};
  }
};

enum class CreateOutcome {
  NothingToDo,  // the output path is empty: nothing written, nothing to show
  Created,      // every run written and flushed
  Refused,      // stopped before the output was touched: it is as it was
  Failed,       // stopped while writing; the report says what was left
};

struct CreateResult {
  CreateOutcome Outcome = CreateOutcome::NothingToDo;
  std::optional<Message> Report;  // set unless NothingToDo
  // Refused only because the output is a disk that may not be a floppy,
  // which Force would write.
  bool MayForce = false;
  // When MayForce: the disk's name, size, model and why, for the window to
  // ask whether to write it anyway (again with Force).
  std::string ForceQuestion;
  // When Created as a file: its length, as it was named (standard output,
  // or another name of the file, may still see the file it replaced).
  std::optional<int64_t> Length;

  bool Created() const { return Outcome == CreateOutcome::Created; }
};

// Writes every placed file of `layout` into `outputPath` (relative to the
// layout's folder when relative), each at the offset of its first row.
//
// A layout with a file system (Layout::FileSystem() not Empty) is written
// as its planned disk (PlanFileSystem, over the output's own bytes when it
// formats none, read through the descriptor that is then written) with
// the raw records laid over it: the whole disk in one write, a raw record
// at row 1 keeping the planned parameter block (bytes 3 to 61, as
// KeepParameterBlock does). Any refusal of the plan refuses Create before
// the output is touched; so does Fresh without a format, which would keep
// no file system to put the files into.
//
// Refused before the output is touched: an output path holding a zero
// byte, beginning or ending with a space or ending with "/"; any in-use
// input that CheckInput finds changed; an output that is the same file as
// an input or as options.LayoutFile; a file with other hard links (but a
// hidden one a killed run of ours left, which goes first); anything
// but a regular file, a missing one or a disk; a disk smaller than the
// image, mounted or held by another program, and, unless options.Force,
// one that is not removable or is larger than a floppy (see
// block_device.h); an image or disk whose size is that of another named
// format than the layout's (a fresh image file aside), naming both; a file whose disk has no room for the new image beside
// the old one (see OutputRefusal). Inputs are read whole first.
//
// A regular file is never changed in place: the new image is made unnamed
// beside it (from a copy of the old one when patching), flushed, and then
// renamed over it, keeping its permissions (set-user- and set-group-ID
// bits too), its extended attributes and access list and, where allowed,
// its owner, and the folder is flushed. A kill or power cut at any point
// leaves the old image exactly as it was or the new one whole; a new image
// appears under its name only when complete. Where the file system has no
// unnamed files, the new image is made under a hidden name, which a kill
// may leave (as a second name of the new image, where it is linked) for
// the next run that writes in the folder to remove (file_lock.h). A disk is written in
// place, flushed past the kernel's cache.
CreateResult CreateImage(const Layout& layout, const std::string& outputPath,
                         const CreateProgress& progress, const CreateOptions& options = {});

// Why Create will not write an image, by a rule of its own or because the
// output cannot take one: a text for the user.
struct ImageRefusal {
  std::string Why;
};

// Why a raw run may not be written over `planned`, the layout's planned
// disk: the first placed run, in slot order, that lies on what the file
// system claims (its FATs, its root folder, an image's own file; the files
// put never take a raw record's clusters), which it would overwrite,
// naming both. A layout refuses such a run when it is placed; one made
// before the file system was planned is caught here, before anything is
// written. nullopt when no run does.
std::optional<ImageRefusal> RunOverClaims(const Layout& layout, const PlannedDisk& planned);

// Why Create would refuse `outputPath` for `layout` and `options` before
// writing anything, by the same rules, looking at the output and each
// in-use input now (nothing is read; a disk is opened but not written): the
// reason as Create words it after the path; nullopt when none. Also
// refused: an output whose folder, or disk, we may not write.
//
// Room is judged as Create needs it: the new image is made beside the old
// one until it replaces it, so a patch needs room for a copy of the old
// image as it is stored, and every image for each placed file's bytes,
// rounded up to the file system's blocks. On a file system that shares
// blocks between copies this asks for more than the patch will take.
std::optional<ImageRefusal> OutputRefusal(const Layout& layout, const std::string& outputPath,
                                          const CreateOptions& options = {});

}  // namespace sectorsmith
