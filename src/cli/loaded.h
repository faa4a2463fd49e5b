#pragma once

// Loading the layout a command works on, as the window's Load does, and
// telling what the load refused.

#include <optional>
#include <string>
#include <vector>

#include "files/layout_file.h"
#include "layout/layout.h"

namespace sectorsmith::cli {

struct Loaded {
  Layout Map;
  LoadOutcome Outcome;
  int Refused = 0;                // records that could not be placed
  std::vector<int> RecordOfSlot;  // index slot - 1
  // What the load said of the file as a whole, not of one record: that it
  // ends before the records it announces.
  std::vector<Message> FileReports;

  // The record number of `slot`, from 1; 0 when none.
  int RecordOf(int slot) const;
  // "record 3 "boot.bin" (bin/boot.bin)": how lines name a placed file.
  std::string Named(int slot) const;
};

// Loads the layout file at `path`. nullopt when it cannot be loaded at all,
// which is then said on standard error.
std::optional<Loaded> LoadFor(const std::string& path);

// Says every refusal of the load on standard error, one line each, naming
// the layout and the record, then the FileReports. Returns false when
// there was any of either.
bool SayRefusals(const std::string& path, const Loaded& loaded);

// The image a command works on: `given` when not empty (relative to the
// current folder), else the layout's own output path. Empty, after saying
// so, when there is none.
std::string OutputFor(const std::string& path, const Loaded& loaded, const std::string& given);

}  // namespace sectorsmith::cli
