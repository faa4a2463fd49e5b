#pragma once

// Finding the files of the records a layout keeps without placing them:
// each record's stored name looked for in a folder the user picked, and
// the path a file found there is kept under. Plain C++: the window shows
// what comes back.

#include <cstddef>
#include <string>
#include <vector>

#include "files/store/stored_paths.h"
#include "layout/layout.h"

namespace sectorsmith {

// What a search found for one held record.
struct HeldSearch {
  size_t Held = 0;                   // index into Layout::Held()
  std::vector<std::string> Matches;  // the files of its name, as opened: one is taken, several none
  // Why the one file in Matches is not taken either, when it is not: the
  // search was cut short (see FindByName); empty otherwise.
  std::string NotTaken{};
};

// Each held record of `layout`, in order, with the files in `search` whose
// name is its stored path's last part, letter case aside, by FindByName.
std::vector<HeldSearch> SearchHeld(const Layout& layout, const FolderSearch& search);

// The path a layout in `folder` (absolute) keeps for the file found at
// `found`: relative to the folder when the file lies below it, so that the
// layout still works when the folder moves with its files; absolute
// otherwise.
std::string KeptPathFor(const std::string& found, const std::string& folder);

// One line for each held record of `layout`: "name" (path): why.
std::string HeldRecordsText(const Layout& layout);

}  // namespace sectorsmith
