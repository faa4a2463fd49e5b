#include "files/io/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/io/file_io.h"
#include "files/io/new_file.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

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
    return {{}, false, 0, "cannot look at " + Quoted(target) + ": " + ErrorText(errno)};
  }
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) {
      return {{}, false, 0, "it is a link that cannot be followed: " + ErrorText(errno)};
    }
    to.Path = resolved;
    std::free(resolved);
    if (::stat(to.Path.c_str(), &info) != 0) {
      return {{}, false, 0, "cannot look at " + Quoted(to.Path) + ": " + ErrorText(errno)};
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
    return "cannot write " + Quoted(path) + ": " + ErrorText(error);
  }
  return {};
}

// What the step of NewFile::Replace that failed says in a save; empty
// when none did. Naming the unnamed file is making its temporary file.
std::string ReplaceProblem(const IoError& failed, const std::string& folder,
                           const std::string& temporary) {
  switch (failed.Step) {
    case IoError::Operation::None:
      return {};
    case IoError::Operation::Flush:
      return "cannot flush " + Quoted(temporary) + " to the device: " + ErrorText(failed.Errno);
    case IoError::Operation::Close:
      return "cannot close " + Quoted(temporary) + ": " + ErrorText(failed.Errno);
    case IoError::Operation::Replace:
      return "cannot rename " + Quoted(temporary) + " to " + Quoted(failed.File) + ": " +
             ErrorText(failed.Errno);
    case IoError::Operation::Make:
    case IoError::Operation::Name:
    case IoError::Operation::Add:
      break;
  }
  return "cannot create a temporary file in " + Quoted(folder) + ": " + ErrorText(failed.Errno);
}

// Empty on success. Some file systems cannot flush a folder; there the
// rename is as safe as that file system makes it.
std::string FlushFolder(const std::string& folder) {
  if (const int error = SyncFolder(folder); error != 0) {
    return "its folder " + Quoted(folder) + " could not be flushed: " + ErrorText(error);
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

  NewFile file;
  if (const IoError made = file.Make(folder, O_WRONLY, 0666)) {
    return {WriteOutcome::Failed,
            "cannot create a temporary file in " + Quoted(folder) + ": " + ErrorText(made.Errno),
            to.Exists};
  }
  const std::string& temporary = file.Temporary();

  std::string problem;
  if (to.Exists && ::fchmod(file.Get(), to.Mode) != 0) {
    problem = "cannot give " + Quoted(temporary) +
              " the permissions of the old file: " + ErrorText(errno);
  }
  if (problem.empty()) problem = fill(file.Get(), temporary);
  if (problem.empty()) problem = ReplaceProblem(file.Replace(to.Path), folder, temporary);
  if (!problem.empty()) {
    if (const int error = file.Discard(); error != 0) {
      problem += "; the temporary file " + Quoted(temporary) +
                 " could not be removed: " + ErrorText(error);
    }
    return {WriteOutcome::Failed, problem, to.Exists};
  }

  if (std::string flush = FlushFolder(folder); !flush.empty()) {
    return {WriteOutcome::WrittenNotFlushed, flush, to.Exists};
  }
  return {WriteOutcome::Written, {}, to.Exists};
}

}  // namespace sectorsmith
