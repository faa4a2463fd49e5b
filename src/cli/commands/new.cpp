// new: an empty layout file.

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
    Say(Quoted(OneLine(args.Layout)) + ": " + ErrorText(errno));
    return kExitFailed;
  }
  // Saved as the window saves a layout whose files were all removed: the
  // header alone, N = 0.
  const std::string output = PathForLayout(args.Output, args.Layout);
  return Said(args.Layout, SaveLayout(Layout(), output, args.Layout,
                                      {.EvenWhenEmpty = true, .Held = &*lock}));
}

Command RegisterNew(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("new", "Write an empty layout for an image");
  const auto args = std::make_shared<NewArgs>();
  LayoutArgument(sub, args->Layout);
  OutputOption(sub, args->Output,
               "The image the layout makes (stored relative to the layout's folder)")
      ->required();
  sub->add_flag("--force", args->Force, "Replace LAYOUT when it exists");
  return {sub, [args] { return New(*args); }};
}

}  // namespace sectorsmith::cli
