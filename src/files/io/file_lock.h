#pragma once

// Keeping two Sectorsmith runs from changing one file at the same time, so
// that neither loses what the other wrote: a run that means to replace a
// file takes its lock first and holds it until the file is written.
//
// The lock is an flock on the FOLDER the file is replaced in, not on the
// file: a replaced file is a new file renamed over the old, so a lock on
// the old one would guard nothing once the first run has saved, and a file
// that does not exist yet has nothing to lock. The price is that two runs
// writing different files of one folder take turns too; each holds the
// lock only for a load and a save. Only Sectorsmith runs heed the lock.
//
// An flock belongs to the open folder, not to the process: a run that
// takes the lock twice waits for itself. Hand the lock already held to
// whatever would take it again (SaveLayout takes one).

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "files/io/file_io.h"

namespace sectorsmith {

// How long a run waits for another to finish with a file before it refuses.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// The wait a run that changes a file gives LockForWriting: kLockWait, or
// the whole number of milliseconds $SECTORSMITH_LOCK_WAIT_MS holds, so that
// a test of the refusal need not sit out the real wait. Anything else in
// the variable (empty, negative, not a number, more than a day) leaves
// kLockWait.
std::chrono::milliseconds LockWait();

struct LockResult;

// A lock held on the folder of a file, released when destroyed.
class WriteLock {
 public:
  // Closing the folder releases the lock.
  WriteLock(WriteLock&& other) noexcept = default;
  WriteLock& operator=(WriteLock&& other) noexcept = default;

  // Whether holding this lock is holding the one LockForWriting(path) would
  // take: the folder `path` is replaced in is the locked one.
  bool Covers(const std::string& path) const;
  // False for the lock of a folder that could not be locked at all (see
  // LockForWriting): it guards nothing.
  bool Holds() const { return folder_.Ok(); }

 private:
  friend LockResult LockForWriting(const std::string& path, std::chrono::milliseconds wait);
  explicit WriteLock(Descriptor folder) : folder_(std::move(folder)) {}

  Descriptor folder_;  // the locked folder, open; none when nothing is held
};

struct LockResult {
  std::optional<WriteLock> Lock;  // set unless another run holds the lock
  // Set when Lock is not: "another Sectorsmith run is changing "x.dlf" or
  // another file in its folder, and was still at it after 5 seconds; try
  // again once it is done".
  std::string Problem;
};

// Locks the folder that `path` is replaced in (the folder of the file a
// link leads to, for a link), trying again every few milliseconds while
// another run holds it, for as long as `wait`. A folder that cannot be
// opened or locked (missing, unreadable, on a file system without locks)
// gives a lock that holds nothing: the write that follows says itself
// what it cannot do.
//
// Once held, the lock's folder is cleared of what runs of ours killed
// while writing in it left (RemoveLeftovers in file_io.h): every command
// that writes there cleans it. A lock that holds nothing clears nothing,
// since another run may be writing there.
LockResult LockForWriting(const std::string& path, std::chrono::milliseconds wait);

}  // namespace sectorsmith
