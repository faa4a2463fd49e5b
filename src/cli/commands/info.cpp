// info: sector 1 of an image, or the one a layout's create would write,
// decoded as a FAT12 boot sector, and the files of the image's file system.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/disk.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/disk/boot_sector.h"
#include "files/disk/disk_checks.h"
#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "files/image/file_system_plan.h"
#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "layout/base/text.h"
#include "layout/disk_format.h"

namespace sectorsmith::cli {
namespace {

using Sector = std::array<uint8_t, kBytesPerSector>;

// The first sector of an image as it is now.
struct ImageStart {
  bool There = false;  // false: nothing at the path, or no path
  Sector Bytes{};      // zeros past the image's end
  int64_t Length = 0;
  std::string Problem;  // set when something is there that cannot be read as an image
  std::optional<IsoFile> Iso;  // set for an ISO 9660 file
  std::optional<DiskFormat> Format;  // as FormatOfImage tells it
};

// Reads the first sector at `path` (resolved). As the file-system reader
// does, only a regular file or a disk is read, opened so that nothing can
// block.
ImageStart ReadImageStart(const std::string& path) {
  ImageStart start;
  if (path.empty()) return start;
  const Opened image = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!image.Fd.Ok()) {
    if (image.Error != ENOENT && image.Error != ENOTDIR) {
      start.There = true;
      start.Problem = ErrorText(image.Error);
    }
    return start;
  }
  start.There = true;
  struct stat info {};
  if (::fstat(image.Fd.Get(), &info) != 0) {
    start.Problem = ErrorText(errno);
    return start;
  }
  if (S_ISDIR(info.st_mode)) {
    start.Problem = "it is a folder";
    return start;
  }
  if (S_ISBLK(info.st_mode)) {
    const off_t end = ::lseek(image.Fd.Get(), 0, SEEK_END);
    start.Length = end < 0 ? 0 : end;
  } else if (S_ISREG(info.st_mode)) {
    start.Length = info.st_size;
  } else {
    start.Problem = "it is not a regular file or a disk";
    return start;
  }
  size_t got = 0;
  if (const int error = ReadAt(image.Fd.Get(), 0, std::span(start.Bytes), got); error != 0) {
    start.Problem = ErrorText(error);
    return start;
  }
  if (start.Length > kIsoDescriptorsAt) {
    std::vector<uint8_t> descriptors(kIsoDescriptorsRead * kIsoDescriptorBytes);
    const int error = ReadAt(image.Fd.Get(), kIsoDescriptorsAt, std::span(descriptors), got);
    if (error != 0) {
      start.Problem = ErrorText(error);
      return start;
    }
    descriptors.resize(got);
    start.Iso = ReadIsoDescriptors(descriptors);
  }
  start.Format = FormatOfImage(start.Length, start.Bytes);
  return start;
}

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// What info tells, whichever the file was.
struct Told {
  std::string Heading;  // "Sector 1 of "disk.img":"
  std::string Source;   // how the sector was made, for a layout; empty for an image
  std::string Image;    // the image read, resolved; empty when none
  int Record = 0;       // for a layout: the record at row 1; 0 when none
  Sector Bytes{};
  std::vector<std::string> MoreProblems;  // after the sector's own
  std::optional<DiskFileSystem> FileSystem;
  bool Planned = false;  // FileSystem is the one create lays, not the image's
  // The disk the sector is held to: the image's format, or the one taken
  // when there is no image or its size is no format's.
  DiskFormat Format = kFloppy144;
  std::string FormatLine;  // "Format: 720K, ..."
};

// What info says of the disk's format: "Format: 720K: 80 cylinders, 2
// heads, 9 sectors a track of 512 bytes (737,280 bytes)." `known` false:
// the image's `length` is no format's, and `format` is taken instead.
std::string FormatLine(const DiskFormat& format, bool known, int64_t length) {
  std::string line = "Format: " + FormatText(format) + ": " +
                     CountText(format.Cylinders, "cylinder") + ", " +
                     CountText(format.Heads, "head") + ", " +
                     CountText(format.SectorsPerTrack, "sector") + " a track of " +
                     std::to_string(format.BytesPerSector) + " bytes (" +
                     ByteCountText(format.Bytes(), kGroupSeparator) + ")";
  if (known) return line + ".";
  return line + ", taken since the image's " + ByteCountText(length, kGroupSeparator) +
         " are no floppy format's size.";
}

// Sector 1 of the image `args.File`. False, said, when it cannot be read.
bool TellImage(const InfoArgs& args, Told& told) {
  told.Image = Absolute(args.File);
  const ImageStart start = ReadImageStart(told.Image);
  if (!start.There || !start.Problem.empty()) {
    Say(Quoted(OneLine(args.File)) + ": " + (start.There ? start.Problem : ErrorText(ENOENT)));
    return false;
  }
  // Its first sector is no boot sector, but room its own format leaves.
  if (start.Iso) {
    Say(Quoted(OneLine(args.File)) + ": it is an ISO 9660 file (a CD image) of " +
        ByteCountText(start.Length, kGroupSeparator) +
        (start.Iso->ElTorito ? ", with an El Torito boot record" : "") +
        ", not a floppy image: it has no boot sector to decode");
    return false;
  }
  told.Heading = "Sector 1 of " + Quoted(OneLine(args.File)) + ":";
  told.Bytes = start.Bytes;
  told.Format = start.Format.value_or(kFloppy144);
  told.FormatLine = FormatLine(told.Format, start.Format.has_value(), start.Length);
  if (start.Length < kBytesPerSector) {
    told.MoreProblems.push_back("The image ends after " +
                                ByteCountText(start.Length, kGroupSeparator) +
                                "; the rest of sector 1 reads as zeros.");
  }
  told.FileSystem = ReadImageFileSystem(told.Image, told.Format).FileSystem;
  return true;
}

// Sector 1 and the file system as create lays them for a layout that
// fills one: the planned disk's, with the file at row 1 over it keeping
// the file system's parameter block. False, said, when it cannot be laid.
bool TellPlanned(const std::string& path, const Loaded& loaded, const PlacedFirstSector& first,
                 Told& told) {
  const Layout& layout = loaded.Map;
  PlannedDisk planned = PlanFileSystem(layout, told.Image, {ReadSourceDateEpoch().Time});
  if (planned.Refusal || !planned.FileSystem) {
    if (planned.Refusal) Say(path, *planned.Refusal, PutTexts(layout));
    return false;
  }
  told.Planned = true;
  told.FileSystem = std::move(planned.FileSystem);
  told.Format = layout.Format();
  told.FormatLine = FormatLine(told.Format, true, told.Format.Bytes());
  std::copy_n(planned.Bytes.begin(), told.Bytes.size(), told.Bytes.begin());
  const std::string onto = told.Image.empty() ? "" : " to " + Quoted(OneLine(told.Image));
  told.Heading = "Sector 1 as create would write it" + onto + ":";
  const std::string fileSystem = layout.FileSystem().Format
                                     ? "the fresh file system create lays"
                                     : "the image's file system with the files put into it";
  if (!first.Read()) {
    told.Source = "No file is placed at row 1: the boot sector of " + fileSystem + ".";
  } else {
    told.Record = loaded.RecordOf(first.Slot);
    const Sector kept = KeepParameterBlock(first.Bytes, told.FileSystem->BootSector);
    told.Bytes = kept;
    told.Source = "From " + loaded.Named(first.Slot) + ", bytes 3 to 61 those of " +
                  fileSystem + ".";
  }
  for (const BootWarning warning : CheckBootSector(told.Bytes, told.FileSystem)) {
    if (warning != BootWarning::NoSignature) told.MoreProblems.emplace_back(BootWarningText(warning));
  }
  return true;
}

// Sector 1 as create would write it for the layout `args.File`. False,
// said, when it cannot be told; `allPlaced` false when a record was refused.
bool TellLayout(const InfoArgs& args, Told& told, bool& allPlaced) {
  const std::optional<Loaded> loaded = LoadFor(args.File);
  if (!loaded) return false;
  allPlaced = SayRefusals(args.File, *loaded);
  const Layout& layout = loaded->Map;
  if (!args.Output.empty()) {
    told.Image = Absolute(args.Output);
  } else if (!loaded->Outcome.OutputPath.empty()) {
    told.Image = layout.Resolve(loaded->Outcome.OutputPath);
  }
  const ImageStart start = ReadImageStart(told.Image);
  if (!start.Problem.empty()) {
    Say(Quoted(OneLine(told.Image)) + ": " + start.Problem);
    return false;
  }
  const PlacedFirstSector first = ReadPlacedFirstSector(layout);
  if (first.Slot != 0 && !first.Read()) {
    Say(args.File, first.Problem, {layout.InputPath(first.Slot)});
    return false;
  }
  if (!layout.FileSystem().Empty()) return TellPlanned(args.File, *loaded, first, told);
  if (start.There) {
    told.Format = start.Format.value_or(kFloppy144);
    told.FormatLine = FormatLine(told.Format, start.Format.has_value(), start.Length);
  }
  // A fresh image keeps nothing of the old one, its file system included.
  if (!args.Fresh && start.There) {
    told.Bytes = start.Bytes;
    told.FileSystem = ReadImageFileSystem(told.Image, told.Format).FileSystem;
  }
  const std::optional<DiskFileSystem>& fileSystem = told.FileSystem;
  told.Heading = told.Image.empty()
                     ? std::string("Sector 1 as create would write it (the layout names no image):")
                     : "Sector 1 as create would write it to " + Quoted(OneLine(told.Image)) + ":";
  const std::string under = args.Fresh || !start.There ? "zeros" : "the image's own sector";
  if (!first.Read()) {
    told.Source = "No file is placed at row 1: " + under + ".";
    return true;
  }
  told.Record = loaded->RecordOf(first.Slot);
  std::vector<uint8_t> placed = first.Bytes;
  if (args.KeepBpb && fileSystem) {
    const Sector kept = KeepParameterBlock(placed, fileSystem->BootSector);
    placed.assign(kept.begin(), kept.end());
    told.Bytes = kept;
    told.Source =
        "From " + loaded->Named(first.Slot) + ", bytes 3 to 61 the image's own (--keep-bpb).";
  } else {
    std::copy(placed.begin(), placed.end(), told.Bytes.begin());
    told.Source = "From " + loaded->Named(first.Slot) + ", over " + under + ".";
    if (args.KeepBpb) {
      told.MoreProblems.push_back(
          "--keep-bpb: " + Quoted(OneLine(told.Image)) +
          (start.There ? " holds no FAT12 parameter block that describes this disk"
                       : " does not exist yet") +
          ", so there is none to keep; sector 1 is written as the file has it");
    }
  }
  // What the map warns of for the disk it is written over; the sector's
  // own signature is told with its fields.
  for (const BootWarning warning : CheckBootSector(placed, fileSystem)) {
    if (warning != BootWarning::NoSignature) {
      told.MoreProblems.emplace_back(BootWarningText(warning));
    }
  }
  return true;
}

std::string ItemText(const DiskItem& item) {
  return item.IsFolder ? "Folder " + NamedPath(item) : NamedPath(item);
}

}  // namespace

