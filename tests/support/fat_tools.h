#pragma once

// Real FAT12 images for the tests, made by the tools users make them with:
// mkfs.fat (dosfstools) formats, mtools fills and reads, fsck.fat judges.
// mtools is run with MTOOLS_SKIP_CHECK=1 and `-i image`, so that it needs
// no configuration.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/disk_format.h"
#include "layout/geometry.h"

extern char** environ;

namespace sectorsmith {

// The full path of the tool `name`: on the PATH, or in the folders that
// Debian keeps dosfstools in, which an ordinary user's PATH leaves out.
inline std::string FindTool(const std::string& name) {
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin";
  size_t from = 0;
  while (from <= folders.size()) {
    const size_t colon = std::min(folders.find(':', from), folders.size());
    const std::string path = folders.substr(from, colon - from) + "/" + name;
    if (colon > from && ::access(path.c_str(), X_OK) == 0) return path;
    from = colon + 1;
  }
  return {};
}

// The first of the tools that is missing; empty when all are there.
inline std::string MissingTool() {
  for (const char* tool :
       {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel", "mtype", "mshowfat", "minfo", "mdir",
        "mformat", "mlabel"}) {
    if (FindTool(tool).empty()) return tool;
  }
  return {};
}

struct ToolRun {
  int Status = -1;     // the exit status; -1 when it did not exit normally
  std::string Output;  // standard output and standard error, together
};

// Runs `tool` with `arguments`, no shell in between.
inline ToolRun RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string path = FindTool(tool);
  if (path.empty()) throw std::runtime_error(tool + " not found");
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ToolRun run;
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + path);
  }
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) run.Output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + path);
  }
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// RunTool, which must succeed; its output.
inline std::string MustRun(const std::string& tool, const std::vector<std::string>& arguments) {
  ToolRun run = RunTool(tool, arguments);
  if (run.Status != 0) {
    std::string line = tool;
    for (const std::string& argument : arguments) line += " " + argument;
    throw std::runtime_error(line + " exited with " + std::to_string(run.Status) + ":\n" +
                             run.Output);
  }
  return run.Output;
}

