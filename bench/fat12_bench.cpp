#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"
#include "fat_tools.h"
#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "layout/geometry.h"
#include "ratio_report.h"

namespace sectorsmith {
namespace {

// A full floppy, made once per run by mkfs.fat and filled by mcopy: eight
// folders of 40 files and 100 files in the root folder, of 100 bytes to
// 5 KB each, then one file for whatever room is left.
const std::string& FullFloppy() {
  static const std::string image = [] {
    const std::string path = ScratchPath("full-floppy.img");
    MakeFat(path);
    std::vector<std::string> root;
    for (int folder = 0; folder <= 8; ++folder) {
      const std::string onDisk = folder == 0 ? "" : "/DIR" + std::to_string(folder);
      if (folder > 0) MakeFolderOn(path, onDisk);
      std::vector<std::string> arguments{"-i", path};
      const int count = folder == 0 ? 100 : 40;
      for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%d-%03d.dat", folder, i);
        const std::string host = ScratchPath(name);
        WriteBytes(host, Noise(static_cast<uint32_t>(folder * 1000 + i),
                               static_cast<size_t>(100 + (folder * 40 + i) * 337 % 5000)));
        arguments.push_back(host);
      }
      arguments.push_back(OnDisk(onDisk + "/"));
      MustRun("mcopy", arguments);
    }
    const std::string filler = ScratchPath("filler.dat");
    WriteBytes(filler, Noise(1, static_cast<size_t>(BytesFree(path))));
    CopyIn(path, filler, "/FILLER.DAT");
    if (BytesFree(path) != 0) std::abort();
    return path;
  }();
  return image;
}

// Reading the file system of a full floppy against the floor of one plain
// read of the whole image.
void ReadFileSystem(benchmark::State& state) {
  if (const std::string tool = MissingTool(); !tool.empty()) {
    state.SkipWithError((tool + " not found: scripts/install-deps installs it").c_str());
    return;
  }
  const std::string& image = FullFloppy();
  const ImageRead first = ReadImageFileSystem(image);
  if (!first.FileSystem || first.FileSystem->FreeClusters != 0 ||
      !first.FileSystem->Notes.empty()) {
    state.SkipWithError("the full floppy does not read as one");
    return;
  }
  state.counters["items"] = static_cast<double>(first.FileSystem->Items.size());
  Compare(
      state, [&] { return ReadImageFileSystem(image); }, [&] { return ReadWhole(image); });
}

BENCHMARK(ReadFileSystem)->Name("fat12-read")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sectorsmith
