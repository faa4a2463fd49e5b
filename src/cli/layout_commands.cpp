// new, add and remove: the commands that change a layout file. Each change
// is saved as the window's Save does, replacing the file whole; a refusal
// leaves it as it was, byte for byte. Each holds the layout's lock from
// before it looks at the file until it is saved, so that two runs changing
// one layout take turns instead of one saving over the other's change.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "files/atomic_write.h"
#include "files/file_lock.h"
#include "files/inputs.h"
#include "files/layout_file.h"
#include "files/layout_paths.h"
#include "layout/text.h"

namespace sectorsmith::cli {
namespace {

// The lock on `path`, held until the change is saved; nullopt, after
// saying so, when another run kept it too long.
std::optional<WriteLock> LockToChange(const std::string& path) {
  LockResult locked = LockForWriting(path, kLockWait);
  if (!locked.Lock) Say(Quoted(OneLine(path)) + ": not changed: " + OneLine(locked.Problem));
  return std::move(locked.Lock);
}

// Loads a layout to change it. Saving drops what the load refused, so a
// layout with any refusal is left alone: nothing it holds is lost unasked.
std::optional<Loaded> LoadToChange(const std::string& path) {
  std::optional<Loaded> loaded = LoadFor(path);
  if (loaded && !SayRefusals(path, *loaded)) {
    Say(Quoted(OneLine(path)) +
        ": not changed: saving it would drop what could not be placed. Mend those "
        "records first (see 'sectorsmith-cli check').");
    return std::nullopt;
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

}  // namespace

int New(const NewArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  // Looked at without following a link: a dangling one is something there too.
  struct stat info {};
  if (::lstat(args.Layout.c_str(), &info) == 0) {
    if (!args.Force) {
      Say(Quoted(OneLine(args.Layout)) + ": it exists already; give --force to replace it");
      return kExitFailed;
    }
  } else if (errno != ENOENT) {
    Say(Quoted(OneLine(args.Layout)) + ": " + std::strerror(errno));
    return kExitFailed;
  }
  // Saved as the window saves a layout whose files were all removed: the
  // header alone, N = 0.
  const std::string output = PathForLayout(args.Output, args.Layout);
  return Said(args.Layout, SaveLayout(Layout(), output, args.Layout, true, &*lock));
}

int Add(const AddArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  const SectorAddress at = args.At ? *args.At : AddressOfRow(*args.Row);
  // Stored from the layout's folder, as the layout's own paths are.
  const std::string stored = PathForLayout(args.File, args.Layout);
  const PlaceResult placed =
      AddFile(loaded->Map, stored, args.Name, at.Head, at.Cylinder, at.Sector);
  if (!placed.Placed()) {
    // The core's texts hold the file's path and name as they are.
    const std::vector<std::string> named{stored, args.File,
                                         std::string(ChosenName(stored, args.Name))};
    if (placed.Report) Say(args.Layout, *placed.Report, named);
    if (!placed.Reason.empty() && placed.Refused == Refusal::NoSpace) {
      Say(Quoted(OneLine(args.Layout)) + ": " + Quoted(OneLine(args.File)) + ": " + placed.Reason);
    }
    return kExitFailed;
  }
  return Said(args.Layout,
              SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
}

int Remove(const RemoveArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  Layout& layout = loaded->Map;
  int row = args.Row.value_or(0);
  if (args.Name) {
    std::vector<int> slots;
    for (int slot = 1; slot <= layout.FileCount(); ++slot) {
      if (layout.Entry(slot).InUse && layout.Entry(slot).GoesBy(*args.Name)) {
        slots.push_back(slot);
      }
    }
    if (slots.empty()) {
      Say(Quoted(OneLine(args.Layout)) + ": no placed file is named " +
          Quoted(OneLine(*args.Name)));
      return kExitFailed;
    }
    if (slots.size() > 1) {
      std::string where;
      for (size_t i = 0; i < slots.size(); ++i) {
        const RowRange run = layout.RunOf(slots[i]);
        where += (i == 0                  ? ""
                  : i + 1 == slots.size() ? " and "
                                          : ", ") +
                 (run.Empty() ? std::string("one with no sectors") : RowsText(run));
      }
      Say(Quoted(OneLine(args.Layout)) + ": " + std::to_string(slots.size()) +
          " placed files are named " + Quoted(OneLine(*args.Name)) + ", at " + where +
          "; say which with --row");
      return kExitFailed;
    }
    // By its slot: a file placed while empty has no row to name it by.
    layout.RemoveSlot(slots.front());
    return Said(args.Layout,
                SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
  }
  if (layout.RemoveFile(row).Empty()) {
    Say(Quoted(OneLine(args.Layout)) + ": row " + std::to_string(row) +
        " is free: there is no file to remove");
    return kExitFailed;
  }
  return Said(args.Layout,
              SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
}

}  // namespace sectorsmith::cli
