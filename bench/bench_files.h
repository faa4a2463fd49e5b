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

// One file as large as the whole disk.
const std::string& BigFile();

// A path in the benchmarks' own folder, for outputs.
std::string ScratchPath(const std::string& name);

std::vector<char> ReadWhole(const std::string& path);

}  // namespace sectorsmith
