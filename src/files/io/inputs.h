#pragma once

// The inputs of a layout as they are on disk: measured when placed, and
// looked at again later, without reading them, by the rules of
// layout/layout.h and layout/input_check.h.

#include <cstdint>
#include <string>
#include <vector>

#include "layout/file_system.h"
#include "layout/input_check.h"
#include "layout/layout.h"

namespace sectorsmith {

// Layout::AddFile for the file at `file` as it is now: measured (against
// the layout's folder when relative) and placed by the model's rules.
PlaceResult AddFile(Layout& layout, const std::string& file, const std::string& fileName,
                    int32_t head, int32_t cylinder, int32_t sector);

// Measures the input of `slot` again (one ProbeFile, no open, no read) and
// judges it with JudgeInput.
InputCheck CheckInput(const Layout& layout, int slot);

// What putting `path` (a file or folder of the file manager) into the file
// system's folder `into` ("/" or "/BOOT/") puts: a folder becomes `into`'s
// sub-folder of the same name, each file under it keeping its name and its
// place, and a folder holding nothing an empty folder; names are taken in
// byte order, files before the folders beside them, so that the same
// folder always gives the same disk. Only regular files and folders are
// taken from inside it, and a link to a folder is not followed, so that no
// folder is walked twice; a folder inside that cannot be read is one file
// put of its path, which planning refuses, naming it. Anything else at `path` (a file, or what is not
// there) is one file put, which planning measures and refuses if it must.
// Sources are `path` with each name below it appended.
std::vector<PutFile> PutsOf(const std::string& path, const std::string& into);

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
