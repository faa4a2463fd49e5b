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
#include "files/io/atomic_write.h"
#include "files/io/file_lock.h"
#include "files/store/layout_file.h"

namespace sectorsmith::cli {

// The lock on `path`, held until the change is saved; nullopt, after
// saying so, when another run kept it too long.
std::optional<WriteLock> LockToChange(const std::string& path);

// Loads a layout to change it. A record the load could not place is kept
// and saved back as it was, which a note says; a file that ends before its
// records is left alone, since saving it would drop the part it holds.
std::optional<Loaded> LoadToChange(const std::string& path);

// The exit code of a save, after saying what it reported.
int Said(const std::string& path, const SaveResult& saved);

// The exit code of the layout `path` written whole by WriteFileAtomically
// (files/io/atomic_write.h), after saying what went wrong.
int SaidWritten(const std::string& path, const WriteResult& written);

}  // namespace sectorsmith::cli
