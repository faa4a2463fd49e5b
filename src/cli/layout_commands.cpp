// new, add and remove: the commands that change a layout file. Each change
// is saved as the window's Save does, replacing the file whole; a refusal
// leaves it as it was, byte for byte. Records that could not be placed are
// kept as they were stored, in their place, and said so. Each holds the layout's lock from
// before it looks at the file until it is saved, so that two runs changing
// one layout take turns instead of one saving over the other's change.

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
namespace {

// The lock on `path`, held until the change is saved; nullopt, after
// saying so, when another run kept it too long.
std::optional<WriteLock> LockToChange(const std::string& path) {
  LockResult locked = LockForWriting(path, kLockWait);
  if (!locked.Lock) Say(Quoted(OneLine(path)) + ": not changed: " + OneLine(locked.Problem));
  return std::move(locked.Lock);
}

// Loads a layout to change it. A record the load could not place is kept
// and saved back as it was, which a note says; a file that ends before its
// records is left alone, since saving it would drop the part it holds.
std::optional<Loaded> LoadToChange(const std::string& path) {
  std::optional<Loaded> loaded = LoadFor(path);
  if (!loaded) return loaded;
  if (!loaded->FileReports.empty()) {
    for (const Message& report : loaded->FileReports) Say(path, report);
    Say(Quoted(OneLine(path)) +
        ": not changed: saving it would drop the record it ends inside. Mend the file first.");
    return std::nullopt;
  }
  for (const LoadedRecord& record : loaded->Outcome.Records) {
    if (record.Result.Placed()) continue;
    Say(Quoted(OneLine(path)) + ": note: record " + std::to_string(record.Number) + " " +
        Quoted(OneLine(record.Name)) + " (" + OneLine(record.Path) + ") at " +
        AddressText(record.At) + " is not placed (" + OneLine(record.Result.Reason) +
        "); it is kept as it was stored");
  }
  return loaded;
}

// Whether held record `record` goes by `name`, as FileEntry::GoesBy.
bool HeldGoesBy(const HeldRecord& record, std::string_view name) {
  return name == ChosenName(record.File, record.FileName);
}

int Said(const std::string& path, const SaveResult& saved) {
  // Saved, but perhaps not flushed: worth a word, not a failure.
  if (saved.Outcome == SaveOutcome::SavedNotFlushed && saved.Report) Say(path, *saved.Report);
  if (saved.Saved()) return kExitOk;
  if (saved.Report) Say(path, *saved.Report);
  return kExitFailed;
}

// The path to store for `found`, an input of the layout in `folder`
// (absolute): relative to the folder when it lies below it, else absolute.
// Worked out on the texts: a link on the way is kept as the search met it.
std::string StoredFor(const std::string& found, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path absolute = fs::absolute(found).lexically_normal();
  const fs::path relative = absolute.lexically_relative(folder);
  if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  return absolute.generic_string();
}

// The whole of the file at `path`, up to one byte more than the longest
// layout; nullopt, after saying so, when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (in) {
    std::vector<char> chunk(1 << 16);
    while (bytes.size() <= kMaxLayoutFileSize && in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + in.gcount());
    }
  }
  if (!in && !in.eof()) {
    Say(Quoted(OneLine(path)) + ": not changed: it cannot be read: " + std::strerror(errno));
    return std::nullopt;
  }
  if (bytes.size() > kMaxLayoutFileSize) {
    Say(Quoted(OneLine(path)) + ": not changed: it is longer than any layout file");
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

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
    Say(Quoted(OneLine(args.Layout)) + ": " + std::strerror(errno));
    return kExitFailed;
  }
  // Saved as the window saves a layout whose files were all removed: the
  // header alone, N = 0.
  const std::string output = PathForLayout(args.Output, args.Layout);
  return Said(args.Layout, SaveLayout(Layout(), output, args.Layout, true, &*lock));
}

