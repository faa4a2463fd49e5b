#pragma once

// A file made beside the one it becomes, so that a failure or a kill at any
// step leaves the old one whole: unnamed while it is written (O_TMPFILE)
// where the file system has unnamed files, else under a hidden name of
// ours (HiddenPath), which the next run that takes the folder's write lock
// removes after a kill (RemoveLeftovers). Only once complete and flushed
// does it take the target's place, or a name that was free.

#include <sys/types.h>

#include <string>

#include "files/io/file_io.h"

namespace sectorsmith {

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // A hidden name that was never committed goes; an unnamed file goes anyway.
  ~NewFile();

  // Makes the file in `folder`, open with `flags` (O_RDWR or O_WRONLY) and
  // `mode` less the umask. Unnamed where it can be; a file system that
  // refuses unnamed files gets a hidden one. An error of Operation::Make
  // when neither can be made.
  IoError Make(const std::string& folder, int flags, mode_t mode);

  int Get() const { return fd_.Get(); }

  // The hidden name of the file: the one it has, or, while unnamed, the one
  // it takes when it replaces another (Replace), so that what fails before
  // can name it as what fails after does.
  const std::string& Temporary() const { return hidden_; }
  // Whether Temporary() is a name on the disk now.
  bool HasName() const { return named_; }

  // Flushes, closes and renames the file over `target`. Nothing of `target`
  // changes on failure; the hidden name then stays until Discard or the
  // destructor.
  IoError Replace(const std::string& target);

  // Flushes, closes and names the file `target` only while that name is
  // free: in one step where the file system can, else a second name and
  // the hidden one goes (a kill between the two leaves it for the next
  // run). An error with TargetTaken() when a file appeared there.
  IoError Add(const std::string& target);

  // Removes the hidden name now; the error of the removal, 0 when none was
  // left or it went.
  int Discard();

 private:
  IoError Flush();
  IoError CloseIt();

  std::string folder_;
  std::string hidden_;
  bool named_ = false;  // hidden_ names the file on the disk
  Descriptor fd_;
};

}  // namespace sectorsmith
