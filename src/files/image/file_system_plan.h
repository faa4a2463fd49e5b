#pragma once

// The disk a layout's file system makes (Layout::FileSystem()), planned in
// memory before Create writes anything: a fresh FAT12 laid as the layout's
// `format` says, or the output image's own, with every put file and folder
// written into it in the layout's order. What Create writes, what the map
// shows of the file system, the rows a raw run may not take, and every
// refusal of a file that does not fit, all come from this one plan.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "layout/file_system.h"
#include "layout/layout.h"
#include "layout/write_choices.h"
#include "layout/base/message.h"

namespace sectorsmith {

struct PlanOptions {
  // Every time the file system holds, in seconds since 1970 UTC
  // (SOURCE_DATE_EPOCH, read by the front end). Unset: each file keeps its
  // input's modification time, and each folder and the label take the
  // newest of what they hold.
  std::optional<int64_t> FixedTime;
};

struct PlannedDisk {
  // The whole disk's bytes (the layout's format long) with the file system
  // and its files in them; raw records are not laid over them yet. Empty
  // when the layout has no file system or Refusal is set.
  std::vector<uint8_t> Bytes;
  // Bytes as the FAT12 reader reads them: what the map and `map` show.
  std::optional<DiskFileSystem> FileSystem;
  // The rows the file system takes: its areas and each file's run.
  std::vector<FileSystemClaim> Claims;
  // Why no such disk can be made, naming the first file or setting at
  // fault and, for a file that does not fit, how much room is missing.
  std::optional<Message> Refusal;
};

// Plans `layout`'s file system onto the image at `outputPath` (relative to
// the layout's folder when relative), which is read only when the layout
// formats none: then its file system, of the layout's format, is the
// start, and its files are kept. Clusters of the data area that a placed
// raw record's rows cover are kept from the files (marked bad in every
// FAT, so that no later tool writes there either); the rest of the files'
// clusters are taken first free, in the layout's order, as WriteFat12
// takes them. Reads every put file's input whole; nothing is written.
//
// Refused, naming the file or the setting: an input that is missing, a
// folder, unreadable or changed while read; settings that make no FAT12;
// a file that does not fit (WriteFat12's sentence: a full root folder, a
// full disk, a full folder, no run for a contiguous file, and how much
// room is missing); with no format, an output with no FAT12 file system of
// the layout's format, or none at all. A put asked First (whose entry then
// leads the root folder, the label's right after it) is refused when two
// ask, when it is a folder or goes into one, when a put before it in the
// layout goes into the root or makes a folder there, and, with no format,
// when the image's root folder has an entry where its entries go.
//
// The default serial (no Serial in the format) is worked out from the
// format, its settings and each put file's path, size and time, never
// from the clock.
PlannedDisk PlanFileSystem(const Layout& layout, const std::string& outputPath,
                           const PlanOptions& options = {});

// The same over the output open as `outputFd` (-1: there is none yet;
// not closed), named `outputPath` in a refusal: Create plans on the
// descriptor it then writes with.
PlannedDisk PlanFileSystem(const Layout& layout, int outputFd, const std::string& outputPath,
                           const PlanOptions& options);

// SOURCE_DATE_EPOCH, the time a reproducible build fixes: read here alone,
// by the front ends, which pass it on (CreateOptions::FixedTime). Unset or
// empty: no Time; not a number of seconds: Problem says so.
struct FixedTimeRead {
  std::optional<int64_t> Time;
  std::string Problem;
};
FixedTimeRead ReadSourceDateEpoch();

// The disk Create's damage rules (disk_checks.h) judge for a layout with a
// file system, whose write is the planned disk: `there` (the output as
// ReadDiskNow found it) with the planned file system and sector 1 in place
// of its own, and the choices as Create makes that write, a file at row 1
// keeping the planned parameter block. A plan that was refused leaves
// `there` and `choices` as they are: Create refuses it before any damage.
struct JudgedDisk {
  DiskNow Disk;
  WriteChoices Choices;
};
JudgedDisk AsPlanned(const PlannedDisk& planned, DiskNow there, const WriteChoices& choices);

}  // namespace sectorsmith
