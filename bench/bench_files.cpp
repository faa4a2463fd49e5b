/*
 * Makes the benchmarks' input files on first use and keeps them for the rest of the run, so later
 * calls with the same count get the same paths back. Function-local statics hold the results:
 * single paths for the scratch folder and the big file, maps keyed by count for the rest.
 * FullLayout builds on OneSectorFiles, and the two Saved functions write out what FullLayout
 * returns. A failed setup step that is checked aborts the process.
 */
#include "files/io/inputs.h"
#include "bench_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "files/store/layout_file.h"
#include "files/store/layout_store.h"
#include "layout/geometry.h"

namespace sectorsmith {
namespace {

// Runs as a static's destructor at normal exit; std::abort skips it, so an aborted run leaves its
// folders behind.
struct FolderCleaner {
  std::vector<std::string> Folders;
  ~FolderCleaner() {
    for (const std::string& folder : Folders) std::filesystem::remove_all(folder);
  }
};

std::string MakeFolder() {
  static FolderCleaner cleaner;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "sectorsmith-bench-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so from here `pattern` is the new folder's real name.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  cleaner.Folders.push_back(pattern);
  return pattern;
}

const std::string& Scratch() {
  static const std::string folder = MakeFolder();
  return folder;
}

}  // namespace

std::string ScratchPath(const std::string& name) { return Scratch() + "/" + name; }

FileContents ReadWhole(const std::string& path) {
  // One open, one length, one read into memory nobody clears first: a floor
  // has to be the plain way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  struct stat info {};
  if (::fstat(fd, &info) != 0) std::abort();
  FileContents contents{std::make_unique_for_overwrite<char[]>(static_cast<size_t>(info.st_size)),
                        static_cast<size_t>(info.st_size)};
  // A short read aborts as well, so Size matches the bytes filled in.
  if (::read(fd, contents.Bytes.get(), contents.Size) != static_cast<ssize_t>(contents.Size)) {
    std::abort();
  }
  ::close(fd);
  return contents;
}

const std::string& BigFile() {
  static const std::string path = [] {
    const std::string big = ScratchPath("big.bin");
    std::ofstream(big, std::ios::binary) << std::string(static_cast<size_t>(kDiskBytes), '\x6b');
    return big;
  }();
  return path;
}

const BenchFiles& OneSectorFiles(int count) {
  static std::map<int, std::unique_ptr<BenchFiles>> made;
  // The first lookup inserts a null pointer, which marks a count not made yet. Each count gets a
  // folder of its own.
  std::unique_ptr<BenchFiles>& files = made[count];
  if (files) return *files;
  files = std::make_unique<BenchFiles>();
  files->Folder = MakeFolder();
  const std::string sector(kBytesPerSector, '\x5a');
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.bin", i);
    const std::string path = files->Folder + "/" + name;
    std::ofstream(path, std::ios::binary) << sector;
    files->Paths.push_back(path);
  }
  return *files;
}

Layout FullLayout(int count) {
  const BenchFiles& files = OneSectorFiles(count);
  Layout layout;
  for (int i = 0; i < count; ++i) {
    // The byte offset of sector i, 1536 for i = 3, which TotalToParts splits into head, cylinder
    // and sector.
    int32_t total = i * kBytesPerSector, head = 0, cylinder = 0, sector = 0;
    TotalToParts(total, head, cylinder, sector);
    if (!AddFile(layout, files.Paths[i], "", head, cylinder, sector).Placed()) std::abort();
  }
  return layout;
}

const std::string& SavedLayout(int count) {
  static std::map<int, std::string> saved;
  // An empty string means not saved yet. Map entries don't move, so returned references outlast
  // later insertions.
  std::string& target = saved[count];
  if (!target.empty()) return target;
  target = ScratchPath("load-" + std::to_string(count) + ".dlf");
  if (!SaveLayout(FullLayout(count), "/tmp/out.img", target).Saved()) std::abort();
  return target;
}

const std::string& SavedTextLayout(int count) {
  static std::map<int, std::string> saved;
  std::string& target = saved[count];
  if (!target.empty()) return target;
  target = ScratchPath("load-" + std::to_string(count) + ".toml");
  if (!StoreLayout(FullLayout(count), target, {"/tmp/out.img", {}, {}}).Result.Saved()) {
    std::abort();
  }
  return target;
}

}  // namespace sectorsmith
