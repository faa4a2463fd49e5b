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
#include <vector>

#include "files/disk/fat12.h"
#include "layout/file_system.h"
#include "layout/layout.h"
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
// formats none. Clusters a raw record's rows cover are kept from the
// files. Reads every put file's input whole; nothing is written.
PlannedDisk PlanFileSystem(const Layout& layout, const std::string& outputPath,
                           const PlanOptions& options = {});

}  // namespace sectorsmith
