// relink: the stored paths of inputs found again, rewritten in place.

#include "cli/commands/layout_change.h"

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/io/file_lock.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "files/store/layout_store.h"
#include "files/store/text_layout.h"
#include "files/store/relink.h"
#include "files/store/stored_paths.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

// The whole of the file at `path`, up to one byte more than the longest
// layout; nullopt, after saying so, when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (const int error = ReadAll(path, kMaxLayoutFileSize, bytes); error != 0) {
    Say(Quoted(OneLine(path)) + ": not changed: it cannot be read: " + ErrorText(error));
    return std::nullopt;
  }
  if (bytes.size() > kMaxLayoutFileSize) {
    Say(Quoted(OneLine(path)) + ": not changed: it is longer than any layout file");
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// Relink rewrites the records of the file itself, not a loaded layout: a
// record that cannot be placed (its file missing, which is the point, or
// overlapping another) is one of them too, and only the path field of a
// record it finds changes; every other byte stays as the file holds it.
int Relink(const RelinkArgs& args) {
  const std::string layoutShown = Quoted(OneLine(args.Layout));
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  // The folder its relative paths are taken from, as Load takes it.
  std::string folder;
  // A text layout's text, edited in place so that all but its paths stay.
  std::string source;
  {
    // Refused as every command refuses a file that is no layout, in its words.
    Layout scratch;
    OpenedLayout opened = OpenLayout(args.Layout, scratch);
    const LoadOutcome& outcome = opened.Load;
    if (!outcome.Loaded) {
      for (const Message& report : outcome.Reports) Say(args.Layout, report);
      return kExitFailed;
    }
    // Left as they are, like every byte but the path fields of the layout.
    if (outcome.IgnoredRecords > 0) Say(args.Layout, outcome.Reports.back());
    folder = scratch.Folder();
    source = std::move(opened.Source);
  }
  const bool text = IsTextLayoutPath(args.Layout);
  std::optional<std::vector<uint8_t>> bytes;
  if (!text) {
    bytes = ReadWhole(args.Layout);
    if (!bytes) return kExitFailed;
  }
  const FolderSearch search(args.Search);
  if (!search.Error().empty()) {
    Say(layoutShown + ": not changed: cannot search for its files: " + search.Error());
    return kExitFailed;
  }
  if (!search.CutShort().empty()) Say(layoutShown + ": " + search.CutShort());

  TextLayout textLayout = text ? *ParseTextLayout(source).Layout : TextLayout{};
  const LayoutRelink relink =
      text ? RelinkRecords(textLayout.Content.Records, folder, search, RelinkInto::TextLayout)
           : RelinkLayoutFile(*bytes, folder, search);
  if (text) {
    UpdatedText updated = UpdateTextLayout(source, textLayout);
    const std::string& edited = updated.Text;
    bytes.emplace(edited.begin(), edited.end());
  }
  for (const RecordRelink& each : relink.Records) {
    const std::string line = "record " + std::to_string(each.Record + 1) + " " +
                             Quoted(OneLine(each.Name)) + " (" + OneLine(each.Stored) + "): ";
    const StoredPathLookup& found = each.Found;
    switch (each.How) {
      case Relinked::AsStored:
        Out(line + "found as stored");
        break;
      case Relinked::Missing:
        Out(line +
            (found.How == Finding::Ambiguous        ? "ambiguous, not taken: "
             : found.How == Finding::SearchCutShort ? "not taken: "
                                                    : "still missing: ") +
            OneLine(found.Note));
        break;
      case Relinked::Unstorable:
        Out(line + "found as " + Quoted(OneLine(found.Path)) +
            ", but its path cannot be stored: " + each.Problem);
        break;
      case Relinked::Stored:
        Out(line + (args.DryRun ? "would be stored as " : "stored as ") +
            Quoted(OneLine(each.Kept)) + ": " + found.Note);
        break;
    }
  }
  const int rewritten = relink.Rewritten, unfound = relink.Unfound;

  if (rewritten > 0 && !args.DryRun) {
    const WriteResult written = WriteFileAtomically(args.Layout, *bytes);
    if (written.Outcome == WriteOutcome::Failed) {
      Say(layoutShown + ": not changed: " + OneLine(written.Problem));
      return kExitFailed;
    }
    if (written.Outcome == WriteOutcome::WrittenNotFlushed) {
      Say(layoutShown + ": saved, but " + OneLine(written.Problem) +
          ", so the save may not survive a power cut");
    }
  }
  const std::string paths = CountText(rewritten, "path");
  if (args.DryRun) {
    Out(layoutShown + ": " + paths + " would be rewritten; nothing was changed (--dry-run)");
  } else {
    Out(layoutShown + ": " + paths + " rewritten");
  }
  if (unfound > 0) {
    Say(layoutShown + ": " + CountText(unfound, "record") + " still " +
        (unfound == 1 ? "names a file" : "name files") + " not found");
    return kExitFailed;
  }
  return kExitOk;
}

Command RegisterRelink(CLI::App& app) {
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
  const auto args = std::make_shared<RelinkArgs>();
  LayoutArgument(sub, args->Layout);
  SearchOption(sub, args->Search)->required();
  sub->add_flag("--dry-run", args->DryRun, "Say what would be stored, and change nothing");
  return {sub, [args] { return Relink(*args); }};
}

}  // namespace sectorsmith::cli
