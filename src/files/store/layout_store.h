#pragma once

// A layout as its user keeps it: a .dlf, or a text layout (.toml), told
// apart by the file's name (IsTextLayoutPath). Both front ends open and
// save a layout through these two calls, whichever kind it is.

#include <string>
#include <string_view>

#include "files/store/layout_file.h"
#include "files/store/text_layout.h"
#include "layout/layout.h"

namespace sectorsmith {

// A layout as opened: what its load did, and what saving it back needs.
struct OpenedLayout {
  LoadOutcome Load;               // as LoadLayout's
  DiskFormat Format = kFloppy144;  // the file's format, when Load.Loaded: the layout's
  bool Text = false;              // a text layout rather than a .dlf
  WriteChoices Create;           // Create's choices the text layout keeps; none for a .dlf
  // The text layout's text as read, when Load.Loaded: what StoreLayout
  // edits in place. Empty for a .dlf.
  std::string Source;
};

// Opens the layout at `path` into `layout`: a text layout by
// LoadTextLayout when IsTextLayoutPath(path), else a .dlf by LoadLayout,
// each refusing as it says and leaving `layout` untouched then. Loaded,
// `layout` lays out the file's format (always 1.44M for a .dlf).
OpenedLayout OpenLayout(const std::string& path, Layout& layout,
                        const FolderSearch* search = nullptr);

// What a save of a layout keeps besides its records.
struct StoreChoices {
  std::string OutputPath;  // the image, as the layout stores it
  WriteChoices Create;    // kept by a text layout; a .dlf keeps none
  // The text the layout was last read from or saved as (OpenedLayout::
  // Source, StoredLayout::Source): a text layout is saved by editing it,
  // so that the user's comments, order and keys stay. Empty: a text layout
  // is written fresh (WriteTextLayout). Unused for a .dlf.
  std::string_view Source;
};

struct StoredLayout {
  SaveResult Result;
  // The text layout's text as saved, when saved as one: the Source of the
  // next save. Empty otherwise.
  std::string Source;
};

// Saves `layout` to `target` as its name says: a .dlf by SaveLayout (which
// refuses any format but 1.44M, naming the text layout as the way), else
// a text layout of the layout's format, its records in Records() order
// (placed files and held records alike) and its file system
// (Layout::FileSystem()), its relative paths (the put files' too)
// rewritten when saved into another folder as a .dlf's are (SavedPaths),
// a name left out where the path alone gives it. The text replaces `target` whole,
// under its lock, as SaveLayout writes (WriteSavedLayout). Refused,
// writing nothing: an output path a layout cannot keep, and a Source that
// does not parse. Saves nothing for a layout with no record and no file
// system unless `options.EvenWhenEmpty`, as SaveLayout.
StoredLayout StoreLayout(const Layout& layout, const std::string& target,
                         const StoreChoices& choices, const SaveOptions& options = {});

// The text layout `layout` is, as saved to `target` with `choices`: what
// StoreLayout writes, before its text.
TextLayout TextLayoutToSave(const Layout& layout, const std::string& target,
                            const StoreChoices& choices);

}  // namespace sectorsmith
