#pragma once

// Every open, look, read, write, flush, link and rename of the program's
// own files goes through here: one place that loops on short transfers and
// interrupted calls, closes on every way out, and lets a test make a chosen
// call fail as a sick disk would (an I/O error, a full disk, a short write,
// a flush that fails).
//
// Functions return the system's error number, 0 on success, and leave the
// wording to their callers, which know what they were doing.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/file_probe.h"

namespace sectorsmith {

// A file descriptor owned: closed when it goes out of scope unless Close()
// or Release() took it first.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // The close's error, 0 when it succeeded. Never retried: on Linux the
  // descriptor is gone either way. Some file systems report a failed write
  // only here, so a writer checks it.
  int Close();
  int Release();

 private:
  int fd_ = -1;
};

// The calls that a test can make fail. OpenUnnamed is an open with
// O_TMPFILE (counted as an Open too), which fails as on a file system that
// has no unnamed files; Rename covers both kinds of rename; Copy is the
// kernel's copy between two files (failed with EXDEV, the copy goes by
// hand), Clone a copy that shares their blocks; MakeFolder makes a
// private folder, RemoveTree removes one with all it holds, and Send writes
// on a socket.
enum class IoCall {
  Open,
  OpenUnnamed,
  Read,
  Write,
  SetLength,
  Sync,
  Close,
  Link,
  Rename,
  Remove,
  Copy,
  Clone,
  Pipe,
  MakeFolder,
  RemoveTree,
  Send
};

// Makes call number `After` + 1 of `Call` (counted from when the fault is
// set) fail with `Error`; with `Short`, a Write puts half of what it was
// given, once, and then fails with ENOSPC, as a full disk does; with
// `Before`, the call runs it first and then goes ahead as usual (a file
// that changes under a read). A test sets faults with ScopedIoFault so that
// they never outlive the test; several at once are for calls of different
// kinds (a file system without unnamed files that also fails a write).
struct IoFault {
  IoFault(IoCall call, int after = 0, int error = EIO, bool isShort = false)
      : Call(call), After(after), Error(error), Short(isShort) {}

  IoCall Call;
  int After;
  int Error;
  bool Short;
  std::function<void()> Before;
};

class ScopedIoFault {
 public:
  explicit ScopedIoFault(const IoFault& fault);
  explicit ScopedIoFault(std::initializer_list<IoFault> faults)
      : ScopedIoFault(std::vector<IoFault>(faults)) {}
  explicit ScopedIoFault(const std::vector<IoFault>& faults);
  ~ScopedIoFault();
  ScopedIoFault(const ScopedIoFault&) = delete;
  ScopedIoFault& operator=(const ScopedIoFault&) = delete;
  // Whether every fault has struck yet.
  bool Struck() const;
};

struct Opened {
  Descriptor Fd;
  int Error = 0;  // why not, when Fd is not Ok
};

// open(2), retried when interrupted. O_CLOEXEC is always added.
Opened OpenPath(const std::string& path, int flags, mode_t mode = 0);
// openat(2) against a folder's descriptor, the same way.
Opened OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0);

// Reads into `into` from `offset` until it is full or the file ends;
// `got` says how many bytes came. A read that gives less than asked ends
// it: a regular file or a disk does so only at its end, and nothing else
// is read whole here (a FIFO that has nothing now ends it too).
int ReadAt(int fd, int64_t offset, std::span<char> into, size_t& got);
int ReadAt(int fd, int64_t offset, std::span<uint8_t> into, size_t& got);

// One read(2) where the descriptor stands, for what has no offsets (a
// pipe, a socket): what is there now, up to the size of `into`; `got` is 0
// at the end of the file.
int ReadOn(int fd, std::span<char> into, size_t& got);

// The whole of the file at `path`, read where it has no offsets too (a
// pipe), stopping once more than `limit` bytes came: a caller that gets
// more than `limit` knows the file is longer than it takes.
int ReadAll(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);

// Writes all of `bytes` at `offset`; `put` says how many went. A write
// that takes nothing is a full disk (ENOSPC).
int WriteAt(int fd, int64_t offset, std::span<const char> bytes, size_t& put);
int WriteAt(int fd, int64_t offset, std::span<const uint8_t> bytes, size_t& put);

// Writes all of `bytes` where the descriptor stands, for what has no
// offsets (a pipe, a terminal); `put` says how many went.
int WriteOn(int fd, std::span<const uint8_t> bytes, size_t& put);

// ftruncate(2): the file is `length` bytes long.
int SetLength(int fd, int64_t length);

// fsync(2).
int Sync(int fd);

// Flushes a folder, so that a new name in it lasts. A file system that
// cannot flush folders (EINVAL) counts as flushed.
int SyncFolder(const std::string& folder);

