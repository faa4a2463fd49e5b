// new, add and remove: the commands that change a layout file. Each change
// is saved as the window's Save does, replacing the file whole; a refusal
// leaves it as it was, byte for byte.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "files/atomic_write.h"
#include "files/layout_file.h"
#include "files/layout_paths.h"
#include "layout/text.h"

namespace sectorsmith::cli {
namespace {

std::string Quoted(const std::string& text) { return "\"" + Printable(text) + "\""; }

// Loads a layout to change it. Saving drops what the load refused, so a
// layout with any refusal is left alone: nothing it holds is lost unasked.
std::optional<Loaded> LoadToChange(const std::string& path) {
  std::optional<Loaded> loaded = LoadFor(path);
  if (loaded && !SayRefusals(path, *loaded)) {
    Say(path +
        ": not changed: saving it would drop what could not be placed. Mend those "
        "records first (see 'sectorsmith-cli check').");
    return std::nullopt;
  }
  return loaded;
}

int Save(const std::string& path, const Loaded& loaded) {
  const SaveResult saved = SaveLayout(loaded.Map, loaded.Outcome.OutputPath, path);
  // Saved, but perhaps not flushed: worth a word, not a failure.
  if (saved.Outcome == SaveOutcome::SavedNotFlushed && saved.Report) Say(path, *saved.Report);
  if (saved.Saved()) return kExitOk;
  if (saved.Report) Say(path, *saved.Report);
  return kExitFailed;
}

}  // namespace

int New(const NewArgs& args) {
  // Looked at without following a link: a dangling one is something there too.
  struct stat info {};
  if (::lstat(args.Layout.c_str(), &info) == 0) {
    if (!args.Force) {
      Say(args.Layout + ": it exists already; give --force to replace it");
      return kExitFailed;
    }
  } else if (errno != ENOENT) {
    Say(args.Layout + ": " + std::strerror(errno));
    return kExitFailed;
  }
  // Saved as the window saves a layout whose files were all removed: the
  // header alone, N = 0.
  const std::string output = PathForLayout(args.Output, args.Layout);
  if (const size_t length = CharCount(output); length > kOutputPathWidth) {
    Say(args.Layout + ": cannot save the layout: the output path " + Quoted(output) + " is " +
        std::to_string(length) + " characters long, and a layout holds at most " +
        std::to_string(kOutputPathWidth) + ". Nothing was written.");
    return kExitFailed;
  }
  const EncodedLayout encoded = EncodeLayoutFile({output, {}});
  if (encoded.Error) {
    Say(args.Layout + ": cannot save the layout: " + *encoded.Error + ". Nothing was written.");
    return kExitFailed;
  }
  const WriteResult written = WriteFileAtomically(args.Layout, encoded.Bytes);
  switch (written.Outcome) {
    case WriteOutcome::Written:
      return kExitOk;
    case WriteOutcome::WrittenNotFlushed:
      Say(args.Layout + ": saved, but " + written.Problem +
          ", so the save may not survive a power cut");
      return kExitOk;
    case WriteOutcome::Failed:
      break;
  }
  Say(args.Layout + ": cannot save the layout: " + written.Problem +
      (written.TargetExisted ? ". The previous file is unchanged." : ". Nothing was written."));
  return kExitFailed;
}

int Add(const AddArgs& args) {
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  const SectorAddress at = args.At ? *args.At : AddressOfRow(*args.Row);
  // Stored from the layout's folder, as the layout's own paths are.
  const PlaceResult placed = loaded->Map.AddFile(PathForLayout(args.File, args.Layout), args.Name,
                                                 at.Head, at.Cylinder, at.Sector);
  if (!placed.Placed()) {
    if (placed.Report) Say(args.Layout, *placed.Report);
    if (!placed.Reason.empty() && placed.Refused == Refusal::NoSpace) {
      Say(args.Layout + ": " + args.File + ": " + placed.Reason);
    }
    return kExitFailed;
  }
  return Save(args.Layout, *loaded);
}

int Remove(const RemoveArgs& args) {
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  Layout& layout = loaded->Map;
  int row = args.Row.value_or(0);
  if (args.Name) {
    std::vector<int> slots;
    for (int slot = 1; slot <= layout.FileCount(); ++slot) {
      if (layout.Entry(slot).InUse && layout.Entry(slot).DisplayName() == *args.Name) {
        slots.push_back(slot);
      }
    }
    if (slots.empty()) {
      Say(args.Layout + ": no placed file is named " + Quoted(*args.Name));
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
      Say(args.Layout + ": " + std::to_string(slots.size()) + " placed files are named " +
          Quoted(*args.Name) + ", at " + where + "; say which with --row");
      return kExitFailed;
    }
    // By its slot: a file placed while empty has no row to name it by.
    layout.RemoveSlot(slots.front());
    return Save(args.Layout, *loaded);
  }
  if (layout.RemoveFile(row).Empty()) {
    Say(args.Layout + ": row " + std::to_string(row) + " is free: there is no file to remove");
    return kExitFailed;
  }
  return Save(args.Layout, *loaded);
}

}  // namespace sectorsmith::cli
