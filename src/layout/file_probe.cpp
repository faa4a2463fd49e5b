#include "layout/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sectorsmith {
namespace {

FileProbe Failed(ProbeError error, std::string reason) {
  return {error, 0, std::move(reason), 0, 0};
}

FileProbe FromErrno(int error) {
  const bool missing = error == ENOENT || error == ENOTDIR;
  return Failed(missing ? ProbeError::Missing : ProbeError::Unreadable, std::strerror(error));
}

FileProbe FromStat(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return Failed(ProbeError::Folder, "it is a folder");
  if (!S_ISREG(info.st_mode)) return Failed(ProbeError::NotRegular, "it is not a regular file");
  return {ProbeError::None, static_cast<int64_t>(info.st_size), {}, info.st_dev, info.st_ino};
}

}  // namespace

FileProbe ProbeFailure(int error) { return FromErrno(error); }

FileProbe ProbeOpened(int fd) {
  struct stat info;  // filled by fstat, read only when it succeeds
  if (::fstat(fd, &info) != 0) return FromErrno(errno);
  return FromStat(info);
}

FileProbe ProbeFile(const std::string& path) {
  if (path.empty()) return Failed(ProbeError::Missing, std::strerror(ENOENT));
  struct stat info;  // filled by stat, read only when it succeeds
  if (::stat(path.c_str(), &info) != 0) return FromErrno(errno);
  FileProbe kind = FromStat(info);
  if (!kind.Ok()) return kind;
  // The owner's own read bit decides for the owner, whatever the others'
  // bits or an access list say; this spares the usual file a second call.
  // Asked once: the program never changes whom it runs as.
  static const uid_t kUser = ::geteuid();
  if (info.st_uid == kUser && (info.st_mode & S_IRUSR) != 0) return kind;
  // Asking beats opening: no device or FIFO is ever opened (stat has sorted
  // those out).
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return FromErrno(errno);
  return kind;
}

}  // namespace sectorsmith
