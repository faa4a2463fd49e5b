#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "files/image_writer.h"
#include "files/layout_file.h"
#include "layout/geometry.h"
#include "layout/layout.h"

namespace sectorsmith {
namespace {

Layout OneBigFileLayout() {
  const std::string& path = BigFile();
  Layout layout;
  if (!layout.AddFile(path, "", 0, 0, 1).Placed()) std::abort();
  return layout;
}

void CheckSuccess(benchmark::State& state, const std::optional<Message>& message) {
  if (!message || message->Icon != MessageIcon::Information)
    state.SkipWithError("operation failed");
}

// Each case writes an image of its own: how a file was last written (in
// sectors or in one piece) changes what writing it again costs, and the
// cases run interleaved.
void CreateOurs(benchmark::State& state, const Layout& layout, const std::string& name) {
  const std::string output = ScratchPath(name);
  for (auto _ : state) CheckSuccess(state, CreateImage(layout, output, [](int) {}));
}

// What writing the image costs at the least: each input opened, read and
// closed, its bytes put at their offset, one flush at the end.
void CreateFloor(benchmark::State& state, const std::vector<std::string>& inputs, int64_t inputSize,
                 const std::string& name) {
  const std::string output = ScratchPath(name);
  std::vector<char> buffer(static_cast<size_t>(inputSize));
  for (auto _ : state) {
    const int out = ::open(output.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    off_t offset = 0;
    for (const std::string& input : inputs) {
      const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      ::close(in);
      benchmark::DoNotOptimize(::pwrite(out, buffer.data(), static_cast<size_t>(got), offset));
      offset += got;
    }
    ::fsync(out);
    ::close(out);
  }
}

void CreateSmallOurs(benchmark::State& state) {
  CreateOurs(state, FullLayout(kSectorsOnDisk), "small-ours.img");
}
void CreateSmallFloor(benchmark::State& state) {
  CreateFloor(state, OneSectorFiles(kSectorsOnDisk).Paths, kBytesPerSector, "small-floor.img");
}
void CreateBigOurs(benchmark::State& state) {
  CreateOurs(state, OneBigFileLayout(), "big-ours.img");
}
void CreateBigFloor(benchmark::State& state) {
  CreateFloor(state, {BigFile()}, kDiskBytes, "big-floor.img");
}

void SaveOurs(benchmark::State& state) {
  const Layout layout = FullLayout(kSectorsOnDisk);
  const std::string target = ScratchPath("save-ours.dlf");
  for (auto _ : state) CheckSuccess(state, SaveLayout(layout, "/tmp/out.img", target));
}

// The same bytes as Save writes, put in place the same safe way.
void SaveFloor(benchmark::State& state) {
  const Layout layout = FullLayout(kSectorsOnDisk);
  const std::string target = ScratchPath("save-floor.dlf");
  if (SaveLayout(layout, "/tmp/out.img", target)->Icon != MessageIcon::Information) std::abort();
  const FileContents bytes = ReadWhole(target);
  const std::string temporary = target + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.Bytes.get(), bytes.Size));
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), target.c_str());
  }
}

void LoadOurs(benchmark::State& state, int count) {
  const std::string source = SavedLayout(count);
  Layout layout;
  for (auto _ : state) {
    const LoadOutcome outcome = LoadLayout(source, layout);
    if (!outcome.Loaded || !outcome.Reports.empty()) state.SkipWithError("load failed");
  }
}

// Reading the layout file and looking at each input it names.
void LoadFloor(benchmark::State& state, int count) {
  const std::string source = SavedLayout(count);
  const std::vector<std::string>& inputs = OneSectorFiles(count).Paths;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadWhole(source).Bytes.get());
    for (const std::string& input : inputs) {
      struct stat info {};
      benchmark::DoNotOptimize(::stat(input.c_str(), &info));
    }
  }
}

void LoadFullOurs(benchmark::State& state) { LoadOurs(state, kSectorsOnDisk); }
void LoadTenthOurs(benchmark::State& state) { LoadOurs(state, kSectorsOnDisk / 10); }
void LoadFullFloor(benchmark::State& state) { LoadFloor(state, kSectorsOnDisk); }
void LoadTenthFloor(benchmark::State& state) { LoadFloor(state, kSectorsOnDisk / 10); }
void CreateFullOurs(benchmark::State& state) {
  CreateOurs(state, FullLayout(kSectorsOnDisk), "growth-full.img");
}
void CreateTenthOurs(benchmark::State& state) {
  CreateOurs(state, FullLayout(kSectorsOnDisk / 10), "growth-tenth.img");
}
void CreateFullFloor(benchmark::State& state) {
  CreateFloor(state, OneSectorFiles(kSectorsOnDisk).Paths, kBytesPerSector,
              "growth-floor-full.img");
}
void CreateTenthFloor(benchmark::State& state) {
  CreateFloor(state, OneSectorFiles(kSectorsOnDisk / 10).Paths, kBytesPerSector,
              "growth-floor-tenth.img");
}

BENCHMARK(CreateSmallOurs)->Name("create-small/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateSmallFloor)->Name("create-small/floor")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateBigOurs)->Name("create-big/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateBigFloor)->Name("create-big/floor")->Unit(benchmark::kMillisecond);
BENCHMARK(SaveOurs)->Name("save/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFloor)->Name("save/floor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFullOurs)->Name("load/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFullFloor)->Name("load/floor")->Unit(benchmark::kMillisecond);
// Growth compares our own times at 2880 and at 288 files: about 10 when
// the cost grows linearly.
BENCHMARK(CreateFullOurs)->Name("growth-create/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateTenthOurs)->Name("growth-create/floor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFullOurs)->Name("growth-load/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTenthOurs)->Name("growth-load/floor")->Unit(benchmark::kMillisecond);
// The same for the floors, in the same run: how the system's own cost for
// these files grows, against which the two above can be read.
BENCHMARK(CreateFullFloor)->Name("growth-create-floor/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateTenthFloor)->Name("growth-create-floor/floor")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFullFloor)->Name("growth-load-floor/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTenthFloor)->Name("growth-load-floor/floor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sectorsmith
