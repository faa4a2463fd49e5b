// check: what create would refuse or warn of, said before it writes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/image/file_system_plan.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "files/store/layout_paths.h"
#include "layout/base/text.h"
#include "layout/map_notes.h"
#include "layout/map_runs.h"

namespace sectorsmith::cli {

int Check(const CheckArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout, args.Search);
  if (!loaded) return kExitFailed;
  const Layout& layout = loaded->Map;
  int refused = 0, changed = 0;
  for (const LoadedRecord& record : loaded->Outcome.Records) {
    std::string line = "record " + std::to_string(record.Number) + " " +
                       Quoted(OneLine(record.Name)) + " (" + OneLine(record.Path) + ") at " +
                       AddressText(record.At) + ": ";
    const PlaceResult& result = record.Result;
    if (!result.Placed()) {
      ++refused;
      Out(line + "refused: " + OneLine(result.Reason));
      continue;
    }
    const FileEntry& entry = layout.Entry(result.Slot);
    line += "placed, " + ByteCountText(entry.Size, kGroupSeparator);
    line += result.Rows.Empty() ? ", no sectors" : " in " + RowsText(result.Rows);
    // Looked at again as the map's marks do: the file may have changed
    // since the load measured it.
    const InputCheck now = CheckInput(layout, result.Slot);
    if (now.Stale()) {
      ++changed;
      line += "; changed since: " + ChangeReason(entry, now, kGroupSeparator);
    }
    Out(line);
  }
  // Told on their own: the file ends before its announced records.
  for (const Message& report : loaded->FileReports) Say(args.Layout, report);
  const bool missing = !loaded->FileReports.empty();

  // The output is judged here, and told once, in the verdict below.
  std::string output;
  std::string outputProblem = "the layout names no output image (give one with -o IMAGE)";
  if (!args.Output.empty()) {
    output = std::filesystem::absolute(args.Output).lexically_normal().string();
  } else if (!loaded->Outcome.OutputPath.empty()) {
    const StoredPathLookup own = OwnOutput(args.Layout, *loaded);
    if (own.Found()) {
      output = own.Path;
    } else {
      outputProblem = "its output path cannot be used: " + own.Note + " (give one with -o IMAGE)";
    }
  }
  size_t warnings = 0;
  const std::string shown = layout.Resolve(output);
  if (!output.empty()) {
    // Judged as create judges the same write, by the same rules.
    CreateOptions options;
    options.Fresh = args.Fresh;
    options.FullDisk = args.FullDisk;
    options.KeepParameterBlock = args.KeepBpb;
    options.Force = args.Force;
    options.LayoutFile = args.Layout;
    if (const std::optional<ImageRefusal> refusal = OutputRefusal(layout, shown, options)) {
      outputProblem =
          "the output " + Quoted(OneLine(shown)) + " cannot be written: " + refusal->Why;
    } else {
      outputProblem.clear();
    }
    const Disk disk = LookAtDisk(args.Layout, *loaded, shown, options);
    SayWarnings(disk);
    warnings = disk.Warnings.size();
  }

  // The file system the layout fills: whether it fits as create lays it,
  // onto the output's own when it formats none.
  std::string fileSystemProblem;
  std::string fileSystemLine;  // what it holds, when it fits
  // With no output and no format there is nothing to put into, which the
  // output's own reason says.
  if (!layout.FileSystem().Empty() && (!shown.empty() || layout.FileSystem().Format)) {
    const FixedTimeRead time = ReadSourceDateEpoch();
    const PlannedDisk planned = PlanFileSystem(layout, shown, {time.Time});
    // The output's check plans the same disk and says the same reason,
    // which is told once, as the file system's.
    std::string why;
    if (planned.Refusal) {
      why = planned.Refusal->Text;
    } else if (const std::optional<ImageRefusal> onIt = RunOverClaims(layout, planned)) {
      why = onIt->Why;
    }
    if (!why.empty() && outputProblem.ends_with(why)) outputProblem.clear();
    while (!why.empty() && why.back() == '.') why.pop_back();
    if (!time.Problem.empty()) {
      fileSystemProblem = time.Problem;
    } else if (!why.empty()) {
      fileSystemProblem = "its file system cannot be laid: " + OneLine(why);
    } else if (planned.FileSystem) {
      fileSystemLine = FileSystemSummary(*planned.FileSystem);
      Out("The file system fits: " + fileSystemLine + ", " +
          ByteCountText(planned.FileSystem->FreeBytes(), kGroupSeparator) + " free.");
    }
  }

  // One verdict: what create would write, or each reason it would refuse.
  const int placed = static_cast<int>(loaded->Outcome.Records.size()) - refused;
  const bool strictFails = args.Strict && warnings > 0;
  if (refused == 0 && changed == 0 && !missing && outputProblem.empty() && !strictFails &&
      fileSystemProblem.empty()) {
    Out("create would write " + CountText(placed, "file") +
        (fileSystemLine.empty() ? "" : " and a file system of " + fileSystemLine) + " to " +
        Quoted(OneLine(shown)) + ".");
    return kExitOk;
  }
  std::vector<std::string> why;
  if (refused > 0) why.push_back(CountText(refused, "record") + " refused");
  if (missing) why.push_back("records are missing");
  if (changed > 0) why.push_back(CountText(changed, "input") + " changed");
  if (strictFails) why.push_back(CountText(static_cast<int64_t>(warnings), "warning"));
  if (!fileSystemProblem.empty()) why.push_back(fileSystemProblem);
  // Last, for the output's reason may be sentences of its own.
  if (!outputProblem.empty()) why.push_back(outputProblem);
  std::string reasons;
  for (const std::string& reason : why) reasons += (reasons.empty() ? "" : ", ") + reason;
  Say(Quoted(OneLine(args.Layout)) + ": create" + (strictFails ? " --strict" : "") +
      " would refuse this layout: " + reasons);
  return kExitFailed;
}

Command RegisterCheck(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("check", "Tell, record by record, whether create would succeed");
  sub->footer(
      "Loads the layout as create does and changes nothing. Each record is placed or\n"
      "refused, and each placed input is looked at again (gone, grown past its sectors,\n"
      "emptied, not a regular file). Then one verdict: what create would write, on\n"
      "standard output, or every reason it would refuse, the output's among them, on\n"
      "standard error. Exits 0 only when create would succeed. What create would warn\n"
      "of is told on standard error; with --strict it fails too. A layout that fills a\n"
      "file system is told whether it fits as create lays it, and if not, why: the\n"
      "first file that does not, and the room it misses.");
  const auto args = std::make_shared<CheckArgs>();
  AddCreateChoices(sub, *args, ChoicesOf::kCheck);
  SearchOption(sub, args->Search);
  return {sub, [args] { return Check(*args); }};
}

}  // namespace sectorsmith::cli
