// verify: whether an image holds what create would write.

#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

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
  if (!outcome.Problem.empty()) {
    Say(shown, outcome.Problem);
    return kExitFailed;
  }
  std::vector<std::string> differing;
  for (const RunVerdict& verdict : outcome.Runs) {
    Out(loaded->Named(verdict.Slot) + ": " +
        VerdictText(verdict, outcome.ImageSize, kGroupSeparator));
    if (!verdict.Ok()) differing.push_back(OneLine(loaded->Map.Entry(verdict.Slot).DisplayName()));
  }
  if (!differing.empty()) {
    std::string names;
    for (const std::string& name : differing) names += (names.empty() ? "" : ", ") + Quoted(name);
    const size_t files = outcome.Runs.size();
    Say(Quoted(OneLine(shown)) + ": " +
        (files == 1 ? std::string("the only file")
                    : std::to_string(differing.size()) + " of the " +
                          CountText(static_cast<int64_t>(files), "file")) +
        (differing.size() == 1 ? " does" : " do") + " not match: " + names);
  }
  return allPlaced && differing.empty() ? kExitOk : kExitFailed;
}

}  // namespace sectorsmith::cli
