#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "files/store/layout_store.h"
#include "floor_access.h"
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

// The last steps of a floor that makes an image whole or not at all: the
// new unnamed file `out` flushed, named, renamed over `image` and closed,
// then its folder flushed.
void FinishFloor(int out, const std::string& image, const std::string& folder) {
  ::fsync(out);
  const std::string hidden = image + ".floor", self = "/proc/self/fd/" + std::to_string(out);
  ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
  ::close(out);
  ::rename(hidden.c_str(), image.c_str());
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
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
    FinishFloor(out, output, folder);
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

// A scratch file of `size` bytes, each a little different, and different
// for each `seed`.
std::string ScratchFile(const std::string& name, int64_t size, int seed) {
  const std::string path = ScratchPath(name);
  std::vector<char> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + seed);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::abort();
  }
  return path;
}

// A patch of an existing full-size image: a boot sector, a 16 KB loader
// and a 100 KB kernel over a 1.44 MB floppy.
struct Patch {
  std::vector<std::string> Inputs;
  std::vector<int> Rows;
  Layout Map;
};

const Patch& ThreeFilePatch() {
  static const Patch patch = [] {
    Patch made{{ScratchFile("patch-boot.bin", kBytesPerSector, 1),
                ScratchFile("patch-loader.bin", 16 * 1024, 2),
                ScratchFile("patch-kernel.bin", 100 * 1024, 3)},
               {1, 2, 40},
               {}};
    for (size_t i = 0; i < made.Inputs.size(); ++i) {
      const SectorAddress at = AddressOfRow(made.Rows[i]);
      if (!AddFile(made.Map, made.Inputs[i], "", at.Head, at.Cylinder, at.Sector).Placed()) {
        std::abort();
      }
    }
    return made;
  }();
  return patch;
}

// The runs of `patch`, each read into `buffer` at its own offset: where
// they go in the image, and how long each is.
struct ReadRun {
  off_t Offset = 0;
  size_t Size = 0;
};

