#include "files/io/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/io/file_io.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

std::string Reason(int error) { return ErrorText(error); }

struct Destination {
  std::string Path;  // the file to replace, links followed
  bool Exists = false;
  mode_t Mode = 0;
  std::string Problem;  // set when the target cannot be written at all
};

Destination Resolve(const std::string& target) {
  Destination to{target, false, 0, {}};
  if (target.empty()) return {{}, false, 0, "no file name was given"};
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return to;
    return {{}, false, 0, "cannot look at " + Quoted(target) + ": " + Reason(errno)};
  }
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) {
      return {{}, false, 0, "it is a link that cannot be followed: " + Reason(errno)};
    }
    to.Path = resolved;
    std::free(resolved);
    if (::stat(to.Path.c_str(), &info) != 0) {
      return {{}, false, 0, "cannot look at " + Quoted(to.Path) + ": " + Reason(errno)};
    }
  }
  // These are never replaced, so there is no old file whose fate to report.
  if (S_ISDIR(info.st_mode)) return {{}, false, 0, "it is a folder"};
  if (!S_ISREG(info.st_mode)) return {{}, false, 0, "it is not a regular file"};
  to.Exists = true;
  to.Mode = info.st_mode & 07777;
  return to;
}

// Empty on success, else what went wrong.
std::string WriteAll(int fd, const std::string& path, std::span<const uint8_t> bytes) {
  size_t put = 0;
  if (const int error = WriteAt(fd, 0, bytes, put); error != 0) {
    return "cannot write " + Quoted(path) + ": " + Reason(error);
  }
  return {};
}

// Empty on success. Some file systems cannot flush a folder; there the
// rename is as safe as that file system makes it.
std::string FlushFolder(const std::string& folder) {
  if (const int error = SyncFolder(folder); error != 0) {
    return "its folder " + Quoted(folder) + " could not be flushed: " + Reason(error);
  }
  return {};
}

}  // namespace

WriteResult WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes) {
  return ReplaceFile(
      target, [&](int fd, const std::string& temporary) { return WriteAll(fd, temporary, bytes); });
}

WriteResult ReplaceFile(const std::string& target, const FillFile& fill) {
  const Destination to = Resolve(target);
  if (!to.Problem.empty()) return {WriteOutcome::Failed, to.Problem, to.Exists};
  const std::string folder = FolderOf(to.Path);

  std::string temporary;
  Opened made = CreateHidden(folder, O_WRONLY, 0666, temporary);
  if (!made.Fd.Ok()) {
    return {WriteOutcome::Failed,
            "cannot create a temporary file in " + Quoted(folder) + ": " + Reason(made.Error),
            to.Exists};
  }
  const int fd = made.Fd.Get();

  std::string problem;
  if (to.Exists && ::fchmod(fd, to.Mode) != 0) {
    problem =
        "cannot give " + Quoted(temporary) + " the permissions of the old file: " + Reason(errno);
  }
  if (problem.empty()) problem = fill(fd, temporary);
  if (problem.empty()) {
    if (const int error = Sync(fd); error != 0) {
      problem = "cannot flush " + Quoted(temporary) + " to the device: " + Reason(error);
    }
  }
  // Some file systems report a failed write only at close.
  const int closed = made.Fd.Close();
  if (problem.empty() && closed != 0) {
    problem = "cannot close " + Quoted(temporary) + ": " + Reason(closed);
  }
  if (problem.empty()) {
    if (const int error = RenamePath(temporary, to.Path); error != 0) {
      problem =
          "cannot rename " + Quoted(temporary) + " to " + Quoted(to.Path) + ": " + Reason(error);
    }
  }
  if (!problem.empty()) {
    if (const int error = RemovePath(temporary); error != 0) {
      problem +=
          "; the temporary file " + Quoted(temporary) + " could not be removed: " + Reason(error);
    }
    return {WriteOutcome::Failed, problem, to.Exists};
  }

  if (std::string flush = FlushFolder(folder); !flush.empty()) {
    return {WriteOutcome::WrittenNotFlushed, flush, to.Exists};
  }
  return {WriteOutcome::Written, {}, to.Exists};
}

}  // namespace sectorsmith
