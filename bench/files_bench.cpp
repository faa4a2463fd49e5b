#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "files/image_writer.h"
#include "files/inputs.h"
#include "files/layout_file.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "ratio_report.h"

namespace sectorsmith {
namespace {

void CheckSuccess(benchmark::State& state, bool succeeded) {
  if (!succeeded) state.SkipWithError("operation failed");
}

// Each side writes an image of its own: how a file was last written (in
// sectors or in one piece) changes what writing it again costs.
auto CreateOurs(benchmark::State& state, const Layout& layout, const std::string& name) {
  return [&state, &layout, output = ScratchPath(name)] {
    CheckSuccess(state, CreateImage(layout, output, [](int) {}).Created());
  };
}

// What writing the image costs at the least, made whole or not at all as
// Create makes it: each input opened, read and closed, its bytes put at
// their offset into a new unnamed file beside the image, one flush, then
// the file named, renamed over the image and the folder flushed.
auto CreateFloor(const std::vector<std::string>& inputs, int64_t inputSize,
                 const std::string& name) {
  return [&inputs, output = ScratchPath(name),
          buffer = std::vector<char>(static_cast<size_t>(inputSize))]() mutable {
    const std::string folder = output.substr(0, output.find_last_of('/'));
    const int out = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
    off_t offset = 0;
    for (const std::string& input : inputs) {
      const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      ::close(in);
      benchmark::DoNotOptimize(::pwrite(out, buffer.data(), static_cast<size_t>(got), offset));
      offset += got;
    }
    ::fsync(out);
    const std::string hidden = output + ".floor", self = "/proc/self/fd/" + std::to_string(out);
    ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
    ::close(out);
    ::rename(hidden.c_str(), output.c_str());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  };
}

void CreateSmall(benchmark::State& state) {
  const Layout layout = FullLayout(kSectorsOnDisk);
  Compare(state, CreateOurs(state, layout, "small-ours.img"),
          CreateFloor(OneSectorFiles(kSectorsOnDisk).Paths, kBytesPerSector, "small-floor.img"));
}

void CreateBig(benchmark::State& state) {
  Layout layout;
  if (!AddFile(layout, BigFile(), "", 0, 0, 1).Placed()) std::abort();
  const std::vector<std::string> inputs{BigFile()};
  Compare(state, CreateOurs(state, layout, "big-ours.img"),
          CreateFloor(inputs, kDiskBytes, "big-floor.img"));
}

// A scratch file of `size` bytes, each a little different.
std::string ScratchFile(const std::string& name, int64_t size) {
  const std::string path = ScratchPath(name);
  std::vector<char> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + name.size());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::abort();
  }
  return path;
}

// A patch of an existing full-size image as Create makes it now, whole or
// not at all (a copy patched, flushed and renamed over the image), against
// the plain patch in place it replaced, flushed the same: a boot sector, a
// 16 KB loader and a 100 KB kernel over a 1.44 MB floppy.
void CreatePatch(benchmark::State& state) {
  static const std::vector<std::string> inputs{ScratchFile("patch-boot.bin", kBytesPerSector),
                                               ScratchFile("patch-loader.bin", 16 * 1024),
                                               ScratchFile("patch-kernel.bin", 100 * 1024)};
  const int rows[] = {1, 2, 40};
  Layout layout;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const SectorAddress at = AddressOfRow(rows[i]);
    if (!AddFile(layout, inputs[i], "", at.Head, at.Cylinder, at.Sector).Placed()) std::abort();
  }
  const std::string ours = ScratchFile("patch-ours.img", kDiskBytes);
  const std::string floor = ScratchFile("patch-floor.img", kDiskBytes);
  Compare(
      state, [&] { CheckSuccess(state, CreateImage(layout, ours, [](int) {}).Created()); },
      [&, buffer = std::vector<char>(100 * 1024)]() mutable {
        const int out = ::open(floor.c_str(), O_RDWR | O_CLOEXEC);
        for (size_t i = 0; i < inputs.size(); ++i) {
          const int in = ::open(inputs[i].c_str(), O_RDONLY | O_CLOEXEC);
          const ssize_t got = ::read(in, buffer.data(), buffer.size());
          ::close(in);
          benchmark::DoNotOptimize(::pwrite(out, buffer.data(), static_cast<size_t>(got),
                                            static_cast<off_t>(OffsetOfRow(rows[i]))));
        }
        ::fsync(out);
        ::close(out);
      });
}

