// remove: a record taken out of a layout file.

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
namespace {

// Whether held record `record` goes by `name`, as FileEntry::GoesBy.
bool HeldGoesBy(const HeldRecord& record, std::string_view name) {
  // Compares with the name ChosenName picks from the record's two names, exactly and with letter
  // case counting.
  return name == ChosenName(record.File, record.FileName);
}

}  // namespace

// Removes one file, found by its row or by its name. The callback in RegisterRemove sees to it
// that one of the two is given; with neither, row would stay 0.
int Remove(const RemoveArgs& args) {
  // Taken before the layout is read and held through the save, so that what is written back rests
  // on what was loaded under the same lock.
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  Layout& layout = loaded->Map;
  int row = 0;
  if (args.Row) {
    // Judged only after loading, because the row is checked against the format of this layout's
    // disk.
    const RowOnDisk judged = JudgeRow(loaded->Format(), *args.Row);
    if (!judged.Error.empty()) return UsageError("remove", judged.Error);
    row = judged.Row;
  }
  if (args.Name) {
    // Placed files and records kept unplaced alike, in the layout's order.
    std::vector<KeptRecord> named;
    // A record with a nonzero Slot is a placed file, looked up by that slot; with Slot 0 it is
    // unplaced, and Held is its index in Held().
    for (const KeptRecord& kept : layout.Records()) {
      const bool goesBy =
          kept.Slot != 0
              ? layout.Entry(kept.Slot).InUse && layout.Entry(kept.Slot).GoesBy(*args.Name)
              : HeldGoesBy(layout.Held().at(static_cast<size_t>(kept.Held)), *args.Name);
      if (goesBy) named.push_back(kept);
    }
    if (named.empty()) {
      Say(Quoted(OneLine(args.Layout)) + ": no file is named " + Quoted(OneLine(*args.Name)));
      return kExitFailed;
    }
    // A shared name is refused rather than settled by taking the first, and the message tells
    // where each of the files lies.
    if (named.size() > 1) {
      std::string where;
      // Joins the places as a sentence would: two read "A and B", three read "A, B and C". An
      // unplaced record has no rows, so its start address is given instead.
      for (size_t i = 0; i < named.size(); ++i) {
        where += (i == 0                  ? ""
                  : i + 1 == named.size() ? " and "
                                          : ", ") +
                 (named[i].Slot != 0
                      ? RowsText(layout.RunOf(named[i].Slot))
                      : "one not placed at " +
                            AddressText(
                                layout.Held().at(static_cast<size_t>(named[i].Held)).Start()));
      }
      // --row can point only at a placed file, so it is offered as the full answer only when every
      // match is placed.
      Say(Quoted(OneLine(args.Layout)) + ": " + std::to_string(named.size()) +
          " files are named " + Quoted(OneLine(*args.Name)) + ", at " + where +
          (std::all_of(named.begin(), named.end(), [](const KeptRecord& k) { return k.Slot != 0; })
               ? "; say which with --row"
               : "; a placed one can be named with --row"));
      return kExitFailed;
    }
    // Exactly one match is left here. The two kinds are removed by different calls, since a slot
    // number and a held index count different things.
    if (named.front().Slot != 0) {
      layout.RemoveSlot(named.front().Slot);
    } else {
      layout.DropHeld(static_cast<size_t>(named.front().Held));
    }
    return SaveChanged(args.Layout, *loaded, *lock);
  }
  // RemoveFile hands back what it took out; an empty result means the row held no file, and the
  // command ends without saving.
  if (layout.RemoveFile(row).Empty()) {
    Say(Quoted(OneLine(args.Layout)) + ": row " + std::to_string(row) +
        " is free: there is no file to remove");
    return kExitFailed;
  }
  return SaveChanged(args.Layout, *loaded, *lock);
}

Command RegisterRemove(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "remove", "Take a file off a layout, as the window's Remove does, and save it");
  // The words of --row and --name, read once one is chosen.
  struct Which {
    // The fields of Args that choose the file are filled in by the callback; Row and Name hold the
    // raw words CLI11 parsed.
    RemoveArgs Args;
    std::string Row, Name;
  };
  const auto which = std::make_shared<Which>();
  LayoutArgument(sub, which->Args.Layout);
  CLI::Option* row = sub->add_option("--row", which->Row, "Any row of the file's run (from 1)")
                         ->check(CheckNumber)
                         ->type_name("N");
  CLI::Option* name = sub->add_option(
      "--name", which->Name, "The display name of the file (one file only), placed or not");
  // CLI11 makes the exclusion work both ways. Together with the count test in the callback,
  // exactly one of the two options reaches Remove.
  row->excludes(name);
  return {sub, [which, row, name]() -> int {
            if (row->count() == 0 && name->count() == 0) {
              return UsageError("remove", "say which file with --row N or --name NAME");
            }
            // Set only when the option was given, because Remove takes the presence of Row or Name
            // as the choice between its two ways.
            if (row->count() > 0) which->Args.Row = RowGiven{RowWord::kRow, which->Row};
            if (name->count() > 0) which->Args.Name = which->Name;
            return Remove(which->Args);
          }};
}

}  // namespace sectorsmith::cli
