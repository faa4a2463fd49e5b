#pragma once

// Input files shared by the benchmarks, made once per run in a folder of
// their own.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace sectorsmith {

struct BenchFiles {
  std::string Folder;
  std::vector<std::string> Paths;
};

// `count` files of one full sector each, named 0000.bin on.
const BenchFiles& OneSectorFiles(int count);

// One file as large as the whole disk.
const std::string& BigFile();

// A layout of `count` one-sector files on the first `count` sectors.
Layout FullLayout(int count);

// A layout file of FullLayout(count), saved once per run; its path.
const std::string& SavedLayout(int count);
// The same records as SavedLayout's, as a text layout.
const std::string& SavedTextLayout(int count);

// A path in the benchmarks' own folder, for outputs.
std::string ScratchPath(const std::string& name);

struct FileContents {
  std::unique_ptr<char[]> Bytes;
  size_t Size = 0;
};

// The whole file at `path`; aborts when it cannot be read.
FileContents ReadWhole(const std::string& path);

}  // namespace sectorsmith
