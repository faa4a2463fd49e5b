#include "files/io/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "files/io/file_io.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// Between two tries of a waiting run: short beside a load and a save.
constexpr std::chrono::milliseconds kRetry{10};

// The folder `path` is replaced in: its own, or for a link the folder of
// the file it leads to, which is where the new file is renamed into.
std::string FolderToLock(const std::string& path) {
  std::string file = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
      file = resolved;
      std::free(resolved);
    }
  }
  return FolderOf(file);
}

// "5 seconds", "1 second", "200 milliseconds".
std::string WaitText(std::chrono::milliseconds wait) {
  const int64_t ms = wait.count();
  if (ms % 1000 == 0) return CountText(ms / 1000, "second");
  return CountText(ms, "millisecond");
}

}  // namespace

std::chrono::milliseconds LockWait() {
  const char* given = std::getenv("SECTORSMITH_LOCK_WAIT_MS");
  if (given == nullptr) return kLockWait;
  const std::string_view text(given);
  int64_t ms = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // Past a day is no wait a run means, and far past it the deadline
  // would not fit the clock.
  constexpr int64_t kDay = 24 * 60 * 60 * 1000;
  if (error != std::errc() || end != text.data() + text.size() || ms < 0 || ms > kDay) {
    return kLockWait;
  }
  return std::chrono::milliseconds(ms);
}

bool WriteLock::Covers(const std::string& path) const {
  if (!folder_.Ok()) return false;
  struct stat held {
  }, folder{};
  return ::fstat(folder_.Get(), &held) == 0 && ::stat(FolderToLock(path).c_str(), &folder) == 0 &&
         held.st_dev == folder.st_dev && held.st_ino == folder.st_ino;
}

LockResult LockForWriting(const std::string& path, std::chrono::milliseconds wait) {
  Opened folder = OpenPath(FolderToLock(path), O_RDONLY | O_DIRECTORY);
  if (!folder.Fd.Ok()) return {WriteLock(Descriptor()), {}};
  const int fd = folder.Fd.Get();
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Every run that writes in the folder takes this lock first, so here
      // no live run of ours is writing a hidden file in it.
      RemoveLeftovers(fd);
      return {WriteLock(std::move(folder.Fd)), {}};
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return {WriteLock(Descriptor()), {}};
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetry, until - now));
  }
  return {std::nullopt, "another Sectorsmith run is changing " + Quoted(OneLine(path)) +
                            " or another file in its folder, and was still at it after " +
                            WaitText(wait) + "; try again once it is done"};
}

}  // namespace sectorsmith
