#include "files/io/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

namespace sectorsmith {
namespace {

// The faults a test has set, and how many calls of each one's kind have
// passed.
struct FaultState {
  struct Set {
    IoFault Fault;
    int Seen = 0;
    bool Struck = false;
  };
  std::vector<Set> Faults;
  int Error = 0;  // the error of the fault that struck last
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// Whether this call of `call` is the one to fail. `isShort` is set when the
// fault asks for a short write instead.
bool Strikes(IoCall call, bool* isShort = nullptr) {
  FaultState& state = Faults();
  for (FaultState::Set& set : state.Faults) {
    if (set.Struck || set.Fault.Call != call) continue;
    if (set.Seen++ < set.Fault.After) return false;
    set.Struck = true;
    if (set.Fault.Before) {
      set.Fault.Before();
      return false;
    }
    if (isShort) *isShort = set.Fault.Short;
    state.Error = set.Fault.Error;
    return true;
  }
  return false;
}

int FaultError() { return Faults().Error; }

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

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return 0;
  if (Strikes(IoCall::Close)) {
    ::close(fd);
    return FaultError();
  }
  return ::close(fd) == 0 ? 0 : errno;
}

int Descriptor::Release() { return std::exchange(fd_, -1); }

ScopedIoFault::ScopedIoFault(const IoFault& fault) : ScopedIoFault(std::vector<IoFault>{fault}) {}

ScopedIoFault::ScopedIoFault(const std::vector<IoFault>& faults) {
  Faults() = {};
  for (const IoFault& fault : faults) Faults().Faults.push_back({fault});
}

ScopedIoFault::~ScopedIoFault() { Faults() = {}; }

bool ScopedIoFault::Struck() const {
  const std::vector<FaultState::Set>& faults = Faults().Faults;
  return std::all_of(faults.begin(), faults.end(),
                     [](const FaultState::Set& set) { return set.Struck; });
}

Opened OpenPath(const std::string& path, int flags, mode_t mode) {
  return OpenAt(AT_FDCWD, path, flags, mode);
}

Opened OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
  if (Strikes(IoCall::Open)) return {Descriptor(), FaultError()};
  if ((flags & O_TMPFILE) == O_TMPFILE && Strikes(IoCall::OpenUnnamed)) {
    return {Descriptor(), FaultError()};
  }
  while (true) {
    const int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return {Descriptor(fd), 0};
    if (errno != EINTR) return {Descriptor(), errno};
  }
}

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

int ReadOn(int fd, std::span<char> into, size_t& got) {
  got = 0;
  while (true) {
    if (Strikes(IoCall::Read)) return FaultError();
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    got = static_cast<size_t>(n);
    return 0;
  }
}

int ReadAll(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  Opened file = OpenPath(path, O_RDONLY | O_NOCTTY);
  if (!file.Fd.Ok()) return file.Error;
  std::vector<char> chunk(1 << 16);
  while (bytes.size() <= limit) {
    size_t got = 0;
    if (const int error = ReadOn(file.Fd.Get(), chunk, got); error != 0) return error;
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got));
  }
  return 0;
}

