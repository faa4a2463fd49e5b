/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target,
 * so that a reader finds either the old content or the whole new one. ReplaceFile runs the steps
 * in a fixed order: resolve the target, create, set permissions, fill, flush, close, rename, flush
 * the folder. WriteFileAtomically is the same path with bytes already in memory. Problems travel
 * as text, empty meaning success, and a step before the rename is skipped once there is one. A
 * failure up to the rename leaves the old file in place; a later one is reported as written but
 * not flushed.
 */
#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "layout/text.h"

namespace sectorsmith {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// "a/b.img" gives "a", "b.img" gives "." and "/b.img" gives "/", which the plain cut would turn
// into an empty name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

struct Destination {
  std::string Path;  // the file to replace, links followed
  bool Exists = false;
  // Permission bits of the old file, meaningful only when Exists is set.
  mode_t Mode = 0;
  std::string Problem;  // set when the target cannot be written at all
};

Destination Resolve(const std::string& target) {
  Destination to{target, false, 0, {}};
  if (target.empty()) return {{}, false, 0, "no file name was given"};
  struct stat info {};
  // lstat looks at a link itself. The link has to be noticed here, because a rename onto its name
  // would replace the link and not the file behind it.
  if (::lstat(target.c_str(), &info) != 0) {
    // A missing target is no problem: it will be a new file, with Exists left false.
    if (errno == ENOENT) return to;
    return {{}, false, 0, "cannot look at " + Quoted(target) + ": " + Reason(errno)};
  }
  if (S_ISLNK(info.st_mode)) {
    // Given a null buffer, realpath allocates the result, which is freed below once copied. It
    // fails on a link that leads nowhere.
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) {
      return {{}, false, 0, "it is a link that cannot be followed: " + Reason(errno)};
    }
    to.Path = resolved;
    std::free(resolved);
    // Until here `info` describes the link; the type tests and Mode below need the file it leads
    // to.
    if (::stat(to.Path.c_str(), &info) != 0) {
      return {{}, false, 0, "cannot look at " + Quoted(to.Path) + ": " + Reason(errno)};
    }
  }
  // These are never replaced, so there is no old file whose fate to report.
  if (S_ISDIR(info.st_mode)) return {{}, false, 0, "it is a folder"};
  if (!S_ISREG(info.st_mode)) return {{}, false, 0, "it is not a regular file"};
  to.Exists = true;
  // The mask drops the file type: 0100644 becomes 0644.
  to.Mode = info.st_mode & 07777;
  return to;
}

// A new, hidden file in `folder` that nobody else has opened: O_EXCL makes
// a name clash fail instead of sharing a file.
int CreateTemporary(const std::string& folder, std::string& path, int& error) {
  static std::mt19937_64 random{std::random_device{}()};
  constexpr int kTries = 100;
  // Only a name clash is worth another try. After the last one `error` still holds EEXIST for the
  // caller's message.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // It must be in the target's own folder, since rename cannot move a file between file systems.
    path = folder + "/.sectorsmith-" + suffix + ".tmp";
    // 0666 less the umask is what a new target ends up with; for an existing one ReplaceFile sets
    // the old mode afterwards.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    error = errno;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Empty on success, else what went wrong.
std::string WriteAll(int fd, const std::string& path, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if 600 of 1000 go out, the next round starts at 600.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot write " + Quoted(path) + ": " + Reason(errno);
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) {
      return "cannot write " + Quoted(path) + ": only " + std::to_string(done) + " of " +
             std::to_string(bytes.size()) + " bytes went out";
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Empty on success. Some file systems cannot flush a folder and say EINVAL;
// there the rename is as safe as that file system makes it.
std::string FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "its folder " + Quoted(folder) + " could not be opened: " + Reason(errno);
  std::string problem;
  if (::fsync(fd) != 0 && errno != EINVAL) {
    problem = "its folder " + Quoted(folder) + " could not be flushed: " + Reason(errno);
  }
  // An earlier fsync problem is kept rather than overwritten by one from close.
  if (::close(fd) != 0 && problem.empty()) {
    problem = "its folder " + Quoted(folder) + " could not be closed: " + Reason(errno);
  }
  return problem;
}

}  // namespace

WriteResult WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes) {
  return ReplaceFile(
      target, [&](int fd, const std::string& temporary) { return WriteAll(fd, temporary, bytes); });
}

// `fill` gets the open descriptor and the temporary's name for its messages, and returns empty on
// success. It must leave the descriptor open, as it is flushed and closed here.
WriteResult ReplaceFile(const std::string& target, const FillFile& fill) {
  const Destination to = Resolve(target);
  if (!to.Problem.empty()) return {WriteOutcome::Failed, to.Problem, to.Exists};
  const std::string folder = FolderOf(to.Path);

  std::string temporary;
  int error = 0;
  const int fd = CreateTemporary(folder, temporary, error);
  if (fd < 0) {
    return {WriteOutcome::Failed,
            "cannot create a temporary file in " + Quoted(folder) + ": " + Reason(error),
            to.Exists};
  }

  std::string problem;
  // Done before the filling, so the content of a 0600 file does not sit under wider default
  // permissions meanwhile. Unlike the mode given to open, fchmod ignores the umask.
  if (to.Exists && ::fchmod(fd, to.Mode) != 0) {
    problem =
        "cannot give " + Quoted(temporary) + " the permissions of the old file: " + Reason(errno);
  }
  if (problem.empty()) problem = fill(fd, temporary);
  // The data must reach the device before the rename, or a crash could leave the target's name on
  // a file whose content was not stored.
  if (problem.empty() && ::fsync(fd) != 0) {
    problem = "cannot flush " + Quoted(temporary) + " to the device: " + Reason(errno);
  }
  // Some file systems report a failed write only at close.
  const int closed = ::close(fd);
  if (problem.empty() && closed != 0) {
    problem = "cannot close " + Quoted(temporary) + ": " + Reason(errno);
  }
  // Renames onto the resolved path, so a link given as target stays a link.
  if (problem.empty() && ::rename(temporary.c_str(), to.Path.c_str()) != 0) {
    problem =
        "cannot rename " + Quoted(temporary) + " to " + Quoted(to.Path) + ": " + Reason(errno);
  }
  // The rename did not happen, so only the temporary needs removing.
  if (!problem.empty()) {
    if (::unlink(temporary.c_str()) != 0) {
      problem +=
          "; the temporary file " + Quoted(temporary) + " could not be removed: " + Reason(errno);
    }
    return {WriteOutcome::Failed, problem, to.Exists};
  }

  // The new name is an entry in the folder, which needs a flush of its own. The new content is
  // already in place, hence an outcome other than Failed.
  if (std::string flush = FlushFolder(folder); !flush.empty()) {
    return {WriteOutcome::WrittenNotFlushed, flush, to.Exists};
  }
  return {WriteOutcome::Written, {}, to.Exists};
}

}  // namespace sectorsmith
