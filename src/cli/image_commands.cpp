// create and verify: the commands that write or read an image.

#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "files/image_verify.h"
#include "files/image_writer.h"
#include "layout/text.h"

namespace sectorsmith::cli {

// An unusable layout, unplaced records, a missing output path and, under --strict, warnings are
// each dealt with before CreateImage is called, so a return for one of them comes before the image
// is written.
int Create(const CreateArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout);
  if (!loaded) return kExitFailed;
  // The window would write the records it placed; a build must not ship
  // an image that silently lacks one.
  if (!SayRefusals(args.Layout, *loaded)) {
    Say(args.Layout + ": no image was written");
    return kExitFailed;
  }
  const std::string output = OutputFor(args.Layout, *loaded, args.Output);
  if (output.empty()) return kExitFailed;
  const Layout& layout = loaded->Map;
  const std::string shown = layout.Resolve(output);
  // Said before writing: warnings are no refusals, unless --strict.
  const Disk disk = LookAtDisk(args.Layout, *loaded, shown, args.KeepBpb);
  SayWarnings(disk);
  if (args.Strict && !disk.Warnings.empty()) {
    Say(args.Layout + ": no image was written: --strict makes " +
        (disk.Warnings.size() == 1 ? std::string("its warning") : "its warnings") + " a failure");
    return kExitFailed;
  }

  Progress progress("writing " + shown);
  const CreateResult result =
      CreateImage(layout, output, [&](int row) { progress.Show(row, kSectorsOnDisk); },
                  {args.Fresh, args.FullDisk, args.KeepBpb});
  // Cleared here rather than left to the destructor, which would run only at the return, after the
  // messages below had been printed.
  progress.Done();
  if (!result.Created()) {
    if (result.Report) Say(shown, *result.Report);
    return kExitFailed;
  }
  if (!args.Quiet) {
    // Counted from the runs on the map, passing over slots whose run is empty: two files of 3 and
    // 5 sectors are told as 2 files in 8 sectors.
    int files = 0, sectors = 0;
    for (int slot = 1; slot <= layout.FileCount(); ++slot) {
      if (const RowRange run = layout.RunOf(slot); !run.Empty()) {
        ++files;
        sectors += run.Count();
      }
    }
    // Asked after the write, so the length is the finished image's. If stat fails or the output is
    // no regular file, such as a device, the length is left out and the command still succeeds.
    struct stat info {};
    const std::string length = ::stat(shown.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                   ? ", " + ByteCountText(info.st_size, kGroupSeparator) + " long"
                                   : "";
    Out(result.Report->Text + " " + shown + ": " + CountText(files, "file") + " in " +
        CountText(sectors, "sector") + length + ".");
  }
  return kExitOk;
}

int Verify(const VerifyArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout);
  if (!loaded) return kExitFailed;
  // A record that could not be placed has no run to look at: it is told,
  // and the placed files are still compared.
  const bool allPlaced = SayRefusals(args.Layout, *loaded);
  const std::string output = OutputFor(args.Layout, *loaded, args.Output);
  if (output.empty()) return kExitFailed;
  const std::string shown = loaded->Map.Resolve(output);

  const VerifyOutcome outcome = VerifyImage(loaded->Map, shown, {args.KeepBpb});
  // A problem ends the command before any verdict is printed, so standard output stays empty.
  if (!outcome.Problem.empty()) {
    Say(outcome.Problem);
    return kExitFailed;
  }
  std::vector<std::string> differing;
  // Each run gets its verdict on standard output, matching or not; the names of those that differ
  // are gathered for one closing line on standard error.
  for (const RunVerdict& verdict : outcome.Runs) {
    Out(loaded->Named(verdict.Slot) + ": " +
        VerdictText(verdict, outcome.ImageSize, kGroupSeparator));
    if (!verdict.Ok()) differing.push_back(OneLine(loaded->Map.Entry(verdict.Slot).DisplayName()));
  }
  if (!differing.empty()) {
    std::string names;
    for (const std::string& name : differing)
      names += (names.empty() ? "\"" : ", \"") + name + "\"";
    Say(shown + ": " + std::to_string(differing.size()) + " of the " +
        CountText(static_cast<int64_t>(outcome.Runs.size()), "file") +
        (differing.size() == 1 ? " does" : " do") + " not match: " + names);
  }
  // An unplaced record fails the command even when every file compared matches, since its contents
  // were never looked at.
  return allPlaced && differing.empty() ? kExitOk : kExitFailed;
}

}  // namespace sectorsmith::cli
