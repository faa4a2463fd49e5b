#pragma once

// Input files shared by the benchmarks, made once per run in a folder of
// their own.

#include <string>
#include <vector>

namespace sectorsmith {

struct BenchFiles {
  std::string Folder;
  std::vector<std::string> Paths;
};

// `count` files of one full sector each, named 0000.bin on.
const BenchFiles& OneSectorFiles(int count);

}  // namespace sectorsmith