int Add(const AddArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  const SectorAddress at = args.At ? *args.At : AddressOfRow(*args.Row);
  // Stored from the layout's folder, as the layout's own paths are.
  const std::string stored = PathForLayout(args.File, args.Layout);
  Layout& layout = loaded->Map;
  const FileProbe probe = ProbeFile(layout.Resolve(stored));
  // A build recipe may name what is not built yet: measured at its load.
  const bool unbuilt = args.AllowMissing && probe.Error == ProbeError::Missing;
  const PlaceResult placed =
      unbuilt ? layout.HoldUnbuilt(stored, args.Name, at.Head, at.Cylinder, at.Sector,
                                   probe.Reason)
              : layout.AddFile(stored, args.Name, at.Head, at.Cylinder, at.Sector, probe);
  if (!placed.Placed()) {
    // The core's texts hold the file's path and name as they are.
    const std::vector<std::string> named{stored, args.File,
                                         std::string(ChosenName(stored, args.Name))};
    if (placed.Report) Say(args.Layout, *placed.Report, named);
    if (!placed.Reason.empty() && placed.Refused == Refusal::NoSpace) {
      Say(Quoted(OneLine(args.Layout)) + ": " + Quoted(OneLine(args.File)) + ": " + placed.Reason);
    }
    return kExitFailed;
  }
  if (unbuilt) {
    Say(Quoted(OneLine(args.Layout)) + ": note: " + Quoted(OneLine(args.File)) +
        " does not exist yet; its record at " + AddressText(at) +
        " is stored, and the file is measured when check or create runs");
  }
  return Said(args.Layout,
              SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
}

int Remove(const RemoveArgs& args) {
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  std::optional<Loaded> loaded = LoadToChange(args.Layout);
  if (!loaded) return kExitFailed;
  Layout& layout = loaded->Map;
  int row = args.Row.value_or(0);
  if (args.Name) {
    // Placed files and records kept unplaced alike, in the layout's order.
    std::vector<KeptRecord> named;
    for (const KeptRecord& kept : layout.Records()) {
      const bool goesBy =
          kept.Slot != 0
              ? layout.Entry(kept.Slot).InUse && layout.Entry(kept.Slot).GoesBy(*args.Name)
              : HeldGoesBy(layout.Held().at(static_cast<size_t>(kept.Held)), *args.Name);
      if (goesBy) named.push_back(kept);
    }
    if (named.empty()) {
      Say(Quoted(OneLine(args.Layout)) + ": no file is named " + Quoted(OneLine(*args.Name)));
      return kExitFailed;
    }
    if (named.size() > 1) {
      std::string where;
      for (size_t i = 0; i < named.size(); ++i) {
        where += (i == 0                  ? ""
                  : i + 1 == named.size() ? " and "
                                          : ", ") +
                 (named[i].Slot != 0
                      ? RowsText(layout.RunOf(named[i].Slot))
                      : "one not placed at " +
                            AddressText(
                                layout.Held().at(static_cast<size_t>(named[i].Held)).Start()));
      }
      Say(Quoted(OneLine(args.Layout)) + ": " + std::to_string(named.size()) +
          " files are named " + Quoted(OneLine(*args.Name)) + ", at " + where +
          (std::all_of(named.begin(), named.end(), [](const KeptRecord& k) { return k.Slot != 0; })
               ? "; say which with --row"
               : "; a placed one can be named with --row"));
      return kExitFailed;
    }
    if (named.front().Slot != 0) {
      layout.RemoveSlot(named.front().Slot);
    } else {
      layout.DropHeld(static_cast<size_t>(named.front().Held));
    }
    return Said(args.Layout,
                SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
  }
  if (layout.RemoveFile(row).Empty()) {
    Say(Quoted(OneLine(args.Layout)) + ": row " + std::to_string(row) +
        " is free: there is no file to remove");
    return kExitFailed;
  }
  return Said(args.Layout,
              SaveLayout(loaded->Map, loaded->Outcome.OutputPath, args.Layout, false, &*lock));
}

}  // namespace sectorsmith::cli

namespace sectorsmith::cli {

// Relink rewrites the records of the file itself, not a loaded layout: a
// record that cannot be placed (its file missing, which is the point, or
// overlapping another) is one of them too, and only the path field of a
// record it finds changes; every other byte stays as the file holds it.
int Relink(const RelinkArgs& args) {
  const std::string layoutShown = Quoted(OneLine(args.Layout));
  const std::optional<WriteLock> lock = LockToChange(args.Layout);
  if (!lock) return kExitFailed;
  {
    // Refused as every command refuses a file that is no layout, in its words.
    Layout scratch;
    const LoadOutcome outcome = LoadLayout(args.Layout, scratch);
    if (!outcome.Loaded) {
      for (const Message& report : outcome.Reports) Say(args.Layout, report);
      return kExitFailed;
    }
    // Left as they are, like every byte but the path fields of the layout.
    if (outcome.IgnoredRecords > 0) Say(args.Layout, outcome.Reports.back());
  }
  std::optional<std::vector<uint8_t>> bytes = ReadWhole(args.Layout);
  if (!bytes) return kExitFailed;
  const DecodedLayout decoded = DecodeLayoutFile(*bytes);
  const FolderSearch search(args.Search);
  if (!search.Error().empty()) {
    Say(layoutShown + ": not changed: cannot search for its files: " + search.Error());
    return kExitFailed;
  }
  if (!search.CutShort().empty()) Say(layoutShown + ": " + search.CutShort());

  const std::filesystem::path folder =
      std::filesystem::absolute(args.Layout).lexically_normal().parent_path();
  int rewritten = 0, unfound = 0;
  for (size_t i = 0; i < decoded.Content.Records.size(); ++i) {
    const LayoutRecord& record = decoded.Content.Records[i];
    const std::string stored = Trim(record.File);
    const std::string line = "record " + std::to_string(i + 1) + " " +
                             Quoted(OneLine(ChosenName(stored, Trim(record.FileName)))) + " (" +
                             OneLine(stored) + "): ";
    const StoredPathLookup found = FindInput(stored, folder.string(), &search);
    if (found.How == Finding::AsStored) {
      Out(line + "found as stored");
      continue;
    }
    if (!found.Found()) {
      ++unfound;
      Out(line +
          (found.How == Finding::Ambiguous        ? "ambiguous, not taken: "
           : found.How == Finding::SearchCutShort ? "not taken: "
                                                  : "still missing: ") +
          OneLine(found.Note));
      continue;
    }
    const std::string path = StoredFor(found.Path, folder);
    // Stored as Add would store it: a path the layout's field can hold.
    const size_t at = kLayoutHeaderSize + kLayoutRecordSize * i;
    std::span<uint8_t> field(bytes->data() + at, kFilePathWidth);
    std::vector<uint8_t> encoded(kFilePathWidth);
    std::string problem;
    if (CharCount(path) > kFilePathWidth) {
      problem = "it is " + std::to_string(CharCount(path)) + " characters long, and a layout holds " +
                std::to_string(kFilePathWidth);
    } else if (path.front() == ' ' || path.back() == ' ') {
      problem = "it begins or ends with a space, which a layout cannot keep";
    } else if (const std::optional<CodePageError> error = EncodeWindows1252Field(path, encoded)) {
      problem = "it holds " + error->Describe();
    }
    if (!problem.empty()) {
      ++unfound;
      Out(line + "found as " + Quoted(OneLine(found.Path)) + ", but its path cannot be stored: " +
          problem);
      continue;
    }
    std::copy(encoded.begin(), encoded.end(), field.begin());
    ++rewritten;
    Out(line + (args.DryRun ? "would be stored as " : "stored as ") + Quoted(OneLine(path)) +
        ": " + found.Note);
  }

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

}  // namespace sectorsmith::cli
