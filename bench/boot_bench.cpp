// boot as CI runs it, on the test sector that prints a known text and, at
// that moment, writes a mark to the debug port 0xE9 (tests/support/boot/prints.S).
// QEMU's debug console goes to a FIFO that a thread reads, so the mark's
// arrival is timed to the microsecond, apart from boot's own polling.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "files/boot/qemu.h"
#include "layout/layout.h"
#include "quiet_process.h"
#include "ratio_report.h"

namespace sectorsmith {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kText = "hello from int 10h";

// A FIFO for QEMU's debug console, and the time its first byte came.
class MarkWatch {
 public:
  MarkWatch() : path_(ScratchPath("boot-mark.fifo")) {
    std::filesystem::remove(path_);
    ::mkfifo(path_.c_str(), 0600);
    mark_ = std::async(std::launch::async, [path = path_]() -> std::optional<Clock::time_point> {
      // Blocks until QEMU opens its end, then until the mark.
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) return std::nullopt;
      char byte = 0;
      const ssize_t got = ::read(fd, &byte, 1);
      const Clock::time_point when = Clock::now();
      ::close(fd);
      return got == 1 ? std::optional(when) : std::nullopt;
    });
  }
  ~MarkWatch() {
    // A QEMU that never opened the FIFO leaves the reader waiting: open
    // the other end so it can finish.
    if (mark_.valid()) {
      if (mark_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      mark_.wait();
    }
    std::filesystem::remove(path_);
  }
  const std::string& Path() const { return path_; }
  std::optional<Clock::time_point> Mark() { return mark_.get(); }

 private:
  std::string path_;
  std::future<std::optional<Clock::time_point>> mark_;
};

// The QEMU boot runs, with the debug console added for the mark.
const std::string& MarkingQemu() {
  static const std::string script = [] {
    const std::string path = ScratchPath("qemu-with-mark");
    std::ofstream(path) << "#!/bin/sh\nexec " << FindQemu().Program
                        << " \"$@\" -debugcon file:" << ScratchPath("boot-mark.fifo") << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }();
  return script;
}

// A layout that places the printing sector at 0/0/1.
const std::string& PrintingLayout() {
  static const std::string layout = [] {
    Layout map;
    if (!AddFile(map, SECTORSMITH_BOOT_SECTORS "/prints.bin", "", 0, 0, 1).Placed()) std::abort();
    const std::string path = ScratchPath("boot.dlf");
    if (!SaveLayout(map, ScratchPath("boot-layout.img"), path).Saved()) std::abort();
    return path;
  }();
  return layout;
}

// From the text's appearing to boot's exit: how long boot takes to see it
// and to end QEMU, the part of a CI job's time that is boot's own.
void BootExitAfterText(benchmark::State& state) {
  if (!FindQemu().Problem.empty()) return state.SkipWithError("qemu-system-i386 is not installed");
  for (auto _ : state) {
    MarkWatch watch;
    const pid_t boot = SpawnQuietly({SECTORSMITH_CLI, "boot", PrintingLayout(), "--expect", kText,
                                     "--timeout", "20", "--qemu", MarkingQemu()});
    const int code = WaitForExit(boot);
    const Clock::time_point exited = Clock::now();
    const std::optional<Clock::time_point> mark = watch.Mark();
    if (code != 0 || !mark) return state.SkipWithError("boot failed, or no mark came");
    state.SetIterationTime(std::chrono::duration<double>(exited - *mark).count());
  }
}

// boot of a layout against what a user would do by hand: create --fresh
// --full-disk, then a plain QEMU stopped the moment the text's mark comes
// (no screen to read: the floor of any way to see it).
void BootVsCreateAndQemu(benchmark::State& state) {
  const FoundQemu qemu = FindQemu();
  if (!qemu.Problem.empty()) return state.SkipWithError("qemu-system-i386 is not installed");
  const std::string image = ScratchPath("boot-by-hand.img");
  bool failed = false;
  Compare(
      state,
      [&] {
        failed |= WaitForExit(SpawnQuietly({SECTORSMITH_CLI, "boot", PrintingLayout(), "--expect",
                                            kText, "--timeout", "20"})) != 0;
      },
      [&] {
        failed |= WaitForExit(SpawnQuietly({SECTORSMITH_CLI, "create", PrintingLayout(), "-o",
                                            image, "--fresh", "--full-disk", "-q"})) != 0;
        MarkWatch watch;
        const pid_t plain = SpawnQuietly(
            {qemu.Program, "-display", "none", "-drive", "file=" + image + ",format=raw,if=floppy",
             "-boot", "order=a", "-nic", "none", "-debugcon", "file:" + watch.Path()});
        failed |= !watch.Mark();
        ::kill(plain, SIGKILL);
        WaitForExit(plain);
      });
  if (failed) state.SkipWithError("a run failed");
}

BENCHMARK(BootExitAfterText)
    ->Name("boot-exit-after-text")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BootVsCreateAndQemu)
    ->Name("boot-vs-create-and-qemu")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
}  // namespace sectorsmith
