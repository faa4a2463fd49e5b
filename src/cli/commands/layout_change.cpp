// What new, add, remove and relink share to change a layout file.

#include "cli/commands/layout_change.h"
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/io/file_lock.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "files/store/layout_store.h"
#include "files/store/layout_paths.h"
#include "files/store/stored_paths.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

// The lock on `path`, held until the change is saved; nullopt, after
// saying so, when another run kept it too long.
std::optional<WriteLock> LockToChange(const std::string& path) {
  LockResult locked = LockForWriting(path, LockWait());
  if (!locked.Lock) Say(Quoted(OneLine(path)) + ": not changed: " + OneLine(locked.Problem));
  return std::move(locked.Lock);
}

bool MayWrite(const std::string& path, bool force) {
  // Looked at without following a link: a dangling one is something there too.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (force) return true;
    Say(Quoted(OneLine(path)) + ": it exists already; give --force to replace it");
    return false;
  }
  if (errno == ENOENT) return true;
  Say(Quoted(OneLine(path)) + ": " + ErrorText(errno));
  return false;
}

// Loads a layout to change it. A record the load could not place is kept
// and saved back as it was, which a note says; a file that ends before its
// records is left alone, since saving it would drop the part it holds.
std::optional<Loaded> LoadToChange(const std::string& path) {
  std::optional<Loaded> loaded = LoadFor(path);
  if (!loaded) return loaded;
  if (!loaded->FileReports.empty()) {
    for (const Message& report : loaded->FileReports) Say(path, report);
    Say(Quoted(OneLine(path)) +
        ": not changed: saving it would drop the record it ends inside. Mend the file first.");
    return std::nullopt;
  }
  for (const LoadedRecord& record : loaded->Outcome.Records) {
    if (record.Result.Placed()) continue;
    Say(Quoted(OneLine(path)) + ": note: record " + std::to_string(record.Number) + " " +
        Quoted(OneLine(record.Name)) + " (" + OneLine(record.Path) + ") at " +
        AddressText(record.At) + " is not placed (" + OneLine(record.Result.Reason) +
        "); it is kept as it was stored");
  }
  return loaded;
}

int Said(const std::string& path, const SaveResult& saved) {
  // Saved, but perhaps not flushed: worth a word, not a failure.
  if (saved.Outcome == SaveOutcome::SavedNotFlushed && saved.Report) Say(path, *saved.Report);
  if (saved.Saved()) return kExitOk;
  if (saved.Report) Say(path, *saved.Report);
  return kExitFailed;
}

int SaveChanged(const std::string& path, const Loaded& loaded, const WriteLock& lock) {
  const StoreChoices choices{loaded.Outcome.OutputPath, loaded.Opened.Create, loaded.Opened.Source};
  // A layout that only fills a file system holds no record, and is still
  // the user's layout to save.
  const bool fileSystem = !loaded.Map.FileSystem().Empty();
  return Said(path, StoreLayout(loaded.Map, path, choices,
                                {.EvenWhenEmpty = fileSystem, .Held = &lock})
                        .Result);
}

std::optional<FileSystemChange> OpenFileSystemChange(const std::string& path,
                                                     const std::string& command) {
  std::optional<WriteLock> lock = LockToChange(path);
  if (!lock) return std::nullopt;
  std::optional<Loaded> loaded = LoadToChange(path);
  if (!loaded) return std::nullopt;
  if (!loaded->Opened.Text) {
    Say(Quoted(OneLine(path)) + ": not changed: a .dlf cannot hold a file system; " + command +
        " changes a text layout (make one with '" + std::string(kProgram) + " convert " +
        OneLine(path) + " LAYOUT.toml')");
    return std::nullopt;
  }
  return FileSystemChange{std::move(*lock), std::move(*loaded)};
}

std::optional<PlannedDisk> PlanChanged(const std::string& path, const Loaded& loaded) {
  const Layout& layout = loaded.Map;
  const std::string shown = Quoted(OneLine(path));
  std::string output;
  if (!layout.FileSystem().Format) {
    if (loaded.Outcome.OutputPath.empty()) {
      Say(shown + ": not changed: files are put only into a FAT12 file system, and the layout "
                  "formats none and names no output image that holds one; give it one with '" +
          std::string(kProgram) + " format'");
      return std::nullopt;
    }
    const StoredPathLookup own = OwnOutput(path, loaded);
    output = own.Found() ? own.Path : layout.Resolve(loaded.Outcome.OutputPath);
  }
  // Planned with create's time, so that an input's own time outside the
  // years an entry holds is refused only where create would refuse it.
  PlannedDisk planned = PlanFileSystem(layout, output, {ReadSourceDateEpoch().Time});
  if (planned.Refusal) {
    Say(path, *planned.Refusal, PutTexts(layout));
    Say(shown + ": not changed");
    return std::nullopt;
  }
  // Held records too: their rows are theirs once their files are built.
  if (const std::vector<ClaimConflict> conflicts = layout.ClaimConflicts(planned.Claims);
      !conflicts.empty()) {
    Say(shown + ": not changed: " + OneLine(conflicts.front().Text()) +
        ", which the file system takes; move the record to sectors it leaves free");
    return std::nullopt;
  }
  return planned;
}

}  // namespace sectorsmith::cli
