#pragma once

// Looking again at the inputs of a layout, without reading them: has a
// placed file changed since it was placed in a way that Create would
// refuse? The window marks such files on the map before the user presses
// Create.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/file_probe.h"
#include "layout/layout.h"

namespace sectorsmith {

enum class InputChange {
  None,        // still fits its run (it may have shrunk, which Create accepts)
  Missing,     // no file at its path any more
  NotAFile,    // a folder, device, FIFO or socket stands at its path now
  Unreadable,  // there, but it cannot be opened for reading
  Emptied,     // empty now, though its run has sectors
  Grown,       // longer now than its reserved sectors hold
};

struct InputCheck {
  InputChange Change = InputChange::None;
  int64_t SizeNow = 0;  // bytes, for Emptied and Grown; 0 otherwise
  std::string Reason;   // the system's words, for NotAFile and Unreadable

  bool Stale() const { return Change != InputChange::None; }
  friend bool operator==(const InputCheck&, const InputCheck&) = default;
};

// Measures the input of `slot` again: one ProbeFile, no open, no read. An
// entry placed while empty that has bytes now is Grown: it has no sector
// to hold them. This is the one rule for "changed since placed": the map's
// marks and Create's refusals both ask it.
InputCheck CheckInput(const Layout& layout, int slot);

// The rule itself, for what a probe of the entry's input found now: Create,
// which opens each input to read it, probes the open file.
InputCheck JudgeInput(const FileEntry& entry, const FileProbe& probe);

// What changed, in a few words: "the file is gone", "it is 1,537 bytes now,
// more than the 1,536 bytes its 3 sectors hold". Empty when nothing did.
std::string ChangeReason(const FileEntry& entry, const InputCheck& check,
                         std::string_view groupSeparator);

// The same for the map: "Changed since it was placed: the file is gone."
// and what Create will do. Empty when nothing did.
std::string ChangeText(const FileEntry& entry, const InputCheck& check,
                       std::string_view groupSeparator);

// The last check of each slot, so that a new look can tell which files
// changed state since the one before.
class InputWatch {
 public:
  // Checks every in-use slot once and returns the slots whose check
  // differs from their last one, in slot order. A slot never checked counts
  // as unchanged before: it was measured when placed. Retired slots are not
  // looked at.
  std::vector<int> Refresh(const Layout& layout);

  // The last check of `slot`; an unchanged one when there was none.
  const InputCheck& Last(int slot) const;

  // Forgets every check: after a Load the slots name other files.
  void Clear() { checks_.clear(); }

 private:
  std::vector<InputCheck> checks_;  // index slot - 1
};

}  // namespace sectorsmith
