#pragma once

// What a look at an input file found, without reading it: is it there, is
// it a regular file we may read, and how long is it. The model places files
// by these values; src/files/io/file_io.h takes them.

#include <cstdint>
#include <string>

namespace sectorsmith {

enum class ProbeError {
  None,
  Missing,     // no such file, or a folder on the way is missing
  Folder,      // the path names a folder
  NotRegular,  // a device, FIFO or socket: reading it "whole" has no end
  Unreadable,  // there, but it cannot be opened for reading
};

struct FileProbe {
  ProbeError Error = ProbeError::None;
  int64_t Size = 0;     // bytes, when Error is None
  std::string Reason;   // why not, in the system's words, when Error is not None
  uint64_t Device = 0;  // which file it is, when Error is None: two paths
  uint64_t Inode = 0;   // with the same pair name the same file

  bool Ok() const { return Error == ProbeError::None; }
};

}  // namespace sectorsmith
