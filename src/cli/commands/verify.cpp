// verify: whether an image holds what create would write.

#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

// Prints a verdict for every file to standard output, matching or not, and sums up those that
// differ on standard error. No lock is taken, as nothing is written.
int Verify(const VerifyArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout);
  if (!loaded) return kExitFailed;
  // A record that could not be placed has no run to look at: it is told,
  // and the placed files are still compared.
  const bool allPlaced = SayRefusals(args.Layout, *loaded);
  const std::string output = OutputFor(args.Layout, *loaded, args.Output);
  if (output.empty()) return kExitFailed;
  // The resolved path is the one read, and also the one shown in messages about the image.
  const std::string shown = loaded->Map.Resolve(output);

  const VerifyOutcome outcome = VerifyImage(loaded->Map, shown, {args.KeepBpb});
  // A problem here concerns the comparison as a whole, so no verdicts are printed; a file that
  // merely differs is reported through its own verdict below.
  if (!outcome.Problem.empty()) {
    Say(shown, outcome.Problem);
    return kExitFailed;
  }
  std::vector<std::string> differing;
  for (const RunVerdict& verdict : outcome.Runs) {
    Out(loaded->Named(verdict.Slot) + ": " +
        VerdictText(verdict, outcome.ImageSize, kGroupSeparator));
    // The summary gathers display names, while the line above shows the longer text that Named
    // gives.
    if (!verdict.Ok()) differing.push_back(OneLine(loaded->Map.Entry(verdict.Slot).DisplayName()));
  }
  // The files put into the file system, each found by its path.
  for (const PutVerdict& verdict : outcome.Puts) {
    Out(Quoted(OneLine(verdict.Path)) + " of the file system: " +
        PutVerdictText(verdict, kGroupSeparator));
    if (!verdict.Ok()) differing.push_back(OneLine(verdict.Path));
  }
  if (!differing.empty()) {
    std::string names;
    for (const std::string& name : differing) names += (names.empty() ? "" : ", ") + Quoted(name);
    // Placed files and puts count together, so the total in the summary covers both loops.
    const size_t files = outcome.Runs.size() + outcome.Puts.size();
    // With two of five files differing, it reads "2 of the 5 files do not match:" and then both
    // names, quoted. When there is a single file, it must be the one that differs, so the count is
    // replaced by "the only file does".
    Say(Quoted(OneLine(shown)) + ": " +
        (files == 1 ? std::string("the only file")
                    : std::to_string(differing.size()) + " of the " +
                          CountText(static_cast<int64_t>(files), "file")) +
        (differing.size() == 1 ? " does" : " do") + " not match: " + names);
  }
  // A record that could not be placed makes the command fail even when every file compared
  // matches, since part of the layout was never checked.
  return allPlaced && differing.empty() ? kExitOk : kExitFailed;
}

Command RegisterVerify(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("verify", "Compare an image with the current bytes of its files");
  sub->footer(
      "For each placed file, the bytes of its run in the image are compared with the\n"
      "file's bytes now: it matches, or the first byte that differs is told with its\n"
      "offset and H/C/S, or the image is too short. Nothing is written. Exits 0 only\n"
      "when every file matches. With --keep-bpb the file at row 1 is held against the\n"
      "sector create --keep-bpb writes: when the image holds a FAT12 parameter block,\n"
      "its bytes 3 to 61 of sector 1 are its own and no difference. Each file put into\n"
      "the layout's file system is found by its path in the image's and compared by\n"
      "content with its input now; a folder put must be there as a folder.");
  // Shared with the callback, which runs after this function has returned.
  const auto args = std::make_shared<VerifyArgs>();
  LayoutArgument(sub, args->Layout);
  // Left optional: OutputFor settles which image is read from this value and the layout, and an
  // empty answer ends Verify.
  OutputOption(sub, args->Output, "The image to read (default: the layout's output path)");
  sub->add_flag("--keep-bpb", args->KeepBpb, "Compare sector 1 as create --keep-bpb writes it");
  return {sub, [args] { return Verify(*args); }};
}

}  // namespace sectorsmith::cli
