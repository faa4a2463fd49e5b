#pragma once

// Replacing a file so that a failure at any step leaves the old one whole:
// the new bytes go to a new file in the same folder (NewFile, unnamed where
// the file system allows), are flushed to the device, and only then renamed
// over the target.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sectorsmith {

enum class WriteOutcome {
  Written,            // the target holds the new bytes, flushed to the device
  Failed,             // nothing changed: the target is as it was (or still missing)
  WrittenNotFlushed,  // the target holds the new bytes, but the rename may not be on the device yet
};

struct WriteResult {
  WriteOutcome Outcome = WriteOutcome::Written;
  // What went wrong, naming the step, the path and the system's reason:
  // "cannot create a temporary file in "/a/b": No such file or directory".
  std::string Problem;
  bool TargetExisted = false;  // a file was at the target before the write
};

// Writes `bytes` to `target` through a new file in the target's folder
// (NewFile): write, fsync, rename over the target, fsync the folder. Any
// failure before the rename removes the temporary file and leaves the target
// untouched.
//
// A target that is a symbolic link is followed: the file the link leads to
// is replaced and the link stays, so a layout kept behind a link stays
// behind it. A target that is a folder or anything but a regular file is
// refused. A replaced file keeps its permission bits (not its owner: the
// new file belongs to whoever saves); a new file gets 0666 less the umask.
WriteResult WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes);

// Writes what goes into the temporary file: given its descriptor and path,
// returns what went wrong, or an empty text when all of it went in.
using FillFile = std::function<std::string(int fd, const std::string& temporary)>;

// The same steps as WriteFileAtomically, with `fill` writing the bytes.
WriteResult ReplaceFile(const std::string& target, const FillFile& fill);

}  // namespace sectorsmith
