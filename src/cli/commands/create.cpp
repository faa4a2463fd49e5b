// create: the image a layout describes, written or patched.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/image/file_system_plan.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

// Whether `path` is the file standard output goes to: -o /dev/stdout, or
// the file it is redirected to, named again. The image's bytes go there,
// so a summary printed there too would land in the image.
bool IsStandardOutput(const std::string& path) {
  struct stat output {};
  struct stat standard {};
  return ::stat(path.c_str(), &output) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
         output.st_dev == standard.st_dev && output.st_ino == standard.st_ino;
}

// The window's first line of a failed Create says only that something
// failed, and the lines after it say what: they are the report here.
std::string WithoutFailedLine(const std::string& text) {
  const std::string first = std::string(kImageFailedText) + "\n";
  if (text.starts_with(first) && text.size() > first.size()) return text.substr(first.size());
  return text;
}

}  // namespace

int Create(const CreateArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout, args.Search);
  if (!loaded) return kExitFailed;
  const std::string layoutShown = Quoted(OneLine(args.Layout));
  // The window would write the records it placed; a build must not ship
  // an image that silently lacks one.
  if (!SayRefusals(args.Layout, *loaded)) {
    Say(layoutShown + ": no image was written");
    return kExitFailed;
  }
  const std::string output = OutputFor(args.Layout, *loaded, args.Output);
  if (output.empty()) return kExitFailed;
  const Layout& layout = loaded->Map;
  const std::string shown = layout.Resolve(output);
  CreateOptions options{args.Fresh, args.FullDisk, args.KeepBpb, args.Layout, args.Force};
  // The time a reproducible build fixes, for every time the file system
  // holds; a value that is no time is refused, not taken for none.
  if (!layout.FileSystem().Empty()) {
    const FixedTimeRead time = ReadSourceDateEpoch();
    if (!time.Problem.empty()) {
      Say(layoutShown + ": no image was written: " + time.Problem);
      return kExitFailed;
    }
    options.FixedTime = time.Time;
  }
  // Said before writing: warnings are no refusals, unless --strict.
  const Disk disk = LookAtDisk(args.Layout, *loaded, shown, options);
  SayWarnings(disk);
  if (args.Strict && !disk.Warnings.empty()) {
    Say(layoutShown + ": no image was written: --strict makes " +
        (disk.Warnings.size() == 1 ? std::string("its warning") : "its warnings") + " a failure");
    return kExitFailed;
  }
  // Looked at before writing: --fresh puts another file at the path.
  const bool outputIsStandard = IsStandardOutput(shown);

  Progress progress("writing " + Quoted(OneLine(shown)));
  const CreateResult result = CreateImage(
      layout, output, [&](int row) { progress.Show(row, layout.RowCount()); }, options);
  progress.Done();
  if (!result.Created()) {
    // The core's texts hold the inputs' paths as they are.
    std::vector<std::string> inputs;
    for (int slot = 1; slot <= layout.FileCount(); ++slot) {
      if (layout.Entry(slot).InUse) inputs.push_back(layout.InputPath(slot));
    }
    if (result.Report) Say(shown, WithoutFailedLine(result.Report->Text), inputs);
    return kExitFailed;
  }
  if (!args.Quiet) {
    int files = 0, sectors = 0;
    for (int slot = 1; slot <= layout.FileCount(); ++slot) {
      if (const RowRange run = layout.RunOf(slot); !run.Empty()) {
        ++files;
        sectors += run.Count();
      }
    }
    const std::string length =
        result.Length ? ", " + ByteCountText(*result.Length, kGroupSeparator) + " long" : "";
    // The files it put, told from the layout: the image is not read again.
    std::string told = CountText(files, "file") + " in " + CountText(sectors, "sector");
    if (!layout.FileSystem().Empty()) {
      const std::vector<PutFile>& puts = layout.FileSystem().Files;
      const std::string put =
          CountText(std::ranges::count(puts, PutFile::Kind::File, &PutFile::What), "file") +
          " put into its file system";
      // A layout of puts alone has no raw files to count.
      told = files == 0 ? put : told + " and " + put;
    }
    const std::string summary =
        result.Report->Text + " " + Quoted(OneLine(shown)) + ": " + told + length + ".";
    if (outputIsStandard) {
      Say(summary);
    } else {
      Out(summary);
    }
  }
  return kExitOk;
}

Command RegisterCreate(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("create", "Write the image of a layout, as the window's Create does");
  sub->footer(
      "The image is the layout's output path unless -o names another. Every record must\n"
      "place and every input be as it was placed, or nothing is written. Without --fresh\n"
      "an existing image is patched, as the window does: bytes that no file covers, and\n"
      "its length, stay. With --full-disk the image is 1,474,560 bytes, zeros after the\n"
      "last file; a longer image that is patched keeps its length, and --fresh keeps\n"
      "nothing of the old one. An image file is made beside the old one and renamed over\n"
      "it once complete: whatever stops create, the image is as it was or whole. A disk\n"
      "(/dev/sdX) is written in place; one that is mounted or too small is refused, and so\n"
      "is one that is not removable or larger than a floppy, unless --force.\n"
      "One summary line goes to standard output unless -q (to\n"
      "standard error when standard output is the image, as with -o /dev/stdout);\n"
      "progress goes to standard error when it is a terminal.\n\n"
      "Warnings go to standard error and are no refusals (with --strict they are): a\n"
      "first sector without the boot signature 55 AA, one that replaces the parameter\n"
      "block of the FAT12 file system the image holds, a run over its files, FATs or\n"
      "root folder, --fresh over an image that holds a file system or bytes where no\n"
      "file is written (on a disk, --full-disk's zeros), and --keep-bpb over a boot\n"
      "sector that begins with no jump past the block, whose code it overwrites.\n"
      "With --keep-bpb, when the image holds a FAT12 parameter block,\n"
      "bytes 3 to 61 of sector 1 (OEM name, parameter block, extended block) stay the\n"
      "image's own and the rest is the file's: a boot loader installed onto a floppy.");
  const auto args = std::make_shared<CreateArgs>();
  AddCreateChoices(sub, *args, ChoicesOf::kCreate);
  sub->add_flag("-q,--quiet", args->Quiet, "Print no summary line");
  SearchOption(sub, args->Search);
  return {sub, [args] { return Create(*args); }};
}

}  // namespace sectorsmith::cli