int Info(const InfoArgs& args) {
  const bool layout = LooksLikeLayout(args.File);
  Told told;
  bool allPlaced = true;
  if (!(layout ? TellLayout(args, told, allPlaced) : TellImage(args, told))) return kExitFailed;
  BootSectorReport report = DescribeBootSector(told.Bytes, kGroupSeparator, told.Format);
  report.Problems.insert(report.Problems.end(), told.MoreProblems.begin(), told.MoreProblems.end());
  // The damage of the file system the sector describes, as a checker tells it.
  if (told.FileSystem) {
    const std::vector<std::string> damage = DamageLines(*told.FileSystem);
    report.Problems.insert(report.Problems.end(), damage.begin(), damage.end());
  }
  const int code = allPlaced ? kExitOk : kExitFailed;

  if (args.Json) {
    using json = nlohmann::ordered_json;
    json fields = json::array();
    for (const BootField& field : report.Fields) {
      fields.push_back({{"name", field.Name},
                        {"offset", field.Offset},
                        {"size", field.Size},
                        {"value", field.Value},
                        {"meaning", field.Meaning}});
    }
    json areas = json::array();
    for (const BootArea& area : report.Areas) {
      areas.push_back({{"name", area.Name},
                       {"first_row", area.Rows.First},
                       {"last_row", area.Rows.Last},
                       {"sectors", area.Rows.Count()}});
    }
    json files = nullptr;
    if (told.FileSystem) {
      files = json::array();
      for (const DiskItem& item : told.FileSystem->Items) {
        files.push_back(
            {{"path", item.Path},
             {"long_path", ShownPath(item) == item.Path ? json(nullptr) : json(ShownPath(item))},
             {"name", NamedPath(item)},
             {"folder", item.IsFolder},
             {"size", item.Size}});
      }
    }
    const json document{{"file", args.File},
                        {"kind", layout ? "layout" : "image"},
                        {"image", told.Image.empty() ? json(nullptr) : json(told.Image)},
                        {"record", told.Record != 0 ? json(told.Record) : json(nullptr)},
                        {"format",
                         told.FormatLine.empty()
                             ? json(nullptr)
                             : json{{"name", FormatText(told.Format)},
                                    {"cylinders", told.Format.Cylinders},
                                    {"heads", told.Format.Heads},
                                    {"sectors_per_track", told.Format.SectorsPerTrack},
                                    {"bytes_per_sector", told.Format.BytesPerSector},
                                    {"bytes", told.Format.Bytes()},
                                    {"line", told.FormatLine}}},
                        {"fields", std::move(fields)},
                        {"areas", std::move(areas)},
                        {"problems", report.Problems},
                        {"file_system_known", report.FileSystemKnown},
                        {"file_system_planned", told.Planned},
                        {"files", std::move(files)},
                        {"damage", told.FileSystem ? DamageJson(*told.FileSystem) : json(nullptr)}};
    // Names on the disk are bytes; one that is not UTF-8 must not end it.
    Out(document.dump(2, ' ', false, json::error_handler_t::replace));
    return code;
  }

  Out(told.Heading);
  if (!told.Source.empty()) Out(OneLine(told.Source));
  if (!told.FormatLine.empty()) Out(told.FormatLine);
  std::vector<std::vector<std::string>> fields{{"OFFSET", "SIZE", "FIELD", "VALUE", "MEANING"}};
  for (const BootField& field : report.Fields) {
    fields.push_back({std::to_string(field.Offset), std::to_string(field.Size), field.Name,
                      field.Value, field.Meaning});
  }
  PrintTable(fields, 0, 2);
  Out("");
  if (report.Areas.empty()) {
    Out("The fields give no areas on this disk.");
  } else {
    std::vector<std::vector<std::string>> areas{{"FIRST", "LAST", "SECTORS", "AREA"}};
    for (const BootArea& area : report.Areas) {
      areas.push_back({std::to_string(area.Rows.First), std::to_string(area.Rows.Last),
                       std::to_string(area.Rows.Count()), area.Name});
    }
    PrintTable(areas, 0, 3);
  }
  Out("");
  if (report.Problems.empty()) {
    Out("No problems.");
  } else {
    Out("Problems:");
    for (const std::string& problem : report.Problems) Out("  " + OneLine(problem));
  }
  if (!told.Image.empty() || told.Planned) {
    Out("");
    if (!told.FileSystem) {
      Out("No file system known on " + Quoted(OneLine(told.Image)) + ".");
    } else {
      Out(told.Planned ? "Files of the file system create would write" +
                             (told.Image.empty() ? "" : " to " + Quoted(OneLine(told.Image))) + ":"
                       : "Files on " + Quoted(OneLine(told.Image)) + ":");
      std::vector<std::vector<std::string>> files{{"SIZE", "NAME"}};
      for (const DiskItem& item : told.FileSystem->Items) {
        files.push_back({item.IsFolder ? "-" : std::to_string(item.Size), OneLine(ItemText(item))});
      }
      PrintTable(files, 0, 1);
    }
  }
  return code;
}

