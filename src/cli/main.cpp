// sectorsmith-cli: the window's work without the window, for Makefiles and
// CI. The command line is read here; each command lives in commands.h.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "files/store/layout_file.h"
#include "layout/base/licence.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

constexpr std::string_view kAddressFormat = "H/C/S";

// A number as a person writes one: an optional sign, then decimal digits
// and nothing else. "020" is twenty, not an octal sixteen; "0x20", "1e3"
// and "2100.0" are no whole numbers at all.
struct WholeNumber {
  bool Whole = false;
  bool Fits = false;  // within int32_t; only then is Value set
  int32_t Value = 0;
};

// Whether `text` is all decimal digits (and not empty).
bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

WholeNumber ReadWholeNumber(std::string_view text) {
  WholeNumber number;
  // from_chars takes a minus sign, not a plus.
  const bool plus = text.starts_with('+');
  if (!Digits(text.substr(plus || text.starts_with('-') ? 1 : 0))) return number;
  number.Whole = true;
  const std::string_view signedDigits = plus ? text.substr(1) : text;
  const char* const end = signedDigits.data() + signedDigits.size();
  const auto [next, error] = std::from_chars(signedDigits.data(), end, number.Value);
  number.Fits = error == std::errc() && next == end;
  return number;
}

// What is wrong with `text` as a number from `first` to `last`; empty
// when nothing is. `what` comes before the value in the message, as in
// ""0/0/x": its sector "x" is not a whole number".
std::string CheckWholeNumber(const std::string& what, const std::string& text, int32_t first,
                             int32_t last) {
  const WholeNumber number = ReadWholeNumber(text);
  const std::string named = what + Quoted(OneLine(text));
  if (!number.Whole) return named + " is not a whole number";
  if (!number.Fits || number.Value < first || number.Value > last) {
    return named + " is out of range " + std::to_string(first) + " to " + std::to_string(last);
  }
  return {};
}

// A row of the map, 1 to 2880.
std::string CheckRow(const std::string& text) {
  return CheckWholeNumber({}, text, 1, kSectorsOnDisk);
}

// A sector counted from 0, as dd's seek= counts blocks of 512 bytes.
std::string CheckSeek(const std::string& text) {
  return CheckWholeNumber({}, text, 0, kSectorsOnDisk - 1);
}

// A byte offset, which must be where a sector starts.
std::string CheckOffset(const std::string& text) {
  if (std::string why =
          CheckWholeNumber({}, text, 0, static_cast<int32_t>(kDiskBytes - kBytesPerSector));
      !why.empty()) {
    return why;
  }
  if (ReadWholeNumber(text).Value % kBytesPerSector != 0) {
    const int32_t value = ReadWholeNumber(text).Value;
    return Quoted(OneLine(text)) + " is not a multiple of " + std::to_string(kBytesPerSector) +
           ": no sector starts there (the sector before starts at " +
           std::to_string(value - value % kBytesPerSector) + ")";
  }
  return {};
}

