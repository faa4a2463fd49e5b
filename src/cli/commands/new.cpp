// new: an empty layout file, a .dlf or a text layout of any format.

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
#include "files/store/text_layout.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

// The text layout's name beside `dlf`: "disk.dlf" as "disk.toml".
std::string TextLayoutPathFor(const std::string& dlf) {
  // Only a .dlf ending, in any letter case, is dropped before the text layout's extension goes on;
  // any other ending is kept as part of the name, so "disk.img" gains the extension after ".img".
  std::filesystem::path path(dlf);
  std::string extension = path.extension().string();
  // The extension is lowered in a copy used just for the comparison. The parameter is unsigned
  // char because std::tolower has undefined behaviour for a negative value other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".dlf") path.replace_extension();
  return path.string() + std::string(kTextLayoutExtension);
}

}  // namespace

// The format is checked against the layout's name before the lock is taken, so a wrong pairing
// leaves the disk untouched.
int New(const NewArgs& args) {
  if (args.Format != kFloppy144 && !IsTextLayoutPath(args.Layout)) {
    Say(Quoted(OneLine(args.Layout)) + ": a .dlf layout holds 1.44M disks only; to lay out a " +
        FormatText(args.Format) + " disk, name the layout " +
        Quoted(OneLine(TextLayoutPathFor(args.Layout))));
    return kExitFailed;
  }
  // Held until the function returns, so the look for an existing file and the write that follows
  // both happen under the one lock.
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
    // ENOENT alone means the name is free. After any other error, such as a folder that may not be
    // searched, it is unknown what is there, so the command stops even with --force.
    Say(Quoted(OneLine(args.Layout)) + ": " + ErrorText(errno));
    return kExitFailed;
  }
  const std::string output = PathForLayout(args.Output, args.Layout);
  if (IsTextLayoutPath(args.Layout)) {
    const std::string text = WriteTextLayout({.Format = args.Format, .Content = {output, {}}, .Create = {}});
    // The span only views the characters of text, which therefore has to outlive the write; the
    // cast gives the writer its bytes without a copy.
    return SaidWritten(args.Layout,
                       WriteFileAtomically(args.Layout, std::span(reinterpret_cast<const uint8_t*>(
                                                                      text.data()),
                                                                  text.size())));
  }
  // Saved as the window saves a layout whose files were all removed: the
  // header alone, N = 0.
  return Said(args.Layout, SaveLayout(Layout(), output, args.Layout,
                                      {.EvenWhenEmpty = true, .Held = &*lock}));
}

Command RegisterNew(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("new", "Write an empty layout for an image");
  sub->footer(
      "A LAYOUT ending in .toml is a text layout, which keeps the disk's format;\n"
      "any other is a .dlf, which holds a 1.44M disk only.");
  // CLI11 fills these fields while parsing, after this function has returned, and the callback
  // reads them later still; the shared pointer it captures keeps them alive.
  const auto args = std::make_shared<NewArgs>();
  LayoutArgument(sub, args->Layout);
  OutputOption(sub, args->Output,
               "The image the layout makes (stored relative to the layout's folder)")
      ->required();
  sub->add_flag("--force", args->Force, "Replace LAYOUT when it exists");
  GeometryOption(sub, args->Format);
  return {sub, [args] { return New(*args); }};
}

}  // namespace sectorsmith::cli