void Save(benchmark::State& state) {
  const Layout layout = FullLayout(kSectorsOnDisk);
  const std::string ours = ScratchPath("save-ours.dlf"), floor = ScratchPath("save-floor.dlf");
  // The same bytes as Save writes, put in place the same safe way.
  if (!SaveLayout(layout, "/tmp/out.img", floor).Saved()) std::abort();
  const FileContents bytes = ReadWhole(floor);
  const std::string temporary = floor + ".tmp";
  Compare(
      state, [&] { CheckSuccess(state, SaveLayout(layout, "/tmp/out.img", ours).Saved()); },
      [&] {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, bytes.Bytes.get(), bytes.Size));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), floor.c_str());
      });
}

auto LoadOurs(benchmark::State& state, int count, Layout& layout) {
  return [&state, &layout, source = SavedLayout(count)] {
    const LoadOutcome outcome = LoadLayout(source, layout);
    if (!outcome.Loaded || !outcome.Reports.empty()) state.SkipWithError("load failed");
  };
}

// Reading the layout file and looking at each input it names.
auto LoadFloor(int count) {
  return [source = SavedLayout(count), &inputs = OneSectorFiles(count).Paths] {
    benchmark::DoNotOptimize(ReadWhole(source).Bytes.get());
    for (const std::string& input : inputs) {
      struct stat info {};
      benchmark::DoNotOptimize(::stat(input.c_str(), &info));
    }
  };
}

void Load(benchmark::State& state) {
  Layout layout;
  Compare(state, LoadOurs(state, kSectorsOnDisk, layout), LoadFloor(kSectorsOnDisk));
}

// Growth compares our own times at 2880 and at 288 files: about 10 when
// the cost grows linearly.
constexpr int kTenth = kSectorsOnDisk / 10;

void GrowthCreate(benchmark::State& state) {
  const Layout full = FullLayout(kSectorsOnDisk), tenth = FullLayout(kTenth);
  Compare(state, CreateOurs(state, full, "growth-full.img"),
          CreateOurs(state, tenth, "growth-tenth.img"));
}

void GrowthLoad(benchmark::State& state) {
  Layout full, tenth;
  Compare(state, LoadOurs(state, kSectorsOnDisk, full), LoadOurs(state, kTenth, tenth));
}

// The same for the floors: how the system's own cost for these files
// grows, against which the two above can be read.
void GrowthCreateFloor(benchmark::State& state) {
  Compare(
      state,
      CreateFloor(OneSectorFiles(kSectorsOnDisk).Paths, kBytesPerSector, "growth-floor-full.img"),
      CreateFloor(OneSectorFiles(kTenth).Paths, kBytesPerSector, "growth-floor-tenth.img"));
}

void GrowthLoadFloor(benchmark::State& state) {
  Compare(state, LoadFloor(kSectorsOnDisk), LoadFloor(kTenth));
}

BENCHMARK(CreateSmall)->Name("create-small")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateBig)->Name("create-big")->Unit(benchmark::kMillisecond);
BENCHMARK(CreatePatch)->Name("create-patch")->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Name("save")->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Name("load")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthCreate)->Name("growth-create")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthLoad)->Name("growth-load")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthCreateFloor)->Name("growth-create-floor")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthLoadFloor)->Name("growth-load-floor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sectorsmith