int WriteAt(int fd, int64_t offset, std::span<const char> bytes, size_t& put) {
  put = 0;
  while (put < bytes.size()) {
    size_t want = bytes.size() - put;
    bool isShort = false;
    if (Strikes(IoCall::Write, &isShort)) {
      if (!isShort || want < 2) return FaultError();
      want /= 2;
    }
    const ssize_t n = ::pwrite(fd, bytes.data() + put, want,
                               static_cast<off_t>(offset + static_cast<int64_t>(put)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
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

int SendOn(int fd, std::span<const char> bytes, size_t& put) {
  put = 0;
  while (put < bytes.size()) {
    if (Strikes(IoCall::Send)) return FaultError();
    const ssize_t n = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EPIPE;
    put += static_cast<size_t>(n);
  }
  return 0;
}

int MakePrivateFolder(std::string& pattern) {
  if (Strikes(IoCall::MakeFolder)) return FaultError();
  return ::mkdtemp(pattern.data()) != nullptr ? 0 : errno;
}

int RemoveTree(const std::string& path) {
  if (Strikes(IoCall::RemoveTree)) return FaultError();
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return error ? error.value() : 0;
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

int SyncFolder(const std::string& folder) {
  Opened opened = OpenPath(folder, O_RDONLY | O_DIRECTORY);
  if (!opened.Fd.Ok()) return opened.Error;
  const int synced = Sync(opened.Fd.Get());
  const int closed = opened.Fd.Close();
  if (synced != 0 && synced != EINVAL) return synced;
  return closed;
}

int LinkOpened(int fd, const std::string& path) {
  if (Strikes(IoCall::Link)) return FaultError();
  // Through /proc, which needs no privilege, where AT_EMPTY_PATH would.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int RenamePath(const std::string& from, const std::string& to) {
  if (Strikes(IoCall::Rename)) return FaultError();
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (Strikes(IoCall::Rename)) return FaultError();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

int LinkPath(const std::string& from, const std::string& to) {
  if (Strikes(IoCall::Link)) return FaultError();
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemovePath(const std::string& path) {
  if (Strikes(IoCall::Remove)) return FaultError();
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int CopyBytes(int from, int to, int64_t first, int64_t end) {
  if (first >= end) return 0;
  int64_t done = first;
  while (done < end) {
    loff_t in = done, out = done;
    const ssize_t n =
        Strikes(IoCall::Copy)
            ? (errno = FaultError(), -1)
            : ::copy_file_range(from, &in, to, &out, static_cast<size_t>(end - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      break;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;  // `from` shrank under us
    done += n;
  }
  // By hand where the kernel would not.
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(end - done, 1 << 20)));
  while (done < end) {
    const auto want = static_cast<size_t>(std::min<int64_t>(end - done, buffer.size()));
    size_t got = 0, put = 0;
    if (const int error = ReadAt(from, done, std::span(buffer).first(want), got); error != 0) {
      return error;
    }
    if (got == 0) return EIO;
    if (const int error = WriteAt(to, done, std::span(buffer).first(got), put); error != 0) {
      return error;
    }
    done += static_cast<int64_t>(got);
  }
  return 0;
}

int CloneFile(int from, int to) {
  if (Strikes(IoCall::Clone)) return FaultError();
  return ::ioctl(to, FICLONE, from) == 0 ? 0 : errno;
}

int MakePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  if (Strikes(IoCall::Pipe)) return FaultError();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  readEnd = Descriptor(ends[0]);
  writeEnd = Descriptor(ends[1]);
  return 0;
}

namespace {
constexpr std::string_view kHiddenStart = ".sectorsmith-", kHiddenEnd = ".tmp";
constexpr size_t kHiddenDigits = 16;

// The check digits of a hidden name: the random half mixed (splitmix64's
// finaliser) with a constant of ours, so that another program's name that
// only looks alike fails it.
uint32_t HiddenCheck(uint32_t drawn) {
  uint64_t z = (uint64_t{drawn} << 32 | drawn) ^ 0x5ec7'0a5e'17a4'e00dULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(z ^ (z >> 31));
}
}  // namespace

std::string HiddenPath(const std::string& folder) {
  static std::mt19937 random{std::random_device{}()};
  const uint32_t drawn = random();
  char digits[kHiddenDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x%08x", drawn, HiddenCheck(drawn));
  return folder + "/" + std::string(kHiddenStart) + digits + std::string(kHiddenEnd);
}

bool IsHiddenName(std::string_view name) {
  if (name.size() != kHiddenStart.size() + kHiddenDigits + kHiddenEnd.size() ||
      !name.starts_with(kHiddenStart) || !name.ends_with(kHiddenEnd)) {
    return false;
  }
  const std::string_view digits = name.substr(kHiddenStart.size(), kHiddenDigits);
  // Lower-case hex only, as HiddenPath writes them.
  if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  const auto half = [&](size_t at) {
    return static_cast<uint32_t>(std::stoul(std::string(digits.substr(at, 8)), nullptr, 16));
  };
  return HiddenCheck(half(0)) == half(8);
}

namespace {

// Calls `found` with the name and the look of each leftover of ours in the
// open folder `folder`, as RemoveLeftovers tells them.
void ForEachLeftover(int folder,
                     const std::function<void(int listed, const char* name,
                                              const struct stat& info)>& found) {
  // A listing of its own: closing it must not close the caller's folder.
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  static const uid_t kUser = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsHiddenName(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(listed, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != kUser) continue;
    found(listed, entry->d_name, info);
  }
  ::closedir(listing);
}

}  // namespace

void RemoveLeftovers(int folder) {
  ForEachLeftover(folder, [](int listed, const char* name, const struct stat&) {
    ::unlinkat(listed, name, 0);
  });
}

int LeftoverNamesOf(const std::string& folder, uint64_t device, uint64_t inode) {
  const Opened opened = OpenPath(folder, O_RDONLY | O_DIRECTORY);
  if (!opened.Fd.Ok()) return 0;
  int names = 0;
  ForEachLeftover(opened.Fd.Get(), [&](int, const char*, const struct stat& info) {
    names += info.st_dev == device && info.st_ino == inode;
  });
  return names;
}

int CopyAttributes(int from, int to, std::string& failed) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;  // a file system without them
    if (size == 0) return 0;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: one was added between the two calls
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    ssize_t size = 0;
    for (;;) {
      size = ::fgetxattr(from, name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    int error = size < 0 ? errno : 0;
    if (error == ENODATA) continue;  // removed since it was listed
    if (error == 0 &&
        ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(size), 0) != 0) {
      error = errno;
    }
    if (error == 0 || name.starts_with("security.")) continue;
    failed = name;
    return error;
  }
  return 0;
}

Opened CreateHidden(const std::string& folder, int flags, mode_t mode, std::string& path) {
  // O_EXCL makes a name clash fail instead of sharing a file.
  Opened made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = HiddenPath(folder);
    made = OpenPath(path, flags | O_CREAT | O_EXCL, mode);
    if (made.Fd.Ok() || made.Error != EEXIST) break;
  }
  return made;
}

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
