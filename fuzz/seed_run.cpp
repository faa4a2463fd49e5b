// Runs a fuzz target once over every file of the seed folders it is given,
// making no new inputs: the seeds become an ordinary test of the normal
// builds, so that a check of the target that no longer holds fails there
// at once, not only in a fuzzing run. The target aborts on a check that
// fails, and so does this run.
//
//   seed_run FOLDER...

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/io/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as libFuzzer takes it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The whole of the seed at `path`; false, after saying why, when it cannot
// be read.
bool ReadSeed(const std::string& path, std::vector<uint8_t>& bytes) {
  const sectorsmith::Opened opened = sectorsmith::OpenPath(path, O_RDONLY);
  if (!opened.Fd.Ok()) {
    std::fprintf(stderr, "seed_run: %s: %s\n", path.c_str(),
                 sectorsmith::ErrorText(opened.Error).c_str());
    return false;
  }
  const sectorsmith::FileProbe probe = sectorsmith::ProbeOpened(opened.Fd.Get());
  if (!probe.Ok()) {
    std::fprintf(stderr, "seed_run: %s: %s\n", path.c_str(), probe.Reason.c_str());
    return false;
  }
  bytes.resize(static_cast<size_t>(probe.Size));
  size_t got = 0;
  const int error = sectorsmith::ReadAt(opened.Fd.Get(), 0, bytes, got);
  if (error != 0 || got != bytes.size()) {
    std::fprintf(stderr, "seed_run: %s: read %zu of %zu bytes%s%s\n", path.c_str(), got,
                 bytes.size(), error != 0 ? ": " : "",
                 error != 0 ? sectorsmith::ErrorText(error).c_str() : "");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: seed_run FOLDER...\n");
    return 2;
  }
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (fs::directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file()) seeds.push_back(it->path().string());
    }
    if (error) {
      std::fprintf(stderr, "seed_run: %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
  }
  // A folder that lost its seeds would pass for one whose seeds all hold.
  if (seeds.empty()) {
    std::fprintf(stderr, "seed_run: no seed in the folders given\n");
    return 1;
  }
  std::sort(seeds.begin(), seeds.end());
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<uint8_t> bytes;
  for (const std::string& seed : seeds) {
    if (!ReadSeed(seed, bytes)) return 1;
    // Run from a copy of its own, as libFuzzer runs an input: a target that
    // reads past the end meets the sanitizer there.
    const std::vector<uint8_t> input(bytes);
    std::fprintf(stderr, "seed_run: %s\n", seed.c_str());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("seed_run: %zu seeds ran\n", seeds.size());
  return 0;
}
