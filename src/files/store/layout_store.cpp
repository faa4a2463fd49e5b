/*
 * Chooses between the two layout formats by the path's name alone, for opening and for saving, and
 * hands anything that is not a text layout's name to LoadLayout or SaveLayout. A text layout
 * carries its own source text along: opening returns it, and a save given that text as
 * `choices.Source` updates it instead of writing a fresh one. A successful text save returns the
 * text now in the file. Layout records are first turned into a TextLayout, with paths rewritten
 * for the target's folder, and the bytes go out through WriteSavedLayout.
 */
#include "files/store/layout_store.h"

#include <cstdint>
#include <span>
#include <vector>

#include "layout/base/text.h"

namespace sectorsmith {

OpenedLayout OpenLayout(const std::string& path, Layout& layout, const FolderSearch* search) {
  OpenedLayout opened;
  if (!IsTextLayoutPath(path)) {
    opened.Load = LoadLayout(path, layout, search);
    return opened;
  }
  TextLoadOutcome loaded = LoadTextLayout(path, layout, search);
  opened.Load = std::move(loaded.Load);
  opened.Text = true;
  // A refused text layout still has Text set and its reports in Load; Format, Create and Source
  // keep their defaults.
  if (!opened.Load.Loaded) return opened;
  opened.Format = loaded.Read.Format;
  opened.Create = loaded.Read.Create;
  opened.Source = std::move(loaded.Text);
  return opened;
}

namespace {

// The name a record of `text` is written with: none where the path alone
// gives the name shown, unless the text it was read from wrote one for
// that record (the same path and start), which stays as written.
std::string NameToWrite(const std::string& path, const std::string& shown,
                        const SectorAddress& at, const std::vector<LayoutRecord>& written) {
  // The path's own name is cut to the field width and trimmed before comparing, so a long file
  // name that was merely shortened for display does not count as a chosen name.
  if (TrimRight(FixedWidth(ChosenName(path, {}), kFileNameWidth)) != shown) return shown;
  for (const LayoutRecord& record : written) {
    // The start is compared as well as the path, since one file may be placed twice under
    // different names.
    if (record.File == path && SectorAddress{record.Head, record.Cylinder, record.Sector} == at) {
      return record.FileName;
    }
  }
  return {};
}

}  // namespace

TextLayout TextLayoutToSave(const Layout& layout, const std::string& target,
                            const StoreChoices& choices) {
  const SavedPaths paths(layout, target);
  TextLayout text{layout.Format(), {paths.Output(choices.OutputPath), {}}, choices.Create,
                  layout.FileSystem()};
  for (PutFile& file : text.FileSystem.Files) {
    // Only this kind has its Source rewritten as a path; other kinds keep theirs untouched.
    if (file.What == PutFile::Kind::File) file.Source = paths.OfPut(file.Source);
  }
  std::vector<LayoutRecord> written;
  if (!choices.Source.empty()) {
    // A source that does not parse just leaves `written` empty here; StoreLayout refuses the save
    // when UpdateTextLayout fails on it.
    if (ParsedTextLayout source = ParseTextLayout(choices.Source); source.Layout) {
      written = std::move(source.Layout->Content.Records);
    }
  }
  std::vector<LayoutRecord>& records = text.Content.Records;
  records.reserve(layout.Records().size());
  const auto add = [&](std::string path, const std::string& shown, const SectorAddress& at) {
    // Must come before the push_back below, which moves `path` away.
    std::string name = NameToWrite(path, shown, at, written);
    records.push_back({std::move(path), std::move(name), at.Head, at.Cylinder, at.Sector});
  };
  for (const KeptRecord& kept : layout.Records()) {
    // Slot 0 marks a held record, found by its index in Held(); other values name a table entry,
    // skipped below once removed.
    if (kept.Slot == 0) {
      const HeldRecord& held = layout.Held().at(static_cast<size_t>(kept.Held));
      add(paths.OfHeld(held), std::string(ChosenName(held.File, held.FileName)), held.Start());
      continue;
    }
    const FileEntry& entry = layout.Entry(kept.Slot);
    if (entry.InUse) add(paths.OfEntry(entry), entry.DisplayName(), entry.Start());
  }
  return text;
}

StoredLayout StoreLayout(const Layout& layout, const std::string& target,
                         const StoreChoices& choices, const SaveOptions& options) {
  if (!IsTextLayoutPath(target)) return {SaveLayout(layout, choices.OutputPath, target, options), {}};
  if (layout.FileCount() == 0 && layout.Held().empty() && layout.FileSystem().Empty() &&
      !options.EvenWhenEmpty) {
    // The default result is NothingToDo, with no report.
    return {};
  }
  const auto refuse = [&](const std::string& why) {
    return StoredLayout{{SaveOutcome::Failed, ErrorMessage("Cannot save the layout to " +
                                                           Quoted(target) + ": " + why +
                                                           ". Nothing was written.")},
                        {}};
  };
  if (const std::optional<std::string> problem = OutputPathProblem(choices.OutputPath)) {
    return refuse(*problem);
  }
  const TextLayout text = TextLayoutToSave(layout, target, choices);
  std::string saved;
  if (choices.Source.empty()) {
    saved = WriteTextLayout(text);
  } else {
    UpdatedText updated = UpdateTextLayout(choices.Source, text);
    if (updated.Error) {
      return refuse("the text it was read from no longer reads as a layout (" +
                    updated.Error->Text + ")");
    }
    saved = std::move(updated.Text);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(saved.data());
  StoredLayout stored{WriteSavedLayout(target, std::span(bytes, saved.size()), options.Held), {}};
  // Moved only after the write, because `bytes` points into `saved`. SavedNotFlushed counts as
  // saved too; after a failure Source stays empty.
  if (stored.Result.Saved()) stored.Source = std::move(saved);
  return stored;
}

}  // namespace sectorsmith