Command RegisterInfo(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "info", "Decode sector 1 of an image, or the one a layout's create would write");
  sub->footer(
      "FILE is a layout when its name ends in .dlf, as the window tells a layout dropped\n"
      "on it, or in .toml (a text layout), or when its bytes are exactly a layout's, and\n"
      "an image otherwise. Sector 1 is decoded as a FAT12 boot sector of the image's format\n"
      "(by its size, or by its block where a size could be two shapes), named under the\n"
      "heading: each field (offset, size, name, value, meaning), the areas it gives in the\n"
      "disk's sectors (the FATs, the root folder, the data) and what is wrong with it, in\n"
      "the map's words. Then the files of the image's FAT12 file system, by their long\n"
      "names where the disk has them, the 8.3 name beside. For a layout, the\n"
      "sector is the one create would write: the file placed at row 1 over the image's own\n"
      "sector (the layout's output unless -o names another), over zeros with --fresh or\n"
      "when there is no image, and with the image's own bytes 3 to 61 with --keep-bpb.\n"
      "Problems are told, not refused: info exits 0 when it could read what it decodes.");
  const auto args = std::make_shared<InfoArgs>();
  sub->add_option("FILE", args->File, "The image, or the layout (.dlf or .toml)")
      ->required()
      ->type_name("IMAGE|LAYOUT");
  OutputOption(sub, args->Output,
               "For a layout: the image create would write (default: the layout's)");
  CLI::Option* fresh =
      sub->add_flag("--fresh", args->Fresh, "For a layout: the sector create --fresh writes");
  CLI::Option* keep = sub->add_flag("--keep-bpb", args->KeepBpb,
                                    "For a layout: the sector create --keep-bpb writes");
  fresh->excludes(keep);
  sub->add_flag("--json", args->Json,
                "Print the same as one JSON document (fields: see the README)");
  return {sub, [args]() -> int {
            if (!LooksLikeLayout(args->File) &&
                (!args->Output.empty() || args->Fresh || args->KeepBpb)) {
              return UsageError("info",
                                "-o, --fresh and --keep-bpb are for a layout (.dlf), not an image");
            }
            return Info(*args);
          }};
}

}  // namespace sectorsmith::cli