// "0/0/1" cut at its slashes: {"0", "0", "1"}.
std::vector<std::string_view> AddressParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1) {
    parts.push_back(text.substr(start, slash - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// "0/0/1" as head 0, cylinder 0, sector 1: three whole numbers, nothing
// else. A number that fits is taken as it is, for Add to refuse an address
// off the disk in its own words; one too large for that is out of range.
std::string CheckAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  if (parts.size() != 3) {
    return Quoted(OneLine(text)) + " is not an address " + std::string(kAddressFormat) +
           " (head/cylinder/sector, e.g. 0/0/1)";
  }
  const struct {
    const char* Name;
    int32_t First, Last;
  } kParts[3] = {
      {"head", 0, kHeads - 1}, {"cylinder", 0, kCylinders - 1}, {"sector", 1, kSectorsPerTrack}};
  for (size_t i = 0; i < 3; ++i) {
    const WholeNumber number = ReadWholeNumber(parts[i]);
    if (number.Whole && number.Fits) continue;
    return CheckWholeNumber(Quoted(OneLine(text)) + ": its " + kParts[i].Name + " ",
                            std::string(parts[i]), kParts[i].First, kParts[i].Last);
  }
  return {};
}

// CheckAddress, and each part within the disk: an address to read from
// has no Add to refuse it later.
std::string CheckAddressOnDisk(const std::string& text) {
  if (std::string why = CheckAddress(text); !why.empty()) return why;
  const std::vector<std::string_view> parts = AddressParts(text);
  const struct {
    const char* Name;
    int32_t First, Last;
  } kParts[3] = {
      {"head", 0, kHeads - 1}, {"cylinder", 0, kCylinders - 1}, {"sector", 1, kSectorsPerTrack}};
  for (size_t i = 0; i < 3; ++i) {
    if (std::string why = CheckWholeNumber(Quoted(OneLine(text)) + ": its " + kParts[i].Name + " ",
                                           std::string(parts[i]), kParts[i].First, kParts[i].Last);
        !why.empty()) {
      return why;
    }
  }
  return {};
}

// The address CheckAddress has let through.
SectorAddress ParseAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  return {ReadWholeNumber(parts[0]).Value, ReadWholeNumber(parts[1]).Value,
          ReadWholeNumber(parts[2]).Value};
}

// A path given to -o names a file; an empty one names none, and would
// otherwise pass for "the layout's own".
std::string CheckPath(const std::string& text) {
  return text.empty() ? std::string("an empty path names no image") : std::string();
}

// A command of the program and what runs it once its options are read.
struct Command {
  CLI::App* App;
  std::function<int()> Run;
};

CLI::Option* LayoutArgument(CLI::App* app, std::string& layout) {
  return app->add_option("LAYOUT", layout, "The layout file (.dlf)")->required()->type_name("");
}

CLI::Option* OutputOption(CLI::App* app, std::string& output, const std::string& what) {
  return app->add_option("-o,--output", output, what)->type_name("IMAGE")->check(CheckPath);
}

CLI::Option* SearchOption(CLI::App* app, std::string& folder) {
  return app
      ->add_option("--search", folder,
                   "Find inputs that are not where the layout says by name in DIR and below it")
      ->type_name("DIR")
      ->check([](const std::string& text) {
        return text.empty() ? std::string("an empty path names no folder") : std::string();
      });
}

// The command being parsed, empty before one is named.
std::string CommandOf(const CLI::App& app) {
  const std::vector<CLI::App*> subs = app.get_subcommands();
  return subs.empty() ? std::string() : subs.back()->get_name();
}

// Says what is wrong with the command line and how to get help, on one
// line: "sectorsmith-cli: add: LAYOUT is required (see 'sectorsmith-cli add --help')".
int UsageError(const std::string& command, const std::string& what) {
  std::string line = command.empty() ? what : command + ": " + what;
  // CLI11's own texts may end in a newline or a full stop: one line, our ending.
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  const std::string help = std::string(kProgram) + (command.empty() ? "" : " " + command);
  Say(line + " (see '" + help + " --help')");
  return kExitUsage;
}

std::string NotACommand(const std::string& name) {
  return "'" + name + "' is not a " + std::string(kProgram) + " command";
}

int Main(int argc, char** argv) {
  CLI::App app{
      "Builds raw 1.44 MB floppy images from Sectorsmith layout files (.dlf), as the "
      "Sectorsmith window does, for Makefiles and CI.\n\n"
      "Exit status: 0 success, 1 refused or failed (the reason on standard error), "
      "2 a usage error.",
      std::string(kProgram)};
  app.set_version_flag(
      "--version",
      std::string(kProgram) + " " SECTORSMITH_VERSION "\n" + std::string(kLicenceNotice),
      "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  app.fallthrough(false);
  app.get_formatter()->column_width(28);

  std::vector<Command> commands;

  CreateArgs create;
  {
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
    LayoutArgument(sub, create.Layout);
    OutputOption(sub, create.Output, "The image to write (default: the layout's output path)");
    sub->add_flag("--fresh", create.Fresh,
                  "Keep nothing of the old image: the files alone, zeros between them");
    sub->add_flag("--full-disk", create.FullDisk, "Make the image as long as the whole disk");
    sub->add_flag("--keep-bpb", create.KeepBpb,
                  "Keep bytes 3 to 61 of the image's sector 1 (its FAT12 parameter block)");
    sub->add_flag("--force", create.Force,
                  "Write a disk that is not removable or is larger than a floppy");
    sub->add_flag("--strict", create.Strict, "Write nothing when there is a warning");
    sub->add_flag("-q,--quiet", create.Quiet, "Print no summary line");
    SearchOption(sub, create.Search);
    commands.push_back({sub, [&] { return Create(create); }});
  }

  CheckArgs check;
  {
    CLI::App* sub =
        app.add_subcommand("check", "Tell, record by record, whether create would succeed");
    sub->footer(
        "Loads the layout as create does and changes nothing. Each record is placed or\n"
        "refused, and each placed input is looked at again (gone, grown past its sectors,\n"
        "emptied, not a regular file). Then one verdict: what create would write, on\n"
        "standard output, or every reason it would refuse, the output's among them, on\n"
        "standard error. Exits 0 only when create would succeed. What create would warn\n"
        "of is told on standard error; with --strict it fails too.");
    LayoutArgument(sub, check.Layout);
    OutputOption(sub, check.Output, "The image create would write (default: the layout's)");
    sub->add_flag("--fresh", check.Fresh, "Judge the write of create --fresh");
    sub->add_flag("--full-disk", check.FullDisk, "Judge the write of create --full-disk");
    sub->add_flag("--keep-bpb", check.KeepBpb, "Judge sector 1 as create --keep-bpb writes it");
    sub->add_flag("--force", check.Force, "Judge the write of create --force");
    sub->add_flag("--strict", check.Strict, "Exit 1 when there is a warning");
    SearchOption(sub, check.Search);
    commands.push_back({sub, [&] { return Check(check); }});
  }

  VerifyArgs verify;
  {
    CLI::App* sub =
        app.add_subcommand("verify", "Compare an image with the current bytes of its files");
    sub->footer(
        "For each placed file, the bytes of its run in the image are compared with the\n"
        "file's bytes now: it matches, or the first byte that differs is told with its\n"
        "offset and H/C/S, or the image is too short. Nothing is written. Exits 0 only\n"
        "when every file matches. With --keep-bpb the file at row 1 is held against the\n"
        "sector create --keep-bpb writes: when the image holds a FAT12 parameter block,\n"
        "its bytes 3 to 61 of sector 1 are its own and no difference.");
    LayoutArgument(sub, verify.Layout);
    OutputOption(sub, verify.Output, "The image to read (default: the layout's output path)");
    sub->add_flag("--keep-bpb", verify.KeepBpb, "Compare sector 1 as create --keep-bpb writes it");
    commands.push_back({sub, [&] { return Verify(verify); }});
  }

  MapArgs map;
  {
    CLI::App* sub =
        app.add_subcommand("map", "List the runs of a layout in disk order, and the free sectors");
    sub->footer(
        "When the image holds a FAT12 file system, its regions follow: boot sector, FATs,\n"
        "root folder, each file's and folder's clusters, free, bad and lost clusters.");
    LayoutArgument(sub, map.Layout);
    OutputOption(sub, map.Output, "The image whose file system is listed (default: the layout's)");
    sub->add_flag("--free", map.Free, "List the free runs too");
    sub->add_flag("--json", map.Json,
                  "Print the same as one JSON document (fields: see the README)");
    commands.push_back({sub, [&] { return Map(map); }});
  }

  InfoArgs info;
  {
    CLI::App* sub = app.add_subcommand(
        "info", "Decode sector 1 of an image, or the one a layout's create would write");
    sub->footer(
        "FILE is a layout when its name ends in .dlf, as the window tells a layout dropped\n"
        "on it, or when its bytes are exactly a layout's, and an image otherwise. Sector 1\n"
        "is decoded as a FAT12 boot sector: each field (offset, size, name, value, meaning),\n"
        "the areas it gives as map rows (the FATs, the root folder, the data) and what is\n"
        "wrong with it, in the map's words. Then the files of the image's FAT12 file system,\n"
        "by their long names where the disk has them, the 8.3 name beside. For a layout, the\n"
        "sector is the one create would write: the file placed at row 1 over the image's own\n"
        "sector (the layout's output unless -o names another), over zeros with --fresh or\n"
        "when there is no image, and with the image's own bytes 3 to 61 with --keep-bpb.\n"
        "Problems are told, not refused: info exits 0 when it could read what it decodes.");
    sub->add_option("FILE", info.File, "The image, or the layout (.dlf)")
        ->required()
        ->type_name("IMAGE|LAYOUT");
    OutputOption(sub, info.Output,
                 "For a layout: the image create would write (default: the layout's)");
    CLI::Option* fresh =
        sub->add_flag("--fresh", info.Fresh, "For a layout: the sector create --fresh writes");
    CLI::Option* keep = sub->add_flag("--keep-bpb", info.KeepBpb,
                                      "For a layout: the sector create --keep-bpb writes");
    fresh->excludes(keep);
    sub->add_flag("--json", info.Json,
                  "Print the same as one JSON document (fields: see the README)");
    commands.push_back({sub, [&]() -> int {
                          if (!LooksLikeLayout(info.File) &&
                              (!info.Output.empty() || info.Fresh || info.KeepBpb)) {
                            return UsageError("info",
                                              "-o, --fresh and --keep-bpb are for a layout (.dlf), "
                                              "not an image");
                          }
                          return Info(info);
                        }});
  }

  NewArgs made;
  {
    CLI::App* sub = app.add_subcommand("new", "Write an empty layout for an image");
    LayoutArgument(sub, made.Layout);
    OutputOption(sub, made.Output,
                 "The image the layout makes (stored relative to the layout's folder)")
        ->required();
    sub->add_flag("--force", made.Force, "Replace LAYOUT when it exists");
    commands.push_back({sub, [&] { return New(made); }});
  }

  AddArgs add;
  std::string addAt;
  std::string addRow;
  std::string addSeek;
  std::string addOffset;
  {
    CLI::App* sub = app.add_subcommand(
        "add", "Place a file in a layout, as the window's Add does, and save it");
    sub->footer(
        "The same checks and refusals as the window's Add; the layout is saved as the\n"
        "window's Save does, replacing it whole, and a refusal leaves it as it was. A\n"
        "relative FILE is stored relative to the layout's folder. Say where with exactly\n"
        "one of --at, --row, --seek (a sector from 0, as dd bs=512 seek=N) and --offset\n"
        "(a byte offset, a multiple of 512). With --allow-missing, a FILE that does not\n"
        "exist yet is stored unplaced at its address, checked against the disk, and is\n"
        "measured when check or create runs. Records of the layout that cannot be\n"
        "placed are kept as they were stored, and a note says so; each keeps its first\n"
        "sector (or the sectors its file last took) from the files added after it.");
    LayoutArgument(sub, add.Layout);
    sub->add_option("FILE", add.File, "The file to place")->required()->type_name("");
    CLI::Option* at = sub->add_option("--at", addAt, "Its first sector (e.g. 0/0/1)")
                          ->type_name(std::string(kAddressFormat))
                          ->check(CheckAddress);
    CLI::Option* row =
        sub->add_option("--row", addRow, "Its first sector as a row of the map (1 to 2880)")
            ->check(CheckRow)
            ->type_name("N");
    CLI::Option* seek =
        sub->add_option("--seek", addSeek,
                        "Its first sector counted from 0, as dd bs=512 seek=N (0 to 2879)")
            ->check(CheckSeek)
            ->type_name("N");
    CLI::Option* offset =
        sub->add_option("--offset", addOffset,
                        "Its first byte in the image, a multiple of 512 (0 to 1474048)")
            ->check(CheckOffset)
            ->type_name("BYTES");
    const std::vector<CLI::Option*> where{at, row, seek, offset};
    for (size_t i = 0; i < where.size(); ++i) {
      for (size_t j = i + 1; j < where.size(); ++j) where[i]->excludes(where[j]);
    }
    sub->add_option("--name", add.Name, "Its display name (default: FILE's name)");
    sub->add_flag("--allow-missing", add.AllowMissing,
                  "Store FILE's record even when FILE does not exist yet");
    commands.push_back({sub, [&, at, row, seek, offset]() -> int {
                          if (at->count() + row->count() + seek->count() + offset->count() == 0) {
                            return UsageError("add",
                                              "say where with --at H/C/S, --row N, --seek N or "
                                              "--offset BYTES");
                          }
                          if (at->count() > 0) add.At = ParseAddress(addAt);
                          if (row->count() > 0) add.Row = ReadWholeNumber(addRow).Value;
                          if (seek->count() > 0) add.Row = ReadWholeNumber(addSeek).Value + 1;
                          if (offset->count() > 0) {
                            add.Row = ReadWholeNumber(addOffset).Value / kBytesPerSector + 1;
                          }
                          return Add(add);
                        }});
  }

  RemoveArgs remove;
  std::string removeRow;
  std::string removeName;
  {
    CLI::App* sub = app.add_subcommand(
        "remove", "Take a file off a layout, as the window's Remove does, and save it");
    LayoutArgument(sub, remove.Layout);
    CLI::Option* row = sub->add_option("--row", removeRow, "Any row of the file's run (1 to 2880)")
                           ->check(CheckRow)
                           ->type_name("N");
    CLI::Option* name = sub->add_option(
        "--name", removeName,
        "The display name of the file (one file only), placed or not");
    row->excludes(name);
    commands.push_back({sub, [&, row, name]() -> int {
                          if (row->count() == 0 && name->count() == 0) {
                            return UsageError("remove",
                                              "say which file with --row N or --name NAME");
                          }
                          if (row->count() > 0) remove.Row = ReadWholeNumber(removeRow).Value;
                          if (name->count() > 0) remove.Name = removeName;
                          return Remove(remove);
                        }});
  }

  BootArgs boot;
  {
    CLI::App* sub = app.add_subcommand(
        "boot", "Run a disk in QEMU with no display and judge it by the text it shows");
    sub->footer(
        "A layout is built as create --fresh --full-disk builds it, into a private\n"
        "temporary folder: its own image is neither read nor written. An image is copied\n"
        "there first (one shorter than a floppy, a boot sector alone, say, is padded with\n"
        "zeros; one longer is refused), so the guest never changes your file. QEMU boots\n"
        "the copy as a 1.44 MB floppy, with no network and no display, its monitor on a\n"
        "socket in that folder, and is always ended: on success, failure, timeout, Ctrl+C\n"
        "or kill, and by a watchdog process, with its whole process group, if this\n"
        "program is killed outright.\n\n"
        "The text screen (80 x 25 at 0xB8000, code page 437), the video mode and the\n"
        "serial line (COM1) are looked at every 20 ms; a text may run across a line the\n"
        "BIOS wrapped at column 80. Exit 0 as soon as every --expect text has appeared;\n"
        "1 when a --fail-on text appears, the BIOS refuses the disk or the time runs\n"
        "out, with the last screen on standard error (or that the guest left text mode);\n"
        "2 for usage. With no --expect, the boot passes when no --fail-on text appears in\n"
        "its time. With --debug-exit the guest's own code is the exit\n"
        "status (it writes it to port 0xF4; QEMU exits with (code << 1) | 1), once\n"
        "every --expect text has appeared. QEMU is qemu-system-i386 or\n"
        "qemu-system-x86_64 on PATH (Debian package qemu-system-x86) unless --qemu.");
    sub->add_option("DISK", boot.Disk, "The image, or a layout (.dlf) to build and boot")
        ->required()
        ->type_name("");
    sub->add_option("--expect", boot.Expect,
                    "A text that must appear on the screen or the serial line (repeatable)")
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    sub->add_option("--fail-on", boot.FailOn, "A text that fails the boot when it appears (repeatable)")
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    sub->add_option("--timeout", boot.Timeout, "Seconds to wait (default 30)")
        ->type_name("SECONDS")
        ->check([](const std::string& text) -> std::string {
          // Decimal, as every number here: "0x10", "1e3", "inf" and "+5"
          // are no numbers of seconds, though strtod takes them.
          const size_t point = text.find('.');
          const std::string whole = text.substr(0, point);
          const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
          const bool decimal = !whole.empty() && Digits(whole) &&
                               (point == std::string::npos || (!part.empty() && Digits(part)));
          const double seconds = decimal ? std::strtod(text.c_str(), nullptr) : 0;
          if (!decimal || !(seconds > 0) || seconds > 86400) {
            return "--timeout " + Quoted(OneLine(text)) +
                   " is no decimal number of seconds above 0 and up to 86400";
          }
          return {};
        });
    sub->add_flag("--debug-exit", boot.DebugExit,
                  "Give the guest an isa-debug-exit port at 0xF4; its code is the exit status");
    sub->add_option("--serial", boot.Serial, "Keep the serial line's output in FILE too")
        ->type_name("FILE")
        ->check([](const std::string& text) {
          return text.empty() ? std::string("an empty path names no file") : std::string();
        });
    sub->add_flag("--screen", boot.Screen, "Print the last text screen on standard output");
    sub->add_option("--screenshot", boot.Screenshot,
                    "Keep a PNG of the screen at the verdict in FILE, text or graphics")
        ->type_name("FILE")
        ->check([](const std::string& text) {
          return text.empty() ? std::string("an empty path names no file") : std::string();
        });
    sub->add_flag("--json", boot.Json,
                  "Print the verdict, the texts, the screen and the serial output as JSON");
    sub->add_option("--qemu", boot.Qemu, "The QEMU program to run")->type_name("PATH");
    commands.push_back({sub, [&] { return Boot(boot); }});
  }

  RelinkArgs relink;
  {
    CLI::App* sub = app.add_subcommand(
        "relink", "Find the files a layout misses by name, and store where they are now");
    sub->footer(
        "Every record whose input is not where its stored path says is looked for: a\n"
        "relative path part by part in any letter case (\\ between folders in a Windows\n"
        "path), then by its name in DIR and below it, in any letter case. One line per\n"
        "record says where it was found and how, or why it is still missing; a name\n"
        "that more than one file has is never taken, and the files are named, nor is\n"
        "one found by a search that was cut short. The paths found are stored\n"
        "relative to the layout's folder when the file lies below it, else absolute;\n"
        "every other byte of the layout stays as it was. Exits 0 when every input is\n"
        "found, 1 when any is still missing or ambiguous (the others are stored all\n"
        "the same, unless --dry-run).");
    LayoutArgument(sub, relink.Layout);
    SearchOption(sub, relink.Search)->required();
    sub->add_flag("--dry-run", relink.DryRun, "Say what would be stored, and change nothing");
    commands.push_back({sub, [&] { return Relink(relink); }});
  }
  DumpArgs dump;
  std::string dumpAt;
  std::string dumpRow;
  std::string dumpCount = "1";
  {
    CLI::App* sub = app.add_subcommand(
        "dump", "Print a sector's bytes as a hex dump: what create would write, or the image's");
    sub->footer(
        "A path ending in .dlf, or a file whose bytes are exactly a layout's, is a layout:\n"
        "its bytes are what create would write there (with --fresh, --full-disk and\n"
        "--keep-bpb, what create with them would), or with --image what its image (-o, or\n"
        "the layout's output path) holds now. Any other path is an image, dumped as it is.\n"
        "Each line is 16 bytes: the disk byte offset in hex, the bytes, and their text\n"
        "(printable ASCII, \".\" for the rest), as hexdump -C prints them. Where the image\n"
        "ends (or create would end it) inside the rows, the dump ends there and standard\n"
        "error says so; rows past the disk's last are not shown.");
    sub->add_option("LAYOUT|IMAGE", dump.Path, "The layout file (.dlf) or an image")
        ->required()
        ->type_name("");
    CLI::Option* at = sub->add_option("--at", dumpAt, "The first sector (e.g. 0/0/1)")
                          ->type_name(std::string(kAddressFormat))
                          ->check(CheckAddressOnDisk);
    CLI::Option* row =
        sub->add_option("--row", dumpRow, "The first sector as a row of the map (1 to 2880)")
            ->check(CheckRow)
            ->type_name("N");
    at->excludes(row);
    // Any count: one that runs past the disk's last row is cut there, and said.
    sub->add_option("--count", dumpCount, "How many sectors (default 1)")
        ->check([](const std::string& text) {
          return CheckWholeNumber({}, text, 1, std::numeric_limits<int32_t>::max());
        })
        ->type_name("N");
    sub->add_flag("--image", dump.Image, "The image's bytes now, not what create would write");
    sub->add_flag("-v", dump.EveryLine,
                  "Every line, as hexdump -C -v: none the same as the one before folded into *");
    CLI::Option* output =
        OutputOption(sub, dump.Output, "A layout's image (default: the layout's output path)");
    CLI::Option* fresh = sub->add_flag("--fresh", dump.Fresh, "What create --fresh would write");
    CLI::Option* full =
        sub->add_flag("--full-disk", dump.FullDisk, "What create --full-disk would write");
    CLI::Option* keep =
        sub->add_flag("--keep-bpb", dump.KeepBpb, "What create --keep-bpb would write");
    fresh->excludes(keep);
    for (CLI::Option* option : {fresh, full, keep}) option->excludes("--image");
    commands.push_back({sub, [&, at, row, output, fresh, full, keep]() -> int {
                          if (at->count() == 0 && row->count() == 0) {
                            return UsageError("dump", "say where with --at H/C/S or --row N");
                          }
                          if (!LooksLikeLayout(dump.Path)) {
                            for (CLI::Option* option : {output, fresh, full, keep}) {
                              if (option->count() == 0) continue;
                              return UsageError("dump", option->get_name() +
                                                            " is for a layout (.dlf); an image "
                                                            "is dumped as it is");
                            }
                          }
                          if (at->count() > 0) dump.Row = *RowOfAddress(ParseAddress(dumpAt));
                          if (row->count() > 0) dump.Row = ReadWholeNumber(dumpRow).Value;
                          dump.Count = ReadWholeNumber(dumpCount).Value;
                          return Dump(dump);
                        }});
  }

  // `help` and `help COMMAND`, as git has them.
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "Print the help of the program or of a command");
  help->add_option("COMMAND", helpTopic, "The command to tell about");

  // A "--" before the command ends the program's own options, as it does
  // anywhere: the word after it is the command, even one that begins with
  // a dash. The command's own options follow it as usual.
  std::vector<char*> words(argv, argv + argc);
  if (words.size() > 1 && std::string_view(words[1]) == "--") {
    words.erase(words.begin() + 1);
    if (words.size() > 1 && words[1][0] == '-') return UsageError({}, NotACommand(words[1]));
  }
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An unknown option or command is told as such, before whatever else
    // CLI11 finds missing because of it.
    // CLI11 keeps a "--" among what it could not place: that is no word of
    // the user's gone astray, and a word after it is no option.
    struct Stray {
      std::string Word;
      bool AfterDashes = false;
    };
    const auto firstStray = [](const std::vector<std::string>& left) {
      Stray stray;
      for (const std::string& word : left) {
        if (word != "--") return Stray{word, stray.AfterDashes};
        stray.AfterDashes = true;
      }
      return Stray{};
    };
    Stray stray = firstStray(app.remaining());
    std::string command;
    for (const CLI::App* sub : app.get_subcommands()) {
      if (Stray left = firstStray(sub->remaining()); stray.Word.empty() && !left.Word.empty()) {
        stray = std::move(left);
        command = sub->get_name();
      }
    }
    if (stray.AfterDashes) {
      return UsageError(command, "The following argument was not expected: " + stray.Word);
    }
    if (!stray.Word.empty() && stray.Word.front() == '-')
      return UsageError(command, "unknown option " + stray.Word);
    if (app.get_subcommands().empty()) {
      return UsageError({}, stray.Word.empty() ? "give a command" : NotACommand(stray.Word));
    }
    return UsageError(CommandOf(app), e.what());
  }

  if (help->parsed()) {
    if (helpTopic.empty()) {
      std::cout << app.help();
      return kExitOk;
    }
    for (const Command& command : commands) {
      if (command.App->get_name() == helpTopic) {
        std::cout << command.App->help(std::string(kProgram));
        return kExitOk;
      }
    }
    return UsageError({}, NotACommand(helpTopic));
  }
  for (const Command& command : commands) {
    if (command.App->parsed()) return command.Run();
  }
  return UsageError({}, "give a command");
}

}  // namespace
}  // namespace sectorsmith::cli

int main(int argc, char** argv) {
  const int code = sectorsmith::cli::Main(argc, argv);
  // A result that did not reach standard output is no success.
  if (!sectorsmith::cli::FlushOut() && code == sectorsmith::cli::kExitOk) {
    return sectorsmith::cli::kExitFailed;
  }
  return code;
}
