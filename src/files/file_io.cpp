/*
 * Wraps the system calls for files so that failures come back as errno values, with 0 for success,
 * and interrupted reads, writes and syncs are tried again. Descriptor owns an open file and closes
 * it once. Most wrappers first ask Strikes, which lets a test make one chosen call fail; that
 * fault is a single state for the whole process, set and cleared by ScopedIoFault. The probes
 * stand apart: they report a path's or descriptor's kind, size and identity without opening
 * anything and take no part in the faults.
 */
#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace sectorsmith {
namespace {

// The fault a test has set, and how many calls of its kind have passed.
struct FaultState {
  std::optional<IoFault> Fault;
  int Seen = 0;
  bool Struck = false;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// Whether this call of `call` is the one to fail. `isShort` is set when the
// fault asks for a short write instead.
bool Strikes(IoCall call, bool* isShort = nullptr) {
  FaultState& state = Faults();
  if (!state.Fault || state.Struck || state.Fault->Call != call) return false;
  // With After at 2, two calls of this kind pass and the third is struck.
  if (state.Seen++ < state.Fault->After) return false;
  // Set before the hook runs, so file calls made inside it cannot strike again.
  state.Struck = true;
  // With a hook the call itself does not fail: the hook changes something just before it, then the
  // call goes ahead.
  if (state.Fault->Before) {
    state.Fault->Before();
    return false;
  }
  if (isShort) *isShort = state.Fault->Short;
  return true;
}

// Valid only after Strikes has returned true, which proves that a fault is set.
int FaultError() { return Faults().Fault->Error; }

FileProbe ProbeFailed(ProbeError error, std::string reason) {
  return {error, 0, std::move(reason), 0, 0};
}

FileProbe FromErrno(int error) {
  const bool missing = error == ENOENT || error == ENOTDIR;
  return ProbeFailed(missing ? ProbeError::Missing : ProbeError::Unreadable, ErrorText(error));
}

FileProbe FromStat(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return ProbeFailed(ProbeError::Folder, "it is a folder");
  if (!S_ISREG(info.st_mode)) {
    return ProbeFailed(ProbeError::NotRegular, "it is not a regular file");
  }
  return {ProbeError::None, static_cast<int64_t>(info.st_size), {}, info.st_dev, info.st_ino};
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Without the self-check, an assignment to itself would close the file and keep its dead number.
// An error in closing the old file is dropped here, as in the destructor; a caller that needs it
// uses Close.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Close() {
  // Given up before closing, so the destructor cannot close the number a second time, even when
  // close fails.
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return 0;
  // The file is really closed under a fault too, so that a test leaks no descriptor.
  if (Strikes(IoCall::Close)) {
    ::close(fd);
    return FaultError();
  }
  // Not repeated on EINTR: on Linux the descriptor is gone by then, and its number may already
  // belong to another file.
  return ::close(fd) == 0 ? 0 : errno;
}

int Descriptor::Release() { return std::exchange(fd_, -1); }

ScopedIoFault::ScopedIoFault(const IoFault& fault) { Faults() = {fault, 0, false}; }

// Clears the fault and does not bring back an earlier one, so these objects do not nest.
ScopedIoFault::~ScopedIoFault() { Faults() = {}; }

bool ScopedIoFault::Struck() const { return Faults().Struck; }

Opened OpenPath(const std::string& path, int flags, mode_t mode) {
  return OpenAt(AT_FDCWD, path, flags, mode);
}

Opened OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
  if (Strikes(IoCall::Open)) return {Descriptor(), FaultError()};
  while (true) {
    const int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return {Descriptor(fd), 0};
    if (errno != EINTR) return {Descriptor(), errno};
  }
}

// Returning 0 does not mean that `into` is full: at the end of the file, or where a read would
// block, `got` is smaller. On an error it tells how much came before.
int ReadAt(int fd, int64_t offset, std::span<char> into, size_t& got) {
  got = 0;
  while (got < into.size()) {
    if (Strikes(IoCall::Read)) return FaultError();
    const ssize_t n = ::pread(fd, into.data() + got, into.size() - got,
                              static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0) return errno;
    got += static_cast<size_t>(n);
    // One more call would only find the end: a file of thousands of inputs
    // would pay it thousands of times.
    if (got < into.size()) return 0;
  }
  return 0;
}

int ReadAt(int fd, int64_t offset, std::span<uint8_t> into, size_t& got) {
  return ReadAt(fd, offset, std::span(reinterpret_cast<char*>(into.data()), into.size()), got);
}

// `put` holds the bytes written even when an error is returned.
int WriteAt(int fd, int64_t offset, std::span<const char> bytes, size_t& put) {
  put = 0;
  while (put < bytes.size()) {
    size_t want = bytes.size() - put;
    bool isShort = false;
    if (Strikes(IoCall::Write, &isShort)) {
      // A short write puts down half and then reports a full disk: of 100 bytes, 50 are written
      // before ENOSPC. A single byte has no half, so it fails outright.
      if (!isShort || want < 2) return FaultError();
      want /= 2;
    }
    const ssize_t n = ::pwrite(fd, bytes.data() + put, want,
                               static_cast<off_t>(offset + static_cast<int64_t>(put)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Taken as a full disk, since trying again could go on forever.
    if (n == 0) return ENOSPC;
    put += static_cast<size_t>(n);
    if (isShort) return ENOSPC;
  }
  return 0;
}

int WriteAt(int fd, int64_t offset, std::span<const uint8_t> bytes, size_t& put) {
  return WriteAt(fd, offset, std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 put);
}

// Writes at the descriptor's own position and moves it, unlike WriteAt. It passes no `isShort`, so
// a short fault fails the call outright.
int WriteOn(int fd, std::span<const uint8_t> bytes, size_t& put) {
  put = 0;
  while (put < bytes.size()) {
    if (Strikes(IoCall::Write)) return FaultError();
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    put += static_cast<size_t>(n);
  }
  return 0;
}

int SetLength(int fd, int64_t length) {
  if (Strikes(IoCall::SetLength)) return FaultError();
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int Sync(int fd) {
  if (Strikes(IoCall::Sync)) return FaultError();
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Makes names created, renamed or removed in the folder last through a crash; syncing the file
// alone does not cover its entry.
int SyncFolder(const std::string& folder) {
  Opened opened = OpenPath(folder, O_RDONLY | O_DIRECTORY);
  if (!opened.Fd.Ok()) return opened.Error;
  const int synced = Sync(opened.Fd.Get());
  const int closed = opened.Fd.Close();
  // EINVAL means that the file system cannot sync a folder, which is no failure here. A sync error
  // goes before a close error.
  if (synced != 0 && synced != EINVAL) return synced;
  return closed;
}

int LinkOpened(int fd, const std::string& path) {
  if (Strikes(IoCall::Link)) return FaultError();
  // Through /proc, which needs no privilege, where AT_EMPTY_PATH would.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link, so it must be followed to reach the open file. An existing
  // `path` makes this fail with EEXIST, whereas RenamePath replaces its target.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int RenamePath(const std::string& from, const std::string& to) {
  if (Strikes(IoCall::Rename)) return FaultError();
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {
constexpr std::string_view kHiddenStart = ".sectorsmith-", kHiddenEnd = ".tmp";
constexpr size_t kHiddenDigits = 16;
}  // namespace

// Only makes up a name, 64 random bits as 16 hex digits; the generator is seeded once per process.
std::string HiddenPath(const std::string& folder) {
  static std::mt19937_64 random{std::random_device{}()};
  char digits[kHiddenDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
  return folder + "/" + std::string(kHiddenStart) + digits + std::string(kHiddenEnd);
}

bool IsHiddenName(std::string_view name) {
  // 13, 16 and 4 characters, 33 in all. The middle ones are not compared.
  return name.size() == kHiddenStart.size() + kHiddenDigits + kHiddenEnd.size() &&
         name.starts_with(kHiddenStart) && name.ends_with(kHiddenEnd);
}

Opened CreateHidden(const std::string& folder, int flags, mode_t mode, std::string& path) {
  // O_EXCL makes a name clash fail instead of sharing a file.
  Opened made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = HiddenPath(folder);
    made = OpenPath(path, flags | O_CREAT | O_EXCL, mode);
    // Only a name clash is worth another name. `path` is left at the last one tried, even on
    // failure.
    if (made.Fd.Ok() || made.Error != EEXIST) break;
  }
  return made;
}

// "a/b.img" gives "a", "/b.img" gives "/" and a bare "b.img" gives ".", so the result can always
// be opened as a path.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileProbe ProbeFailure(int error) { return FromErrno(error); }

FileProbe ProbeOpened(int fd) {
  struct stat info;  // filled by fstat, read only when it succeeds
  if (::fstat(fd, &info) != 0) return FromErrno(errno);
  return FromStat(info);
}

FileProbe ProbeFile(const std::string& path) {
  if (path.empty()) return ProbeFailed(ProbeError::Missing, ErrorText(ENOENT));
  struct stat info;  // filled by stat, read only when it succeeds
  // Follows symbolic links, so a link is judged by what it points to.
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

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace sectorsmith
