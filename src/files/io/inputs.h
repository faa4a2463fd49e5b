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

// What putting the folder at `source` into the file system as the folder
// `into` ("/BOOT/GRUB/") puts, each put made from `like` (its marks): each
// file in it, in byte order of the names, under `into`, and each folder in
// it the same way where its name comes; an empty folder is put as one. A
// link to a regular file is a file; the walk stops at anything else that
// is no file or folder (a device, a FIFO, a socket, a link to a folder,
// which is not followed so that no walk goes round in a loop) and at a
// folder that cannot be listed: Problem then says which and why, in words
// that follow "not changed: ", and Puts is empty. Sources are `source`
// with each name below it appended, as the front end takes them.
struct FolderPuts {
  std::vector<PutFile> Puts;
  std::string Problem;
};
FolderPuts PutsOfFolder(const std::string& source, const std::string& into, const PutFile& like);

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