// Gives the unnamed file of `fd` (made with O_TMPFILE) the name `path`;
// fails with EEXIST when the name is taken.
int LinkOpened(int fd, const std::string& path);

// rename(2).
int RenamePath(const std::string& from, const std::string& to);

// renameat2(2) with RENAME_NOREPLACE: fails with EEXIST when `to` is
// taken, and with EINVAL where the file system cannot rename so.
int RenameNoReplace(const std::string& from, const std::string& to);

// link(2), a second name `to` for the file `from`.
int LinkPath(const std::string& from, const std::string& to);

// unlink(2): the name `path` goes.
int RemovePath(const std::string& path);

// Copies bytes `first` to `end` - 1 of the file open as `from` to the same
// place in the file open as `to`: by the kernel where it can, else by hand.
// EIO when `from` ends before `end`.
int CopyBytes(int from, int to, int64_t first, int64_t end);

// Makes the file open as `to` share every block of the file open as `from`
// (FICLONE), on a file system that can; any other refuses.
int CloneFile(int from, int to);

// pipe2(2) with O_CLOEXEC: what is written on `writeEnd` is read on
// `readEnd`.
int MakePipe(Descriptor& readEnd, Descriptor& writeEnd);

// Makes a folder only its owner may enter (mkdtemp(3)): `pattern` ends in
// "XXXXXX", which becomes the folder's own name. 0, or why not.
int MakePrivateFolder(std::string& pattern);

// Removes `path` and everything below it; a link is removed, not what it
// leads to. What cannot be removed stays; 0 when all of it went.
int RemoveTree(const std::string& path);

// send(2) of all of `bytes` on a socket, without SIGPIPE from a peer that
// went away (EPIPE instead).
int SendOn(int fd, std::span<const char> bytes, size_t& put);

// The hidden files Sectorsmith makes while it writes one of its own,
// ".sectorsmith-<16 hex digits>.tmp" in the file's folder: the first 8
// digits are drawn at random, the last 8 are a check of them, so that a
// name of ours is told from another program's file that looks alike.
// HiddenPath gives a path for one, IsHiddenName says whether a name is one
// of ours (its check holds), and CreateHidden makes a new one with
// O_CREAT | O_EXCL, `flags` and `mode`, under a name nobody else has
// (`path` says which).
std::string HiddenPath(const std::string& folder);
bool IsHiddenName(std::string_view name);
Opened CreateHidden(const std::string& folder, int flags, mode_t mode, std::string& path);

// Removes what runs of ours that were killed while writing left in the
// open folder `folder`: regular files under a hidden name of ours
// (IsHiddenName) that belong to whom we run as. Anything else, however
// it is named, stays. Only for a caller that holds the folder's write lock
// (file_lock.h), so that no live run of ours is writing one of them.
void RemoveLeftovers(int folder);

// How many of the names in `folder` that RemoveLeftovers would remove are
// names of the file `device`, `inode`: a killed run's second name of an
// image, which the next run that writes there removes.
int LeftoverNamesOf(const std::string& folder, uint64_t device, uint64_t inode);

// Gives the file open as `to` every extended attribute of the file open as
// `from` (its POSIX access list among them, which is one). An attribute of
// the "security." kind that the system will not copy is left to it, as it
// labels each new file itself. Returns 0, or the error and in `failed` the
// name of the attribute that could not be copied.
int CopyAttributes(int from, int to, std::string& failed);

// The folder of `path` as open(2) takes it: "." for a bare name, "/" for
// a file in the root.
std::string FolderOf(const std::string& path);

// Looking at an input file without reading it. ProbeFile measures the file
// at `path` without opening it; only a regular file that we may read
// passes. ProbeOpened does the same for a file already open, ProbeFailure
// words an open that failed with `error`.
FileProbe ProbeFile(const std::string& path);
FileProbe ProbeOpened(int fd);
FileProbe ProbeFailure(int error);

// The system's words for `error`: the one place they come from, for both
// front ends.
std::string ErrorText(int error);

// A call of the door that failed: the system's error (ErrorText words it),
// the step that failed and the file it was done to, so that each caller
// words it for its own users. The steps are those of a NewFile.
struct IoError {
  enum class Operation {
    None,
    Make,     // making the file in its folder; File is the folder
    Flush,    // fsync of the new file
    Name,     // giving the unnamed file its hidden name; File is the folder
    Close,    // closing it (some file systems report a failed write only here)
    Replace,  // renaming it over the target; File is the target
    Add,      // naming it as the target, which must be free; File is the target
  };
  int Errno = 0;
  Operation Step = Operation::None;
  std::string File;

  explicit operator bool() const { return Step != Operation::None; }
  // Whether a file appeared at the target while the new one was made.
  bool TargetTaken() const { return Step == Operation::Add && Errno == EEXIST; }
};

}  // namespace sectorsmith
