/*
 * Opens a layout for the commands and says on standard error what is wrong with it. LoadFor comes
 * first: it fills a Loaded with the map, the record number of each slot, the count of refused
 * records and the reports on the file itself. SayRefusals then tells the refusals from those
 * fields and leaves it to the caller whether to go on, while OutputFor settles the image path.
 * When one of these three fails, the reason has already been said, so a caller can simply return.
 */
#include "cli/loaded.h"

#include <algorithm>
#include <filesystem>

#include "cli/console.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

// Slots count from 1 and the vector from 0, so slot 3 reads index 2. A slot outside the vector
// gives 0.
int Loaded::RecordOf(int slot) const {
  if (slot < 1 || static_cast<size_t>(slot) > RecordOfSlot.size()) return 0;
  return RecordOfSlot[static_cast<size_t>(slot - 1)];
}

std::string Loaded::Named(int slot) const {
  const FileEntry& entry = Map.Entry(slot);
  return "record " + std::to_string(RecordOf(slot)) + " " + Quoted(OneLine(entry.DisplayName())) +
         " (" + OneLine(entry.Path()) + ")";
}

std::optional<Loaded> LoadFor(const std::string& path, const std::string& search) {
  std::optional<FolderSearch> searched;
  if (!search.empty()) {
    searched.emplace(search);
    if (!searched->Error().empty()) {
      Say(Quoted(OneLine(path)) + ": cannot search for its files: " + searched->Error());
      return std::nullopt;
    }
    if (!searched->CutShort().empty()) Say(Quoted(OneLine(path)) + ": " + searched->CutShort());
  }
  Loaded loaded;
  loaded.Opened = OpenLayout(path, loaded.Map, searched ? &*searched : nullptr);
  // Moved, not copied: from here on the outcome is read from loaded.Outcome, not from Opened.Load.
  loaded.Outcome = std::move(loaded.Opened.Load);
  if (!loaded.Outcome.Loaded) {
    for (const Message& report : loaded.Outcome.Reports) Say(path, report);
    return std::nullopt;
  }
  // Nothing is found silently.
  for (const LoadedRecord& record : loaded.Outcome.Records) {
    if (record.Found.empty()) continue;
    Say(Quoted(OneLine(path)) + ": record " + std::to_string(record.Number) + " " +
        Quoted(OneLine(record.Name)) + ": " + record.Found);
  }
  loaded.RecordOfSlot.resize(static_cast<size_t>(loaded.Map.FileCount()));
  for (const LoadedRecord& record : loaded.Outcome.Records) {
    if (!record.Result.Placed()) {
      ++loaded.Refused;
    } else {
      loaded.RecordOfSlot[static_cast<size_t>(record.Result.Slot - 1)] = record.Number;
    }
  }
  const std::vector<Message>& reports = loaded.Outcome.Reports;
  // The refused records are told one by one, with their numbers, instead.
  // Records after the count are no part of the layout: told, no failure.
  const bool ignored = loaded.Outcome.IgnoredRecords > 0;
  // Leaves out the first RecordReports reports and, when records were ignored, the last one, which
  // is said just below. Of five reports with RecordReports at 3 and some records ignored, only the
  // fourth is kept. Whatever is kept makes SayRefusals return false.
  loaded.FileReports.assign(reports.begin() + static_cast<ptrdiff_t>(loaded.Outcome.RecordReports),
                            reports.end() - (ignored ? 1 : 0));
  if (ignored) Say(path, reports.back());
  return loaded;
}

bool SayRefusals(const std::string& path, const Loaded& loaded) {
  for (const LoadedRecord& record : loaded.Outcome.Records) {
    if (record.Result.Placed()) continue;
    // The reason in a few words; an overlap's is the placement's own text.
    Say(Quoted(OneLine(path)) + ": record " + std::to_string(record.Number) + " " +
        Quoted(OneLine(record.Name)) + " (" + OneLine(record.Path) + ") at " +
        AddressText(record.At) + ": " + OneLine(record.Result.Reason));
  }
  for (const Message& report : loaded.FileReports) Say(path, report);
  return loaded.Refused == 0 && loaded.FileReports.empty();
}

// A path given on the command line wins, and the layout's own is then not looked at. An empty
// result means failure.
std::string OutputFor(const std::string& path, const Loaded& loaded, const std::string& given) {
  // A path typed here is the current folder's, which the layout's own
  // folder would not take it against.
  if (!given.empty()) return std::filesystem::absolute(given).lexically_normal().string();
  if (loaded.Outcome.OutputPath.empty()) {
    Say(Quoted(OneLine(path)) + ": the layout names no output image; give one with -o IMAGE");
    return {};
  }
  const StoredPathLookup output = OwnOutput(path, loaded);
  if (!output.Found()) {
    Say(Quoted(OneLine(path)) + ": the layout's output path cannot be used: " + output.Note +
        "; give one with -o IMAGE");
    return {};
  }
  return output.Path;
}

// An empty stored path returns at once without a word, so OutputFor tests for it first to give its
// own message. A path found other than as stored is announced.
StoredPathLookup OwnOutput(const std::string& path, const Loaded& loaded) {
  if (loaded.Outcome.OutputPath.empty()) return {};
  StoredPathLookup output = FindOutput(loaded.Outcome.OutputPath, loaded.Map.Folder());
  if (output.Found() && output.How != Finding::AsStored) {
    Say(Quoted(OneLine(path)) + ": " + output.Note);
  }
  return output;
}

}  // namespace sectorsmith::cli
