#pragma once

// Input files for the model's tests, which never touch a disk: the model
// places a file by what a look at it found, so a test names a path and
// says how long the file there is. FakeDir has the calls of TempDir.

#include <map>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

// Every fake file of the running test program, by path.
inline std::map<std::string, int64_t>& FakeSizes() {
  static std::map<std::string, int64_t> sizes;
  return sizes;
}

// A look at `path`: its size when a FakeDir made it, else missing.
inline FileProbe LookAt(const std::string& path) {
  const auto found = FakeSizes().find(path);
  if (found == FakeSizes().end()) {
    return {ProbeError::Missing, 0, "No such file or directory", 0, 0};
  }
  // Each path its own inode, so that two paths are two files.
  const auto inode = static_cast<uint64_t>(std::distance(FakeSizes().begin(), found)) + 1;
  return {ProbeError::None, found->second, {}, 1, inode};
}

class FakeDir {
 public:
  FakeDir() : root_("/fake-" + std::to_string(++Count())) {}
  FakeDir(const FakeDir&) = delete;
  FakeDir& operator=(const FakeDir&) = delete;

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Write(const std::string& name, size_t size) const {
    FakeSizes()[Path(name)] = static_cast<int64_t>(size);
    return Path(name);
  }
  std::string Write(const std::string& name, const std::vector<char>& bytes) const {
    return Write(name, bytes.size());
  }

 private:
  static int& Count() {
    static int count = 0;
    return count;
  }
  std::string root_;
};

// Layout::AddFile for a fake file, as the program's own AddFile does it for
// a real one.
inline PlaceResult AddFile(Layout& layout, const std::string& file, const std::string& fileName,
                           int32_t head, int32_t cylinder, int32_t sector) {
  return layout.AddFile(file, fileName, head, cylinder, sector, LookAt(layout.Resolve(file)));
}

}  // namespace sectorsmith
