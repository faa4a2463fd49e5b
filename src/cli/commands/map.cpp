// map: the layout's runs and the disk's use of every row.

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
#include "files/disk/disk_reads.h"
#include "files/image/file_system_plan.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "files/store/layout_paths.h"
#include "layout/base/text.h"
#include "layout/map_notes.h"
#include "layout/map_runs.h"

namespace sectorsmith::cli {
namespace {

// "0/0/1": an address as --at takes it.
std::string Slashed(const SectorAddress& at) {
  // Head comes first, before the cylinder, matching the table's H/C/S column: head 1, cylinder 5,
  // sector 9 gives "1/5/9".
  return std::to_string(at.Head) + "/" + std::to_string(at.Cylinder) + "/" +
         std::to_string(at.Sector);
}

// The name `map --json` gives a use of the disk's rows.
std::string_view UseName(DiskUse use) {
  // The names are part of the JSON output, so changing one breaks whatever reads it. There is no
  // default case: None leaves the switch by its break and ends at "none" below.
  switch (use) {
    case DiskUse::BootSector:
      return "boot_sector";
    case DiskUse::Reserved:
      return "reserved";
    case DiskUse::Fat:
      return "fat";
    case DiskUse::RootFolder:
      return "root_folder";
    case DiskUse::File:
      return "file";
    case DiskUse::Folder:
      return "folder";
    case DiskUse::Free:
      return "free";
    case DiskUse::Bad:
      return "bad";
    case DiskUse::Lost:
      return "lost";
    case DiskUse::None:
      break;
  }
  return "none";
}

// Each line of `text` on standard output.
void OutLines(const std::string& text) {
  // "a\nb" has size 3: the first pass prints "a" and sets start to 2, the second prints "b" and
  // sets start to 4, which ends the loop. Since start may equal the size, an empty text still
  // prints one empty line, and so does a line break at the very end.
  size_t start = 0;
  while (start <= text.size()) {
    // find gives npos, the largest size_t, when no line break is left; min turns that into the end
    // of the text. Without it, start = end + 1 would wrap to 0 and the loop would start over.
    const size_t end = std::min(text.find('\n', start), text.size());
    Out(text.substr(start, end - start));
    start = end + 1;
  }
}

// The name `map --json` gives the rule that found an input.
std::string_view FindingName(Finding how) {
  // These strings go out as "how" in the JSON, both for runs and for records. A value without a
  // case of its own gives the empty string.
  switch (how) {
    case Finding::AsStored: return "as stored";
    case Finding::WindowsPath: return "windows path";
    case Finding::LetterCase: return "letter case";
    case Finding::Searched: return "searched";
    case Finding::SearchCutShort: return "search cut short";
    case Finding::BesideLayout: return "beside layout";
    case Finding::Missing: return "missing";
    case Finding::Ambiguous: return "ambiguous";
  }
  return "";
}

// The disk the layout lays out, for `--json`: its name as --geometry takes
// it, and its shape.
nlohmann::ordered_json FormatJson(const DiskFormat& format) {
  // A list of pairs that each begin with a string becomes a JSON object, and ordered_json keeps
  // the keys in the order written here.
  return {{"name", FormatText(format)},
          {"cylinders", format.Cylinders},
          {"heads", format.Heads},
          {"sectors_per_track", format.SectorsPerTrack},
          {"bytes_per_sector", format.BytesPerSector},
          {"sectors", format.SectorsOnDisk()},
          {"bytes", format.Bytes()}};
}

}  // namespace

// Gathers everything first (runs, free space, file system regions) and then prints it once, as
// JSON or as tables. A refusal on the way does not stop the listing: it clears allPlaced, which
// decides the exit code at the end. Only a layout that does not load ends the command early. The
// loaded layout is const, and nothing here saves it.
int Map(const MapArgs& args) {
  const std::optional<Loaded> loaded = LoadFor(args.Layout);
  if (!loaded) return kExitFailed;
  const Layout& layout = loaded->Map;
  // What was refused is told on standard error, and listed after the runs
  // with why it is not placed: a layout's every record is in the map.
  bool allPlaced = SayRefusals(args.Layout, *loaded);
  // The pointers lead into loaded's own records, which stay unchanged and alive until Map returns.
  // Both outputs use this list.
  std::vector<const LoadedRecord*> unplaced;
  for (const LoadedRecord& record : loaded->Outcome.Records) {
    if (!record.Result.Placed()) unplaced.push_back(&record);
  }
  const std::vector<MapRun> runs = MapRuns(layout, args.Free);
  // Counted whether or not --free lists the free runs. Not const, because a planned file system
  // replaces it below with what its claims leave.
  FreeSpace free = FindFreeSpace(layout);
  // The file system of the image create would patch, when there is one.
  std::string image;
  if (!args.Output.empty()) {
    // A path given by the user counts from the current folder, and "." and ".." are folded by text
    // alone: "disks/../a.img" run in /work becomes "/work/a.img". The image itself need not exist
    // for this.
    image = std::filesystem::absolute(args.Output).lexically_normal().string();
  } else if (!loaded->Outcome.OutputPath.empty()) {
    // An output that is not found leaves image empty. PlanChanged falls back on the resolved path
    // in that case; map does not.
    if (const StoredPathLookup own = OwnOutput(args.Layout, *loaded); own.Found()) image = own.Path;
  }
  // A layout that fills a file system shows the one create would lay, its
  // files by their paths; the image's own is what create would put into.
  const bool planned = !layout.FileSystem().Empty();
  // Stays empty when there is no file system to show; each later use is behind a test for that.
  std::optional<DiskFileSystem> fileSystem;
  if (planned) {
    // Takes the time from the same source as PlanChanged, so that an input's date is judged alike
    // by map and by the commands that change the layout.
    PlannedDisk disk = PlanFileSystem(layout, image, {ReadSourceDateEpoch().Time});
    // A raw record on its areas is refused as an overlap is: told, and
    // the map still shown.
    if (disk.Refusal) {
      // The reason is told only here: the JSON document has no field for it, so a reader of --json
      // sees this refusal in the exit code.
      Say(args.Layout, *disk.Refusal, PutTexts(layout));
      allPlaced = false;
    } else if (const std::optional<ImageRefusal> onIt = RunOverClaims(layout, disk)) {
      Say(args.Layout, onIt->Why);
      allPlaced = false;
    }
    // The room a raw record still has is what the file system leaves.
    Layout claimed = layout;
    // The claims are set on a copy, since the loaded layout is const and the runs, already taken,
    // look up their entries in it by slot.
    claimed.SetFileSystemClaims(disk.Claims);
    free = FindFreeSpace(claimed);
    // Moved out last, after RunOverClaims and the claims have had their use of disk.
    fileSystem = std::move(disk.FileSystem);
  } else {
    fileSystem = ReadImageFileSystem(image).FileSystem;
  }
  std::vector<DiskRegion> regions;
  if (fileSystem) regions = Regions(*fileSystem);

  if (args.Json) {
    // Ordered as the text reads, not alphabetically.
    using json = nlohmann::ordered_json;
    const auto address = [](const SectorAddress& at) {
      return json{{"head", at.Head}, {"cylinder", at.Cylinder}, {"sector", at.Sector}};
    };
    // Made an array at once: a plain json value would print as null, not [], when there are no
    // runs. The same goes for the other lists below.
    json list = json::array();
    for (const MapRun& run : runs) {
      // Taken without a check, so the run's first row must lie on the disk of this very format.
      const SectorAddress start = *AddressOfRow(layout.Format(), run.Rows.First);
      json item{{"free", run.Free()},
                {"start", address(start)},
                {"first_row", run.Rows.First},
                {"last_row", run.Rows.Last},
                {"offset", OffsetOfRow(layout.Format(), run.Rows.First)},
                {"sectors", run.Rows.Count()}};
      // Only a run that is not free has a slot to look up. A reader should test "free" before
      // asking for size, name, path or record.
      if (!run.Free()) {
        const FileEntry& entry = layout.Entry(run.Slot);
        item["size"] = entry.Size;
        item["name"] = entry.DisplayName();
        item["path"] = entry.Path();
        item["record"] = loaded->RecordOf(run.Slot);
        // Found elsewhere than at its stored path: where, and by which rule.
        if (!entry.FoundAt.empty()) {
          // Records are numbered from 1 but indexed from 0: record 3 is Records[2]. The number
          // must be at least 1 here, as 0 would turn into a huge index. The record is needed for
          // FoundBy, while the place and the note come from the entry.
          const LoadedRecord& record =
              loaded->Outcome.Records[static_cast<size_t>(loaded->RecordOf(run.Slot) - 1)];
          item["found"] = {{"path", entry.FoundAt},
                           {"how", FindingName(record.FoundBy)},
                           {"note", entry.FoundNote}};
        }
      }
      list.push_back(std::move(item));
    }
    json refused = json::array();
    for (const LoadedRecord* record : unplaced) {
      refused.push_back({{"record", record->Number},
                         {"name", record->Name},
                         {"path", record->Path},
                         {"start", address(record->At)},
                         {"reason", record->Result.Reason}});
    }
    // Every record in the layout's order, placed or not.
    json records = json::array();
    for (const LoadedRecord& record : loaded->Outcome.Records) {
      // Unplaced records appear here as well as in "refused". "placed" tells which keys follow:
      // rows and size when true, "reason" when false. "start" is the record's own address in both
      // cases.
      json item{{"record", record.Number},
                {"name", record.Name},
                {"path", record.Path},
                {"start", address(record.At)},
                {"placed", record.Result.Placed()}};
      if (record.Result.Placed()) {
        item["first_row"] = record.Result.Rows.First;
        item["last_row"] = record.Result.Rows.Last;
        const FileEntry& entry = layout.Entry(record.Result.Slot);
        item["size"] = entry.Size;
        if (!entry.FoundAt.empty()) {
          item["found"] = {{"path", entry.FoundAt},
                           {"how", FindingName(record.FoundBy)},
                           {"note", entry.FoundNote}};
        }
      } else {
        item["reason"] = record.Result.Reason;
      }
      records.push_back(std::move(item));
    }
    // Stays null on a disk without a free run, so the key is there either way.
    json largest = nullptr;
    if (!free.Largest.Empty()) {
      largest = {{"start", address(*AddressOfRow(layout.Format(), free.Largest.First))},
                 {"first_row", free.Largest.First},
                 {"last_row", free.Largest.Last},
                 {"sectors", free.Largest.Count()}};
    }
    // null in the document means no file system was found or planned.
    json disk = nullptr;
    if (fileSystem) {
      json parts = json::array();
      for (const DiskRegion& region : regions) {
        json part{{"use", UseName(region.Use)},
                  {"first_row", region.Rows.First},
                  {"last_row", region.Rows.Last},
                  {"sectors", region.Rows.Count()}};
        if (region.Use == DiskUse::Fat) {
          part["copy"] = region.Copy;
          // The FAT's copy number is looked up in the list of copies that differ; one that is not
          // listed gets false.
          part["differs_from_fat_1"] = std::ranges::find(fileSystem->DifferingFats,
                                                         region.Copy) !=
                                       fileSystem->DifferingFats.end();
        }
        if (region.Use == DiskUse::File || region.Use == DiskUse::Folder) {
          // at() checks the index: a negative Item, cast to size_t, becomes huge and throws
          // instead of reading outside the list.
          const DiskItem& item = fileSystem->Items.at(static_cast<size_t>(region.Item));
          part["path"] = item.Path;
          // null says that the shown path is the same as "path". Both branches are wrapped in json
          // because ?: needs one type, and a string and nullptr have none in common.
          part["long_path"] = ShownPath(item) == item.Path ? json(nullptr) : json(ShownPath(item));
          if (!item.IsFolder) part["size"] = item.Size;
          // For a file or folder, First and Last go out under keys tied to the item, next to its
          // chain length. Free, bad and lost regions give the same two fields as "first_cluster"
          // and "last_cluster", so the keys must stay apart.
          part["first_cluster_of_item"] = region.First;
          part["last_cluster_of_item"] = region.Last;
          part["clusters_of_item"] = item.ChainLength;
          json shared = nullptr;
          // Negative means that no other item shares these clusters; 0 is a valid index, the first
          // item. "shared_with" is then null, not left out.
          if (region.SharedWith >= 0) {
            const DiskItem& other = fileSystem->Items.at(static_cast<size_t>(region.SharedWith));
            shared = {{"path", other.Path},
                      {"long_path",
                       ShownPath(other) == other.Path ? json(nullptr) : json(ShownPath(other))}};
          }
          part["shared_with"] = std::move(shared);
        } else if (region.Use == DiskUse::Free || region.Use == DiskUse::Bad ||
                   region.Use == DiskUse::Lost) {
          part["first_cluster"] = region.First;
          part["last_cluster"] = region.Last;
        }
        // The same text as the table's HOLDS column, but without OneLine: dump escapes line breaks
        // and other control characters itself.
        part["text"] = RegionText(*fileSystem, region);
        parts.push_back(std::move(part));
      }
      // "planned" tells whether the regions are those create would write or those read from the
      // image. A plan may have no image, which then gives null.
      disk = {{"image", image.empty() ? json(nullptr) : json(image)},
              {"planned", planned},
              {"regions", std::move(parts)},
              {"free",
               {{"clusters", fileSystem->FreeClusters},
                {"bytes", fileSystem->FreeBytes()},
                {"text", FileSystemFreeText(*fileSystem, kGroupSeparator)}}},
              {"damage", DamageJson(*fileSystem)},
              {"damage_left_out", fileSystem->NotesLeftOut}};
    }
    const json document{{"layout", args.Layout},
                        {"output", loaded->Outcome.OutputPath},
                        {"format", FormatJson(layout.Format())},
                        {"runs", std::move(list)},
                        {"records", std::move(records)},
                        {"refused", std::move(refused)},
                        {"free",
                         {{"sectors", free.FreeSectors},
                          {"largest", std::move(largest)},
                          {"text", FreeSpaceText(free, layout.Format())}}},
                        {"file_system", std::move(disk)}};
    // Paths are bytes; one that is not UTF-8 must not end the listing.
    Out(document.dump(2, ' ', false, json::error_handler_t::replace));
    // The document is printed whole even when something was refused, so a script must look at the
    // exit code too.
    return allPlaced ? kExitOk : kExitFailed;
  }

  // The first row is the header, and the rows below must have as many cells: eight, or nine with
  // "NOT PLACED".
  std::vector<std::vector<std::string>> table{
      {"H/C/S", "FIRST", "LAST", "OFFSET", "SECTORS", "SIZE", "NAME", "PATH"}};
  // A column of its own, only when there is a record to tell of.
  if (!unplaced.empty()) table.front().push_back("NOT PLACED");
  for (const MapRun& run : runs) {
    std::vector<std::string> row{Slashed(*AddressOfRow(layout.Format(), run.Rows.First)),
                                 std::to_string(run.Rows.First), std::to_string(run.Rows.Last),
                                 std::to_string(OffsetOfRow(layout.Format(), run.Rows.First)),
                                 std::to_string(run.Rows.Count())};
    if (run.Free()) {
      row.insert(row.end(), {"-", "(free)", "-"});
    } else {
      const FileEntry& entry = layout.Entry(run.Slot);
      row.insert(row.end(),
                 {std::to_string(entry.Size), OneLine(entry.DisplayName()), OneLine(entry.Path())});
    }
    // An empty ninth cell keeps a placed run as wide as the header.
    if (!unplaced.empty()) row.push_back({});
    table.push_back(std::move(row));
  }
  // After the runs, in the layout's order: no row of the disk is theirs.
  for (const LoadedRecord* record : unplaced) {
    // Nine cells: the address, five dashes for FIRST to SIZE, then name, path and reason.
    table.push_back({Slashed(record->At), "-", "-", "-", "-", "-", OneLine(record->Name),
                     OneLine(record->Path), OneLine(record->Result.Reason)});
  }
  // 1 and 6 bracket the number columns, FIRST (1) to SIZE (5), as 0 and 3 do for the regions table
  // below. Adding or moving a column means changing them.
  PrintTable(table, 1, 6);
  Out("");
  OutLines(FreeSpaceText(free, layout.Format()));
  if (fileSystem) {
    Out("");
    // Without an image the planned heading is just "The file system create would write:".
    Out(planned ? "The file system create would write" +
                      (image.empty() ? "" : " to " + Quoted(OneLine(image))) + ":"
                : "The file system of " + Quoted(OneLine(image)) + ":");
    std::vector<std::vector<std::string>> parts{{"FIRST", "LAST", "SECTORS", "HOLDS"}};
    for (const DiskRegion& region : regions) {
      parts.push_back({std::to_string(region.Rows.First), std::to_string(region.Rows.Last),
                       std::to_string(region.Rows.Count()),
                       OneLine(RegionText(*fileSystem, region))});
    }
    PrintTable(parts, 0, 3);
    Out(FileSystemFreeText(*fileSystem, kGroupSeparator));
    // Damage is listed but leaves allPlaced alone, so a damaged image does not by itself make map
    // fail.
    if (const std::vector<std::string> damage = DamageLines(*fileSystem); !damage.empty()) {
      Out("Damage:");
      for (const std::string& line : damage) Out("  " + OneLine(line));
    }
  }
  return allPlaced ? kExitOk : kExitFailed;
}

Command RegisterMap(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("map", "List the runs of a layout in disk order, and the free sectors");
  sub->footer(
      "When the image holds a FAT12 file system, its regions follow: boot sector, FATs,\n"
      "root folder, each file's and folder's clusters, free, bad and lost clusters. A\n"
      "layout that fills a file system (format, put) shows the one create would write\n"
      "instead, each file by its path with its rows; one that cannot be laid is told\n"
      "why, and map exits 1.");
  // CLI11 writes into these fields when it parses, after this function has returned. The shared
  // pointer, copied into the returned lambda, keeps them alive until Map reads them; a local
  // MapArgs would be gone by then.
  const auto args = std::make_shared<MapArgs>();
  LayoutArgument(sub, args->Layout);
  OutputOption(sub, args->Output, "The image whose file system is listed (default: the layout's)");
  sub->add_flag("--free", args->Free, "List the free runs too");
  sub->add_flag("--json", args->Json,
                "Print the same as one JSON document (fields: see the README)");
  return {sub, [args] { return Map(*args); }};
}

}  // namespace sectorsmith::cli
