// format: the fresh FAT12 file system a layout's create lays.

#include <limits>
#include <memory>

#include "cli/commands.h"
#include "cli/commands/layout_change.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/disk/fat12_format.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

// Records in a text layout that create shall lay a fresh FAT12 file system; the disk image itself
// is not written here. RegisterFormat collects the options straight into the settings of a shared
// FormatArgs. Format then opens the layout for change, puts those settings in the copy in memory,
// has the result planned and only then saves it. Planning must stay ahead of saving, since that is
// what leaves the layout file untouched when the settings are refused.
int Format(const FormatArgs& args) {
  std::optional<FileSystemChange> change = OpenFileSystemChange(args.Layout, "format");
  if (!change) return kExitFailed;
  Layout& layout = change->Layout.Map;
  // Formatted again, the settings are replaced whole; the files stay.
  LayoutFileSystem fileSystem = layout.FileSystem();
  // An option left out now does not keep its earlier value: format --label A followed by format
  // --fats 1 leaves no label set.
  fileSystem.Format = args.Settings;
  layout.SetFileSystem(std::move(fileSystem));
  // Settings no FAT12 can have are refused by the plan, in the disk's words.
  if (!PlanChanged(args.Layout, change->Layout)) return kExitFailed;
  return SaveChanged(args.Layout, change->Layout, change->Lock);
}

Command RegisterFormat(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "format", "Make create lay a fresh FAT12 file system on a text layout's disk");
  sub->footer(
      "Records in the text layout that create lays a fresh FAT12 file system, with the\n"
      "disk format's standard parameters (those of mkfs.fat for that size) where no\n"
      "option gives one; format again replaces the settings, and the files put stay.\n"
      "Without format, put puts files into the file system the output image holds.\n"
      "Refused, changing nothing: settings no FAT12 can have, a placed record on the\n"
      "rows of the FATs or the root folder (row 1 keeps the file system's parameter\n"
      "block; the reserved sectors and the free ones are the records'), and files put\n"
      "that would no longer fit. The serial, unless given, is worked out from the\n"
      "layout, never from the clock. A .dlf holds no file system: convert it first.");
  const auto args = std::make_shared<FormatArgs>();
  // The option callbacks below write through this reference, which stays valid because the
  // returned command holds `args`.
  FileSystemFormat& settings = args->Settings;
  LayoutArgument(sub, args->Layout);
  sub->add_option("--label", settings.Label, "The volume label, up to 11 characters")
      ->type_name("TEXT");
  sub->add_option_function<std::string>(
         "--serial",
         [&settings](const std::string& text) { settings.Serial = ParseVolumeSerial(text); },
         "The volume serial (default: worked out from the layout)")
      ->type_name("XXXX-XXXX")
      ->check([](const std::string& text) {
        // CLI11 takes an empty string as acceptance and any other as the error to show. It runs
        // this check before the callback above, so the serial stored there is one that parsed.
        return ParseVolumeSerial(text)
                   ? std::string()
                   : Quoted(OneLine(text)) +
                         " is no volume serial: two groups of four hex digits, as 1234-ABCD";
      });
  sub->add_option("--oem", settings.Oem,
                  "The name of the system that formatted it, up to 8 characters (default: " +
                      std::string(kDefaultOemName) + ")")
      ->type_name("TEXT");
  // `into` refers to a field of the shared settings, not to anything local, so the callback may
  // write to it long after this helper has returned. An option not given leaves its field empty,
  // and the disk format's standard value then applies.
  const auto number = [sub](const std::string& name, std::optional<int32_t>& into,
                            const std::string& help) {
    // Zero and negative numbers pass the check too: --fats 0 is stored like any other value and is
    // left for PlanChanged to judge.
    sub->add_option_function<std::string>(
           name, [&into](const std::string& text) { into = ReadWholeNumber(text).Value; }, help)
        ->type_name("N")
        ->check([](const std::string& text) {
          // Whether the number suits the disk is the file system's to say.
          return CheckWholeNumber({}, text, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
        });
  };
  number("--root-entries", settings.RootEntries, "Entries of the root folder");
  number("--cluster-sectors", settings.ClusterSectors, "Sectors a cluster");
  number("--fats", settings.Fats, "Copies of the FAT");
  // Row 1 is counted, so --reserved 1 means the boot sector alone and puts the first FAT at row 2.
  number("--reserved", settings.Reserved,
         "Sectors from row 1 on before the first FAT, the boot sector among them");
  return {sub, [args] { return Format(*args); }};
}

}  // namespace sectorsmith::cli
