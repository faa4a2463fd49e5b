#pragma once

// new, add and remove: the commands that change a layout file. Each change
// is saved as the window's Save does, replacing the file whole; a refusal
// leaves it as it was, byte for byte. Records that could not be placed are
// kept as they were stored, in their place, and said so. Each holds the layout's lock from
// before it looks at the file until it is saved, so that two runs changing
// one layout take turns instead of one saving over the other's change.

#include <optional>
#include <string>

#include "cli/loaded.h"
#include "files/image/file_system_plan.h"
#include "files/io/file_lock.h"
#include "files/store/layout_file.h"

namespace sectorsmith::cli {

// The lock on `path`, held until the change is saved; nullopt, after
// saying so, when another run kept it too long.
std::optional<WriteLock> LockToChange(const std::string& path);

// Whether a new layout may be written at `path`: nothing is there, or
// `force` replaces it. False, after saying why, otherwise.
bool MayWrite(const std::string& path, bool force);

// Loads a layout to change it. A record the load could not place is kept
// and saved back as it was, which a note says; a file that ends before its
// records is left alone, since saving it would drop the part it holds.
std::optional<Loaded> LoadToChange(const std::string& path);

// The exit code of a save, after saying what it reported.
int Said(const std::string& path, const SaveResult& saved);

// Saves the changed layout back to `path` as it was opened (StoreLayout):
// a text layout edited in place, its comments and order kept. Returns the
// exit code, after saying what the save reported.
int SaveChanged(const std::string& path, const Loaded& loaded, const WriteLock& lock);

// A text layout opened to change its file system, under its lock.
struct FileSystemChange {
  WriteLock Lock;
  Loaded Layout;
};

// Locks and loads `path` as LockToChange and LoadToChange do, for
// `command` (format, put, unput) to change its file system, which only a
// text layout keeps: nullopt, after saying why (for a .dlf, naming convert
// as the way), when it cannot be changed.
std::optional<FileSystemChange> OpenFileSystemChange(const std::string& path,
                                                     const std::string& command);

// The layout's file system planned as create would lay it (PlanFileSystem,
// onto the layout's own output when it formats none), so that a change
// that cannot be written is refused before it is saved. nullopt, after
// saying why, when it is refused, or when a placed raw record lies on
// rows the file system takes (its FATs, its root folder), naming both.
std::optional<PlannedDisk> PlanChanged(const std::string& path, const Loaded& loaded);

}  // namespace sectorsmith::cli
