#pragma once

// Small input files made by the tests themselves, in a folder of their own
// that goes away with the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/store/layout_file.h"
#include "layout/geometry.h"

namespace sectorsmith {

// The whole of the file at `path`; empty when there is none.
inline std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in `folder`, hidden ones too: what a write that fails must
// leave as it found.
inline std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// An environment variable set for one test and put back as it was after.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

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

// A sector 1 whose parameter block describes this disk, written here byte
// by byte as a 1.44 MB floppy's is laid out: 512-byte sectors, one a
// cluster, one reserved, two FATs of 9 sectors, 224 root entries, 2880
// sectors, 18 a track, 2 heads; the rest of the sector is random bytes of
// a fixed seed.
inline std::vector<char> FloppyBootSector() {
  std::vector<char> sector(kBytesPerSector);
  std::mt19937 random(7);
  for (char& byte : sector) byte = static_cast<char>(random());
  const auto put16 = [&](size_t at, int value) {
    sector[at] = static_cast<char>(value & 0xFF);
    sector[at + 1] = static_cast<char>(value >> 8);
  };
  put16(11, 512);
  sector[13] = 1;
  put16(14, 1);
  sector[16] = 2;
  put16(17, 224);
  put16(19, 2880);
  sector[21] = static_cast<char>(0xF0);
  put16(22, 9);
  put16(24, 18);
  put16(26, 2);
  return sector;
}

// Writes a layout file of `content` as `name` in `dir` and returns its path.
inline std::string WriteLayout(const TempDir& dir, const std::string& name,
                               const LayoutContent& content) {
  const EncodedLayout encoded = EncodeLayoutFile(content);
  if (encoded.Error) throw std::runtime_error(*encoded.Error);
  return dir.Write(name, std::vector<char>(encoded.Bytes.begin(), encoded.Bytes.end()));
}

}  // namespace sectorsmith
