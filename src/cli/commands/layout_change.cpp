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
#include "cli/loaded.h"
#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/io/file_lock.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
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

int SaidWritten(const std::string& path, const WriteResult& written) {
  const std::string layout = Quoted(OneLine(path));
  switch (written.Outcome) {
    case WriteOutcome::Written:
      return kExitOk;
    case WriteOutcome::WrittenNotFlushed:
      Say("The layout was saved to " + layout + ", but " + OneLine(written.Problem) +
          ", so the save may not survive a power cut.");
      return kExitOk;
    case WriteOutcome::Failed:
      break;
  }
  Say("Cannot save the layout to " + layout + ": " + OneLine(written.Problem) +
      (written.TargetExisted ? ". The previous file is unchanged." : ". Nothing was written."));
  return kExitFailed;
}

}  // namespace sectorsmith::cli
