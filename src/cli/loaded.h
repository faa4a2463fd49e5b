#pragma once

// Loading the layout a command works on, as the window's Load does, and
// telling what the load refused.

#include <optional>
#include <string>
#include <vector>

#include "files/store/layout_file.h"
#include "files/store/layout_store.h"
#include "files/store/stored_paths.h"
#include "layout/disk_format.h"
#include "layout/layout.h"

namespace sectorsmith::cli {

struct Loaded {
  Layout Map;
  LoadOutcome Outcome;
  OpenedLayout Opened;  // its kind, Create's choices and text, for saving it back (Outcome apart)
  int Refused = 0;                // records that could not be placed
  std::vector<int> RecordOfSlot;  // index slot - 1
  // What the load said of the file as a whole, not of one record: that it
  // ends before the records it announces.
  std::vector<Message> FileReports;

  // The disk the layout lays out.
  const DiskFormat& Format() const { return Map.Format(); }
  // The record number of `slot`, from 1; 0 when none.
  int RecordOf(int slot) const;
  // "record 3 "boot.bin" (bin/boot.bin)": how lines name a placed file.
  std::string Named(int slot) const;
};

// Loads the layout at `path`, a .dlf or a text layout (OpenLayout), its inputs found by the stored-path
// rules (files/store/stored_paths.h) and, when `search` names a folder, by name
// in it too. nullopt when it cannot be loaded at all, or `search` cannot
// be searched, which is then said on standard error. Each input found
// elsewhere than at its stored path is said in one note line on standard
// error, naming the layout and the record, and so are the whole records
// after the count, which are ignored.
std::optional<Loaded> LoadFor(const std::string& path, const std::string& search = {});

// Where the layout's own output path writes here (FindOutput): its note
// said on standard error when it is not taken as stored, e.g. an absolute
// Windows path written beside the layout. Missing with no note when the
// layout names none.
StoredPathLookup OwnOutput(const std::string& path, const Loaded& loaded);

// Says every refusal of the load on standard error, one line each, naming
// the layout and the record, then the FileReports. Returns false when
// there was any of either.
bool SayRefusals(const std::string& path, const Loaded& loaded);

// The image a command works on: `given` when not empty (relative to the
// current folder), else the layout's own output path as OwnOutput finds
// it. Empty, after saying so, when there is none or it cannot be used.
std::string OutputFor(const std::string& path, const Loaded& loaded, const std::string& given);

}  // namespace sectorsmith::cli
