// add: a file placed in a layout file.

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

int Add(const AddArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  const SectorAddress at = args.At ? *args.At : AddressOfRow(*args.Row);
  // Stored from the layout's folder, as the layout's own paths are.
  const std::string stored = PathForLayout(args.File, args.Layout);
  Layout& layout = loaded->Map;
  const FileProbe probe = ProbeFile(layout.Resolve(stored));
  // A build recipe may name what is not built yet: measured at its load.
  const bool unbuilt = args.AllowMissing && probe.Error == ProbeError::Missing;
  const PlaceResult placed =
      unbuilt ? layout.HoldUnbuilt(stored, args.Name, at.Head, at.Cylinder, at.Sector,
                                   probe.Reason)
              : layout.AddFile(stored, args.Name, at.Head, at.Cylinder, at.Sector, probe);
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
  if (unbuilt) {
    Say(Quoted(OneLine(args.Layout)) + ": note: " + Quoted(OneLine(args.File)) +
        " does not exist yet; its record at " + AddressText(at) +
        " is stored, and the file is measured when check or create runs");
  }
  return Said(args.Layout,
              SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
}

}  // namespace sectorsmith::cli
