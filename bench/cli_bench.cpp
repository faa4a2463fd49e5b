// The command line as a build runs it: whole processes, timed against the
// least a process can do and against the tools people use instead. Every
// side makes the same image of a full disk of 2880 one-sector files, and
// the images are checked to be the same bytes; and the same floppy with a
// file system of 200 files, against mkfs.fat and mcopy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "quiet_process.h"
#include "ratio_report.h"

namespace sectorsmith {
namespace {

// 2880 files of one sector, each of its own bytes so that a misplaced one
// shows, the layout that places them in order, and the image they make.
struct FullDisk {
  std::vector<std::string> Inputs;
  std::string Layout;
  std::vector<char> Image;
};

const FullDisk& Disk() {
  static const FullDisk disk = [] {
    FullDisk made;
    const std::string folder = ScratchPath("cli-inputs");
    std::filesystem::create_directories(folder);
    Layout layout;
    for (int i = 0; i < kSectorsOnDisk; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/%04d.bin", i);
      std::vector<char> sector(kBytesPerSector);
      for (size_t b = 0; b < sector.size(); ++b) sector[b] = static_cast<char>(i * 7 + b);
      made.Inputs.push_back(folder + name);
      std::ofstream(made.Inputs.back(), std::ios::binary).write(sector.data(), kBytesPerSector);
      made.Image.insert(made.Image.end(), sector.begin(), sector.end());
      const SectorAddress at = AddressOfRow(i + 1);
      if (!AddFile(layout, made.Inputs.back(), "", at.Head, at.Cylinder, at.Sector).Placed()) {
        std::abort();
      }
    }
    made.Layout = ScratchPath("cli.dlf");
    if (!SaveLayout(layout, ScratchPath("cli-layout.img"), made.Layout).Saved()) std::abort();
    return made;
  }();
  return disk;
}

bool HoldsTheDisk(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  return bytes == Disk().Image;
}

// Each side is run once before the clock and its image checked; a side
// that fails or makes other bytes ends the comparison with an error. Its
// output is thrown away: genimage tells of every partition.
struct Side {
  std::vector<std::string> Argv;
  std::string Image;
  std::string Name;
};

void CompareProcesses(benchmark::State& state, const Side& ours, const Side& peer) {
  for (const Side* side : {&ours, &peer}) {
    if (!RunQuietly(side->Argv)) return state.SkipWithError((side->Name + " failed").c_str());
    if (!HoldsTheDisk(side->Image)) {
      return state.SkipWithError((side->Name + " made other bytes").c_str());
    }
  }
  bool failed = false;
  Compare(
      state, [&] { failed |= !RunQuietly(ours.Argv); }, [&] { failed |= !RunQuietly(peer.Argv); });
  if (failed || !HoldsTheDisk(ours.Image) || !HoldsTheDisk(peer.Image)) {
    state.SkipWithError("a timed run failed or made other bytes");
  }
}

Side Ours() {
  const std::string image = ScratchPath("cli-ours.img");
  return {{SECTORSMITH_CLI, "create", Disk().Layout, "-o", image, "--fresh", "-q"},
          image,
          "sectorsmith-cli"};
}

void CliCreate(benchmark::State& state) {
  const std::string image = ScratchPath("cli-floor.img");
  CompareProcesses(state, Ours(),
                   {{SECTORSMITH_CREATE_FLOOR, Disk().Layout, image}, image, "the floor"});
}

// genimage with one partition per file at its byte offset and no
// partition table.
void CliVsGenimage(benchmark::State& state) {
  if (std::strlen(GENIMAGE) == 0) return state.SkipWithError("genimage is not installed");
  const std::string folder = ScratchPath("genimage");
  std::filesystem::create_directories(folder + "/out");
  std::filesystem::create_directories(folder + "/root");
  const std::string config = folder + "/genimage.cfg";
  {
    std::ofstream out(config);
    out << "image disk.img {\n  hdimage {\n    partition-table-type = \"none\"\n  }\n";
    for (int i = 0; i < kSectorsOnDisk; ++i) {
      out << "  partition p" << i << " {\n    offset = " << OffsetOfRow(i + 1) << "\n    image = \""
          << Disk().Inputs[static_cast<size_t>(i)] << "\"\n    in-partition-table = false\n  }\n";
    }
    out << "}\n";
  }
  CompareProcesses(state, Ours(),
                   {{GENIMAGE, "--config", config, "--inputpath", folder, "--outputpath",
                     folder + "/out", "--tmppath", folder + "/tmp", "--rootpath", folder + "/root"},
                    folder + "/out/disk.img",
                    "genimage"});
}

// The shell loop the program replaces: one dd per file, each patching its
// sector into the image.
void CliVsDd(benchmark::State& state) {
  const std::string list = ScratchPath("dd-list.txt"), image = ScratchPath("dd.img");
  {
    std::ofstream out(list);
    for (int i = 0; i < kSectorsOnDisk; ++i) {
      out << Disk().Inputs[static_cast<size_t>(i)] << " " << i << "\n";
    }
  }
  const std::string loop =
      "rm -f \"$1\" && while read -r file seek; do dd if=\"$file\" of=\"$1\" bs=512 "
      "seek=\"$seek\" conv=notrunc status=none || exit 1; done < \"$2\"";
  CompareProcesses(state, Ours(), {{"/bin/sh", "-c", loop, "sh", image, list}, image, "dd"});
}

// The time every entry of both sides' file systems gets, as both read it
// from SOURCE_DATE_EPOCH, and the serial both are given.
constexpr const char* kEpoch = "1700000000";
constexpr const char* kSerial = "2B1E6A10";
constexpr int kPutFiles = 200;

// 200 files of 1 to 7,000 bytes, each of its own bytes; a text layout that
// formats a 1.44 MB floppy and puts them into its root in order.
struct PutDisk {
  std::vector<std::string> Inputs;
  std::string Layout;
};

const PutDisk& Puts() {
  static const PutDisk disk = [] {
    PutDisk made;
    const std::string folder = ScratchPath("put-inputs");
    std::filesystem::create_directories(folder);
    std::string text = "version = 1\nformat = \"1.44M\"\noutput = \"put-ours.img\"\n\n"
                       "[filesystem]\nserial = \"2B1E-6A10\"\noem = \"mkfs.fat\"\n";
    for (int i = 0; i < kPutFiles; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "/file-%03d.dat", i);
      std::vector<char> bytes(static_cast<size_t>(i * 37 % 7000 + 1));
      for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(i * 13 + b * 7);
      made.Inputs.push_back(folder + name);
      std::ofstream(made.Inputs.back(), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      text += "\n[[put]]\npath = \"" + made.Inputs.back() + "\"\n";
    }
    made.Layout = ScratchPath("put.toml");
    std::ofstream(made.Layout) << text;
    return made;
  }();
  return disk;
}

// The two images, the same bytes but for the boot code, which is each
// formatter's own (bytes 62 to 509 of sector 1).
bool SameFileSystems(const std::string& a, const std::string& b) {
  std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
  std::vector<char> bytesA((std::istreambuf_iterator<char>(inA)), {});
  std::vector<char> bytesB((std::istreambuf_iterator<char>(inB)), {});
  if (bytesA.size() != static_cast<size_t>(kDiskBytes) || bytesA.size() != bytesB.size()) {
    return false;
  }
  std::fill(bytesA.begin() + 62, bytesA.begin() + 510, 0);
  std::fill(bytesB.begin() + 62, bytesB.begin() + 510, 0);
  return bytesA == bytesB;
}

// create of the layout, against what a Makefile runs for the same floppy:
// mkfs.fat, one mcopy of the 200 files, and an fsync of the image (create
// syncs what it writes before it renames it into place).
void CliPutVsMtools(benchmark::State& state) {
  ::setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
  ::setenv("TZ", "UTC", 1);  // mtools writes local time; create, UTC
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string ours = ScratchPath("put-ours.img"), theirs = ScratchPath("put-theirs.img");
  const std::vector<std::string> create = {SECTORSMITH_CLI, "create", Puts().Layout, "-o", ours,
                                           "-q"};
  const std::string script = "image=$1; shift; rm -f \"$image\" && mkfs.fat -C -i " +
                             std::string(kSerial) +
                             " -f 2 -r 224 -s 1 -S 512 -g 2/18 -M 0xF0 -R 1 \"$image\" 1440 && "
                             "mcopy -i \"$image\" \"$@\" :: && sync \"$image\"";
  std::vector<std::string> tools = {"/bin/sh", "-c", script, "sh", theirs};
  tools.insert(tools.end(), Puts().Inputs.begin(), Puts().Inputs.end());
  // mkfs.fat lives in /usr/sbin, which a user's PATH may leave out.
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);

  if (!RunQuietly(create)) return state.SkipWithError("sectorsmith-cli create failed");
  if (!RunQuietly(tools)) return state.SkipWithError("mkfs.fat or mcopy failed (installed?)");
  if (!SameFileSystems(ours, theirs)) return state.SkipWithError("the two images differ");
  bool failed = false;
  Compare(
      state, [&] { failed |= !RunQuietly(create); }, [&] { failed |= !RunQuietly(tools); });
  if (failed || !SameFileSystems(ours, theirs)) {
    state.SkipWithError("a timed run failed or the images differ");
  }
}

BENCHMARK(CliCreate)->Name("cli-create")->Unit(benchmark::kMillisecond);
BENCHMARK(CliPutVsMtools)->Name("cli-put-vs-mtools")->Unit(benchmark::kMillisecond);
// The peers take seconds a run: a few runs of each tell the ratio well enough.
BENCHMARK(CliVsGenimage)
    ->Name("cli-vs-genimage")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5);
BENCHMARK(CliVsDd)->Name("cli-vs-dd")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace sectorsmith