std::vector<ReadRun> ReadRuns(const Patch& patch, std::vector<char>& buffer) {
  std::vector<ReadRun> runs;
  for (size_t i = 0; i < patch.Inputs.size(); ++i) {
    const auto offset = static_cast<off_t>(OffsetOfRow(patch.Rows[i]));
    const int in = ::open(patch.Inputs[i].c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got =
        ::read(in, buffer.data() + offset, buffer.size() - static_cast<size_t>(offset));
    ::close(in);
    runs.push_back({offset, static_cast<size_t>(got)});
  }
  return runs;
}

// The least a crash-safe patch that keeps the image's permissions does, so
// that the image is either as it was or patched whole: a new unnamed file
// beside the image, the old one cloned into it where the file system shares
// blocks, else the bytes between the runs copied by the kernel; the runs
// written; the old image's owner, attributes and mode given; one flush;
// the file named, renamed over the image, and the folder flushed.
// Left out, as no such patch needs it: the lock, leftovers, room, links, length, inputs' sizes.
auto PatchFloor(const std::string& image) {
  return [&image, buffer = std::vector<char>(static_cast<size_t>(kDiskBytes))]() mutable {
    const std::vector<ReadRun> runs = ReadRuns(ThreeFilePatch(), buffer);
    const std::string folder = image.substr(0, image.find_last_of('/'));
    const int old = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(old, &info);
    // Private while it is written.
    const int out = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (::ioctl(out, FICLONE, old) != 0) {
      off_t at = 0;
      const auto copyTo = [&](off_t end) {
        while (at < end) {
          loff_t in = at, to = at;
          const ssize_t n = ::copy_file_range(old, &in, out, &to, static_cast<size_t>(end - at), 0);
          if (n <= 0) std::abort();
          at += n;
        }
      };
      for (const ReadRun& run : runs) {
        copyTo(run.Offset);
        at = std::max(at, run.Offset + static_cast<off_t>(run.Size));
      }
      copyTo(info.st_size);
    }
    for (const ReadRun& run : runs) {
      benchmark::DoNotOptimize(::pwrite(out, buffer.data() + run.Offset, run.Size, run.Offset));
    }
    KeepAccess(old, out, info);
    ::close(old);
    FinishFloor(out, image, folder);
  };
}

// The plain patch in place, flushed, that a patch did before it kept the
// image whole: what keeping it whole costs, for information.
auto PatchInPlace(const std::string& image) {
  return [&image, buffer = std::vector<char>(static_cast<size_t>(kDiskBytes))]() mutable {
    const std::vector<ReadRun> runs = ReadRuns(ThreeFilePatch(), buffer);
    const int out = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    for (const ReadRun& run : runs) {
      benchmark::DoNotOptimize(::pwrite(out, buffer.data() + run.Offset, run.Size, run.Offset));
    }
    ::fsync(out);
    ::close(out);
  };
}

// Not what a new file gets, so that a side that did not keep it shows.
constexpr mode_t kPatchedMode = 0640;

auto PatchOurs(benchmark::State& state, const std::string& image) {
  return [&state, &image] {
    CheckSuccess(state, CreateImage(ThreeFilePatch().Map, image, [](int) {}).Created());
  };
}

// Each side patches an image of the same old bytes and mode, once before
// the clock: a floor that made other bytes, or left the image to other
// users, would not be doing the same job.
bool SamePatch(const std::string& ours, const std::string& floor) {
  const FileContents a = ReadWhole(ours), b = ReadWhole(floor);
  struct stat oursInfo {
  }, floorInfo{};
  return a.Size == b.Size && std::equal(a.Bytes.get(), a.Bytes.get() + a.Size, b.Bytes.get()) &&
         ::stat(ours.c_str(), &oursInfo) == 0 && ::stat(floor.c_str(), &floorInfo) == 0 &&
         (oursInfo.st_mode & 07777) == kPatchedMode && floorInfo.st_mode == oursInfo.st_mode &&
         floorInfo.st_uid == oursInfo.st_uid && floorInfo.st_gid == oursInfo.st_gid;
}

template <typename Floor>
void ComparePatch(benchmark::State& state, const std::string& name, Floor floor) {
  const std::string ours = ScratchFile("patch-ours-" + name + ".img", kDiskBytes, 0);
  const std::string floorImage = ScratchFile("patch-" + name + ".img", kDiskBytes, 0);
  if (::chmod(ours.c_str(), kPatchedMode) != 0 || ::chmod(floorImage.c_str(), kPatchedMode) != 0) {
    std::abort();
  }
  auto oursSide = PatchOurs(state, ours);
  auto floorSide = floor(floorImage);
  oursSide();
  floorSide();
  if (!SamePatch(ours, floorImage)) {
    return state.SkipWithError("the floor made other bytes or another mode");
  }
  Compare(state, oursSide, floorSide);
}

void CreatePatch(benchmark::State& state) { ComparePatch(state, "floor", PatchFloor); }

void CreatePatchInPlace(benchmark::State& state) { ComparePatch(state, "in-place", PatchInPlace); }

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

// A text layout of a full disk's records against the .dlf of the same
// records, both opened as the front ends open them.
void LoadText(benchmark::State& state) {
  Layout fromText, fromDlf;
  const auto open = [&state](const std::string& source, Layout& layout) {
    return [&state, &source, &layout] {
      const OpenedLayout opened = OpenLayout(source, layout);
      if (!opened.Load.Loaded || !opened.Load.Reports.empty()) state.SkipWithError("load failed");
    };
  };
  Compare(state, open(SavedTextLayout(kSectorsOnDisk), fromText),
          open(SavedLayout(kSectorsOnDisk), fromDlf));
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
BENCHMARK(CreatePatchInPlace)->Name("create-patch-in-place")->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Name("save")->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Name("load")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadText)->Name("load-text-vs-dlf")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthCreate)->Name("growth-create")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthLoad)->Name("growth-load")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthCreateFloor)->Name("growth-create-floor")->Unit(benchmark::kMillisecond);
BENCHMARK(GrowthLoadFloor)->Name("growth-load-floor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sectorsmith
