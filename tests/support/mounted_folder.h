#pragma once

// A file system mounted over a folder for one test (a small tmpfs, a FUSE
// one), and unmounted when it goes. Ok() is false where this machine will
// not mount it (no privilege, no such file system); Why() then says why.

#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"

namespace sectorsmith {

class MountedFolder {
 public:
  // Runs `program` with `args` to mount something over `at` (made first).
  MountedFolder(const std::string& program, const std::vector<std::string>& args,
                const std::string& at)
      : at_(at) {
    std::filesystem::create_directories(at);
    const Ran mounted = RunProgram(program, args);
    ok_ = mounted.Code == 0;
    why_ = mounted.Code == 127 ? program + " is missing" : mounted.Err;
  }
  ~MountedFolder() {
    if (ok_) RunProgram("/bin/umount", {at_});
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }

 private:
  std::string at_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace sectorsmith
