#pragma once

// Finding a layout's inputs again once they have moved, for both front
// ends: what a search of a folder offers each record, the path a file
// found is kept under, and the rewrite of a layout file's path fields
// where its inputs now lie. Plain C++: the window places what the user
// chose through its undo, the command line prints what came back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/store/layout_file.h"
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

  // The file offered to be taken for the record, as opened: the one match
  // of a search that covered everything; empty when none is (the user may
  // only look at the matches).
  std::string Offered() const;
};

// Each held record of `layout`, in order, with the files in `search` whose
// name is its stored path's last part, letter case aside, by FindByName.
std::vector<HeldSearch> SearchHeld(const Layout& layout, const FolderSearch& search);

// The path a layout in `folder` (absolute) keeps for the file found at
// `found`: relative to the folder when the file lies below it, so that the
// layout still works when the folder moves with its files; absolute
// otherwise, and when `folder` is empty. Worked out on the texts: a link
// on the way is kept as the search met it.
std::string KeptPathFor(const std::string& found, const std::string& folder);

// A held record and the file the user chose for it.
struct RelinkChoice {
  size_t Held = 0;    // index into Layout::Held(), as it was before the relink
  std::string Found;  // the file, as opened

  friend bool operator==(const RelinkChoice&, const RelinkChoice&) = default;
};

// What became of a relink: how many records were placed, and each that
// was refused, with the file it was to be placed from.
struct RelinkResult {
  struct Refused {
    HeldRecord Record;
    std::string Found;
    PlaceResult Result;
  };
  int Placed = 0;
  int FirstSlot = 0;  // the first record placed; 0 when none was
  std::vector<Refused> Refusals;
};

// Places the held records of `layout` in `choices`, in the held records'
// order, each through `place(index, path)`: `index` its place in Held() now
// (each record placed leaves it, and those after it move up), `path`
// KeptPathFor the file chosen. `place` places it with Add's checks, as
// Layout::PlaceHeld does, and tells what became of it. A choice of no held
// record is passed over; a record refused stays held.
RelinkResult PlaceChosen(const Layout& layout, std::vector<RelinkChoice> choices,
                         const std::function<PlaceResult(size_t, const std::string&)>& place);

// One line for each held record of `layout`: "name" (path): why.
std::string HeldRecordsText(const Layout& layout);

// What became of one record of a layout file in RelinkLayoutFile.
enum class Relinked {
  AsStored,    // its input lies where its path says: nothing changes
  Stored,      // found elsewhere: its path field now names the file found
  Missing,     // not found, ambiguous, or found by a search cut short: not taken
  Unstorable,  // found, but a layout cannot hold the path it would be kept under
};

struct RecordRelink {
  size_t Record = 0;     // counts from 0, in the file's order
  std::string Stored;    // its path as the file holds it, trimmed
  std::string Name;      // the name it goes by: its display name, or its path's last part
  StoredPathLookup Found;  // FindInput's answer for Stored
  Relinked How = Relinked::Missing;
  std::string Kept;     // Stored and Unstorable: KeptPathFor the file found
  std::string Problem;  // Unstorable: why, e.g. "it is 300 characters long, and a layout holds 256"
};

struct LayoutRelink {
  std::vector<RecordRelink> Records;  // every record of the file, in order
  int Rewritten = 0;                  // those Stored
  int Unfound = 0;                    // those Missing or Unstorable
};

// Where relinked paths go: a .dlf's fields (Windows-1252, at most 256
// characters) or a text layout's strings (any text).
enum class RelinkInto { LayoutFile, TextLayout };

// Looks for the input of each of `records`, of a layout lying in `folder`
// (absolute), by FindInput with `search`; the path of each found elsewhere
// is set to KeptPathFor the file found, when `into` can keep that path.
// Nothing else of them changes.
LayoutRelink RelinkRecords(std::vector<LayoutRecord>& records, const std::string& folder,
                           const FolderSearch& search, RelinkInto into);

// Looks for the input of every record of the layout file whose whole bytes
// are `bytes` (as read, up to kMaxLayoutFileSize), lying in `folder`
// (absolute), by FindInput with `search`; the path field of each found
// elsewhere is rewritten in `bytes` to KeptPathFor the file found, padded
// as Save pads it, when a layout can keep that path. Every other byte stays
// as it was, a record that cannot be placed included.
LayoutRelink RelinkLayoutFile(std::vector<uint8_t>& bytes, const std::string& folder,
                              const FolderSearch& search);

}  // namespace sectorsmith
