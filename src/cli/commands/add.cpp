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
#include "cli/options.h"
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

// Changes the layout in memory first and writes it last: lock, load, settle the address, place the
// record, judge the file system, save. Each refusal returns before SaveChanged, so the stored
// layout stays as it was. With both At and Row set, Row would win; with neither, the default
// address would be used, so the caller must set one.
int Add(const AddArgs& args) {
  // Taken before the load and held until return, so that what is saved rests on what was read
  // under the same lock.
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  // A number's range is the layout's disk, known once it is loaded.
  SectorAddress at = args.At.value_or(SectorAddress{});
  // Only a Row is judged against the format here; an At goes on to AddFile or HoldUnbuilt as it
  // is.
  if (args.Row) {
    const RowOnDisk row = JudgeRow(loaded->Format(), *args.Row);
    if (!row.Error.empty()) return UsageError("add", row.Error);
    // Dereferenced without a test, so it leans on JudgeRow having refused any row this same format
    // lacks.
    at = *AddressOfRow(loaded->Format(), row.Row);
  }
  // Stored from the layout's folder, as the layout's own paths are.
  const std::string stored = PathForLayout(args.File, args.Layout);
  // A reference into loaded: the record placed through it is what PlanChanged judges and
  // SaveChanged writes.
  Layout& layout = loaded->Map;
  // Probes the stored path as the layout resolves it, not args.File, so the file measured is the
  // one the record will name.
  const FileProbe probe = ProbeFile(layout.Resolve(stored));
  // A build recipe may name what is not built yet: measured at its load.
  const bool unbuilt = args.AllowMissing && probe.Error == ProbeError::Missing;
  // Only a missing file under --allow-missing is held without a size; any other failed probe goes
  // to AddFile along with its error.
  const PlaceResult placed =
      unbuilt ? layout.HoldUnbuilt(stored, args.Name, at.Head, at.Cylinder, at.Sector,
                                   probe.Reason)
              : layout.AddFile(stored, args.Name, at.Head, at.Cylinder, at.Sector, probe);
  if (!placed.Placed()) {
    // The core's texts hold the file's path and name as they are.
    const std::vector<std::string> named{stored, args.File,
                                         std::string(ChosenName(stored, args.Name))};
    if (placed.Report) Say(args.Layout, *placed.Report, named);
    // The placing's own Reason is printed for NoSpace alone; other refusals say no more than their
    // Report.
    if (!placed.Reason.empty() && placed.Refused == Refusal::NoSpace) {
      Say(Quoted(OneLine(args.Layout)) + ": " + Quoted(OneLine(args.File)) + ": " + placed.Reason);
    }
    return kExitFailed;
  }
  // A raw record may not take the file system's areas or files: judged as
  // create lays the disk, with the record among the rows kept from files.
  if (!layout.FileSystem().Empty() && !PlanChanged(args.Layout, *loaded)) return kExitFailed;
  if (unbuilt) {
    Say(Quoted(OneLine(args.Layout)) + ": note: " + Quoted(OneLine(args.File)) +
        " does not exist yet; its record at " + AddressText(at) +
        " is stored, and the file is measured when check or create runs");
  }
  return SaveChanged(args.Layout, *loaded, *lock);
}

// Only declares the options and returns the callback; no layout is touched until that callback
// runs Add.
Command RegisterAdd(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("add", "Place a file in a layout, as the window's Add does, and save it");
  sub->footer(
      "The same checks and refusals as the window's Add; the layout is saved as the\n"
      "window's Save does, replacing it whole, and a refusal leaves it as it was. A\n"
      "relative FILE is stored relative to the layout's folder. Say where with exactly\n"
      "one of --at, --row, --seek (a sector from 0, as dd bs=512 seek=N) and --offset\n"
      "(a byte offset, a multiple of 512). The numbers are the layout's disk's: rows\n"
      "1 to 2880 on a 1.44M disk, 1 to 1440 on a 720K one. With --allow-missing, a\n"
      "FILE that does not exist yet is stored unplaced at its address, checked against\n"
      "the disk, and is measured when check or create runs. Records of the layout that cannot be\n"
      "placed are kept as they were stored, and a note says so; each keeps its first\n"
      "sector (or the sectors its file last took) from the files added after it.");
  // The words of the four ways to say where, read once one is chosen.
  struct Where {
    AddArgs Args;
    std::string At, Row, Seek, Offset;
  };
  // Shared because CLI11 writes the parsed words through references after this function has
  // returned; the callback's copy keeps them alive until then.
  const auto where = std::make_shared<Where>();
  AddArgs& args = where->Args;
  LayoutArgument(sub, args.Layout);
  sub->add_option("FILE", args.File, "The file to place")->required()->type_name("");
  CLI::Option* at = sub->add_option("--at", where->At, "Its first sector (e.g. 0/0/1)")
                        ->type_name(std::string(kAddressFormat))
                        ->check(CheckAddress);
  CLI::Option* row =
      sub->add_option("--row", where->Row, "Its first sector as a row of the map (from 1)")
          ->check(CheckNumber)
          ->type_name("N");
  CLI::Option* seek =
      sub->add_option("--seek", where->Seek,
                      "Its first sector counted from 0, as dd bs=512 seek=N")
          ->check(CheckNumber)
          ->type_name("N");
  CLI::Option* offset =
      sub->add_option("--offset", where->Offset,
                      "Its first byte in the image, a multiple of 512")
          ->check(CheckNumber)
          ->type_name("BYTES");
  const std::vector<CLI::Option*> ways{at, row, seek, offset};
  for (size_t i = 0; i < ways.size(); ++i) {
    // CLI11's excludes works both ways, so each pair is named once: six pairs for the four
    // options.
    for (size_t j = i + 1; j < ways.size(); ++j) ways[i]->excludes(ways[j]);
  }
  sub->add_option("--name", args.Name, "Its display name (default: FILE's name)");
  sub->add_flag("--allow-missing", args.AllowMissing,
                "Store FILE's record even when FILE does not exist yet");
  return {sub, [where, at, row, seek, offset]() -> int {
            // The exclusions allow at most one way and this test demands at least one, which gives
            // Add its exactly one.
            if (at->count() + row->count() + seek->count() + offset->count() == 0) {
              return UsageError("add",
                                "say where with --at H/C/S, --row N, --seek N or --offset BYTES");
            }
            AddArgs& args = where->Args;
            if (at->count() > 0) args.At = ParseAddress(where->At);
            if (row->count() > 0) args.Row = RowGiven{RowWord::kRow, where->Row};
            if (seek->count() > 0) args.Row = RowGiven{RowWord::kSeek, where->Seek};
            // The number stays text with its unit beside it, since the format is not known yet:
            // --offset 1024, --seek 2 and --row 3 all name the third sector.
            if (offset->count() > 0) args.Row = RowGiven{RowWord::kOffset, where->Offset};
            return Add(args);
          }};
}

}  // namespace sectorsmith::cli
