#include "layout/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sectorsmith {
namespace {

FileProbe Failed(ProbeError error, std::string reason) { return {error, 0, std::move(reason)}; }

FileProbe FromErrno(int error) {
  const bool missing = error == ENOENT || error == ENOTDIR;
  return Failed(missing ? ProbeError::Missing : ProbeError::Unreadable, std::strerror(error));
}

FileProbe FromStat(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return Failed(ProbeError::Folder, "it is a folder");
  if (!S_ISREG(info.st_mode)) return Failed(ProbeError::NotRegular, "it is not a regular file");
  return {ProbeError::None, static_cast<int64_t>(info.st_size), {}};
}

}  // namespace

FileProbe ProbeFile(const std::string& path) {
  if (path.empty()) return Failed(ProbeError::Missing, std::strerror(ENOENT));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FromErrno(errno);
  if (FileProbe kind = FromStat(info); !kind.Ok()) return kind;

  // The name may have been swapped between stat and open; the size that
  // counts is the one of what we opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  const bool measured = ::fstat(fd, &info) == 0;
  const int error = errno;
  ::close(fd);
  if (!measured) return FromErrno(error);
  return FromStat(info);
}

}  // namespace sectorsmith
