#pragma once

// The rule for "changed since placed": has a placed file changed, by what
// a look at it finds now, in a way that Create would refuse? The window
// marks such files on the map before the user presses Create; the looking
// itself is files/io/inputs.h's.

#include <cstdint>
#include <string>
#include <string_view>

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

// What `probe`, a look at the entry's input now, means for it. This is the
// one rule: the map's marks and Create's refusals both ask it.
InputCheck JudgeInput(const FileEntry& entry, const FileProbe& probe);

// What changed, in a few words: "the file is gone", "it is 1,537 bytes now,
// more than the 1,536 bytes its 3 sectors hold". Empty when nothing did.
std::string ChangeReason(const FileEntry& entry, const InputCheck& check,
                         std::string_view groupSeparator);

// The same for the map: "Changed since it was placed: the file is gone."
// and what Create will do. Empty when nothing did.
std::string ChangeText(const FileEntry& entry, const InputCheck& check,
                       std::string_view groupSeparator);

}  // namespace sectorsmith