// Formats a new 1.44 MB image at `image` with `options` before the path.
inline void MakeFat(const std::string& image, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments{"-C"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(image);
  arguments.push_back(std::to_string(kDiskBytes / 1024));  // in KiB
  MustRun("mkfs.fat", arguments);
}

// A floppy format as its name in the program's table, and how mformat
// makes a fresh file system of it: by its own name where mformat has one,
// by its tracks, heads and sectors where it has none.
struct FloppyTool {
  const char* Name;
  std::vector<std::string> Mformat;
};

inline const std::vector<FloppyTool>& FloppyFormats() {
  static const std::vector<FloppyTool> formats = {
      {"160K", {"-f", "160"}},  {"180K", {"-f", "180"}},
      {"320K", {"-f", "320"}},  {"360K", {"-f", "360"}},
      {"720K", {"-f", "720"}},  {"1.2M", {"-f", "1200"}},
      {"1.44M", {"-f", "1440"}}, {"1.68M", {"-t", "80", "-h", "2", "-s", "21"}},
      {"1.72M", {"-t", "82", "-h", "2", "-s", "21"}}, {"2.88M", {"-f", "2880"}},
  };
  return formats;
}

// Formats a new image of `format` at `image` with mformat.
inline void MakeFloppy(const std::string& image, const FloppyTool& format) {
  std::vector<std::string> arguments{"-C", "-i", image};
  arguments.insert(arguments.end(), format.Mformat.begin(), format.Mformat.end());
  arguments.push_back("::");
  MustRun("mformat", arguments);
}

// The format of DiskFormats() named `name` ("720K"), or of the shape
// "80/2/26"; one the table does not know throws.
inline DiskFormat FormatNamed(const std::string& name) {
  const ParsedFormat parsed = ParseDiskFormat(name);
  if (!parsed.Format) throw std::runtime_error(parsed.Error);
  return *parsed.Format;
}

// The first byte offset where two images differ, for a message that can
// be looked up; -1 when they are the same.
inline int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return static_cast<int64_t>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

// "::/BOOT/KERNEL.SYS": a path on the disk as mtools names it.
inline std::string OnDisk(const std::string& path) { return "::" + path; }

inline void CopyIn(const std::string& image, const std::string& file, const std::string& path) {
  MustRun("mcopy", {"-i", image, file, OnDisk(path)});
}
inline void MakeFolderOn(const std::string& image, const std::string& path) {
  MustRun("mmd", {"-i", image, OnDisk(path)});
}
inline void DeleteFrom(const std::string& image, const std::string& path) {
  MustRun("mdel", {"-i", image, OnDisk(path)});
}

// The clusters of `path`'s chain in order, as mshowfat lists them:
// "::/A <2-4><9>" gives 2, 3, 4, 9.
inline std::vector<int> ChainOf(const std::string& image, const std::string& path) {
  const std::string output = MustRun("mshowfat", {"-i", image, OnDisk(path)});
  std::vector<int> clusters;
  for (size_t at = output.find('<'); at != std::string::npos; at = output.find('<', at + 1)) {
    const size_t end = output.find('>', at);
    const std::string range = output.substr(at + 1, end - at - 1);
    if (range.empty()) continue;
    const size_t dash = range.find('-');
    const int first = std::stoi(range.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    for (int cluster = first; cluster <= last; ++cluster) clusters.push_back(cluster);
  }
  return clusters;
}

// The number minfo gives after `label` ("sectors per fat: 9").
inline int MinfoField(const std::string& minfo, const std::string& label) {
  const size_t at = minfo.find(label + ": ");
  if (at == std::string::npos) throw std::runtime_error("minfo says nothing of " + label);
  return std::stoi(minfo.substr(at + label.size() + 2));
}

// The bytes free as mdir counts them ("1 454 080 bytes free").
inline int64_t BytesFree(const std::string& image) {
  const std::string output = MustRun("mdir", {"-i", image, "::/"});
  const size_t end = output.find(" bytes free");
  if (end == std::string::npos) throw std::runtime_error("mdir says nothing of free bytes");
  size_t start = output.rfind('\n', end) + 1;
  std::string digits;
  for (size_t i = start; i < end; ++i) {
    if (output[i] >= '0' && output[i] <= '9') digits += output[i];
  }
  return std::stoll(digits);
}

// The shape of an image's file system as minfo tells it, and where that
// puts things, worked out here from the format's own rules.
struct PeerShape {
  int SectorsPerCluster = 0;
  int Reserved = 0;
  int Fats = 0;
  int SectorsPerFat = 0;
  int RootEntries = 0;
  int TotalSectors = kSectorsOnDisk;
  int BytesPerSector = kBytesPerSector;

  int FatFirst(int copy) const { return Reserved + (copy - 1) * SectorsPerFat + 1; }
  int RootFirst() const { return FatFirst(Fats + 1); }
  int RootSectors() const { return (RootEntries * 32 + BytesPerSector - 1) / BytesPerSector; }
  int DataFirst() const { return RootFirst() + RootSectors(); }
  int Clusters() const { return (TotalSectors - DataFirst() + 1) / SectorsPerCluster; }
  // The first row of cluster `cluster`, from 2.
  int ClusterRow(int cluster) const { return DataFirst() + (cluster - 2) * SectorsPerCluster; }
};

inline PeerShape ShapeOf(const std::string& image) {
  const std::string minfo = MustRun("minfo", {"-i", image, "::"});
  const bool small = minfo.find("small size: ") != std::string::npos;
  return {MinfoField(minfo, "cluster size"),
          MinfoField(minfo, "reserved (boot) sectors"),
          MinfoField(minfo, "fats"),
          MinfoField(minfo, "sectors per fat"),
          MinfoField(minfo, "max available root directory slots"),
          MinfoField(minfo, small ? "small size" : "big size"),
          MinfoField(minfo, "sector size")};
}

// Puts `value` into FAT entry `cluster` of FAT `copy`: twelve bits, the
// even entries in the low bits of their three bytes' first half.
inline void SetFatEntry(std::vector<uint8_t>& image, const PeerShape& shape, int copy, int cluster,
                        uint16_t value) {
  const size_t at =
      static_cast<size_t>(OffsetOfRow(shape.FatFirst(copy))) + static_cast<size_t>(cluster) * 3 / 2;
  if (cluster % 2 == 0) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>((image[at + 1] & 0xF0) | (value >> 8 & 0x0F));
  } else {
    image[at] = static_cast<uint8_t>((image[at] & 0x0F) | (value & 0x0F) << 4);
    image[at + 1] = static_cast<uint8_t>(value >> 4);
  }
}

inline void SetFatEntries(std::vector<uint8_t>& image, const PeerShape& shape, int cluster,
                          uint16_t value) {
  for (int copy = 1; copy <= shape.Fats; ++copy) SetFatEntry(image, shape, copy, cluster, value);
}

// The byte offset of the folder entry named `name` ("A       BIN", the 11
// bytes as stored, "\xE5" for a deleted entry's first) among the rows
// `first` to `last`.
inline size_t EntryOffset(const std::vector<uint8_t>& image, int first, int last,
                          const std::string& name) {
  const auto same = [](char stored, uint8_t byte) { return static_cast<uint8_t>(stored) == byte; };
  for (int64_t at = OffsetOfRow(first); at < OffsetOfRow(last + 1); at += 32) {
    if (std::equal(name.begin(), name.end(), image.begin() + at, same)) {
      return static_cast<size_t>(at);
    }
  }
  throw std::runtime_error("no entry " + name);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// `size` bytes that differ from seed to seed and sector to sector, so that
// a sector found in the wrong place shows.
inline std::vector<uint8_t> Noise(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace sectorsmith
