#include "files/io/new_file.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace sectorsmith {
namespace {

using Operation = IoError::Operation;

// The errors of an O_TMPFILE open on a file system without unnamed files.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

}  // namespace

NewFile::~NewFile() { Discard(); }

IoError NewFile::Make(const std::string& folder, int flags, mode_t mode) {
  folder_ = folder;
  Opened made = OpenPath(folder, flags | O_TMPFILE, mode);
  if (made.Fd.Ok()) {
    hidden_ = HiddenPath(folder);
  } else if (NoUnnamedFiles(made.Error)) {
    made = CreateHidden(folder, flags, mode, hidden_);
    named_ = made.Fd.Ok();
  }
  if (!made.Fd.Ok()) {
    hidden_.clear();
    return {made.Error, Operation::Make, folder};
  }
  fd_ = std::move(made.Fd);
  return {};
}

IoError NewFile::Flush() {
  if (const int error = Sync(fd_.Get()); error != 0) return {error, Operation::Flush, hidden_};
  return {};
}

IoError NewFile::CloseIt() {
  if (const int error = fd_.Close(); error != 0 && error != EINTR) {
    return {error, Operation::Close, hidden_};
  }
  return {};
}

IoError NewFile::Replace(const std::string& target) {
  if (IoError failed = Flush()) return failed;
  // An unnamed file cannot replace another, so it takes its hidden name
  // first: a kill between the two steps is the only way to leave it.
  for (int attempt = 0; attempt < 100 && !named_; ++attempt) {
    const int error = LinkOpened(fd_.Get(), hidden_);
    if (error == 0) {
      named_ = true;
    } else if (error == EEXIST) {
      hidden_ = HiddenPath(folder_);
    } else {
      return {error, Operation::Name, folder_};
    }
  }
  if (IoError failed = CloseIt()) return failed;
  if (const int error = RenamePath(hidden_, target); error != 0) {
    return {error, Operation::Replace, target};
  }
  named_ = false;
  return {};
}

IoError NewFile::Add(const std::string& target) {
  if (IoError failed = Flush()) return failed;
  if (!named_) {
    if (const int error = LinkOpened(fd_.Get(), target); error != 0) {
      return {error, Operation::Add, target};
    }
    // Named already, and reported as not made: the name goes again.
    IoError closed = CloseIt();
    if (closed) RemovePath(target);
    return closed;
  }
  if (IoError failed = CloseIt()) return failed;
  int error = RenameNoReplace(hidden_, target);
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    error = LinkPath(hidden_, target);
    if (error == 0) RemovePath(hidden_);
  }
  if (error != 0) return {error, Operation::Add, target};
  named_ = false;
  return {};
}

int NewFile::Discard() {
  if (!named_) return 0;
  named_ = false;
  return RemovePath(hidden_);
}

}  // namespace sectorsmith
