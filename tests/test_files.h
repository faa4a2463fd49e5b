#pragma once

// Small input files made by the tests themselves, in a folder of their own
// that goes away with the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sectorsmith {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sectorsmith-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  // Writes `bytes` to `name` and returns its path.
  std::string Write(const std::string& name, const std::vector<char>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
  }

  // Writes `size` bytes of a pattern that differs from file to file and
  // from byte to byte, so misplaced bytes show.
  std::string Write(const std::string& name, size_t size) const {
    std::vector<char> bytes(size);
    const size_t seed = std::hash<std::string>{}(name);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seed >> (i % 8)) + i * 31);
    return Write(name, bytes);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace sectorsmith
