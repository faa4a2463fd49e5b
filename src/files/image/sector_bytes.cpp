#include "files/image/sector_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "files/io/file_io.h"
#include "layout/input_check.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

std::string Shown(const std::string& path) { return Quoted(OneLine(path)); }

// The image as it is now, read at one row: opened as Create opens it, so
// that a FIFO at the path cannot hang the view.
struct ImageNow {
  enum class Kind { Missing, Regular, Device };
  Kind What = Kind::Missing;
  int64_t Length = 0;  // of a regular file
  std::optional<std::string> Problem;
};

ImageNow ReadImageRow(const std::string& path, int row, SectorBytes& bytes) {
  ImageNow image;
  if (path.empty()) return image;
  const Opened in = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in.Fd.Ok()) {
    if (in.Error != ENOENT) image.Problem = Shown(path) + ": " + ErrorText(in.Error);
    return image;
  }
  struct stat info {};
  if (::fstat(in.Fd.Get(), &info) != 0) {
    image.Problem = Shown(path) + ": " + ErrorText(errno);
    return image;
  }
  if (S_ISREG(info.st_mode)) {
    image.What = ImageNow::Kind::Regular;
    image.Length = info.st_size;
  } else if (S_ISBLK(info.st_mode)) {
    image.What = ImageNow::Kind::Device;
  } else {
    image.Problem =
        Shown(path) + ": " +
        (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file or a disk");
    return image;
  }
  bytes.ImageExists = true;
  size_t got = 0;
  if (const int error = ReadAt(in.Fd.Get(), OffsetOfRow(row), std::span(bytes.Now), got);
      error != 0) {
    image.Problem = Shown(path) + ": " + ErrorText(error);
    return image;
  }
  bytes.NowLength = static_cast<int>(got);
  return image;
}

// The slot of the run that ends last on the disk (Create's last run), 0
// when nothing is placed.
int LastRunSlot(const Layout& layout) {
  for (int row = kSectorsOnDisk; row >= 1; --row) {
    if (const int slot = layout.OccupantAt(row); slot != 0) return slot;
  }
  return 0;
}

// Where the bytes of Create's runs end: the start of the last run and the
// length of its file now, as Create reads it.
int64_t RunsEnd(const Layout& layout) {
  const int slot = LastRunSlot(layout);
  if (slot == 0) return 0;
  const FileProbe probe = ProbeFile(layout.InputPath(slot));
  const int64_t size = probe.Ok() ? probe.Size : layout.Entry(slot).Size;
  return OffsetOfRow(layout.RunOf(slot).First) + size;
}

// Reads the placed file's part of `row` into `into`, after the map's rule
// has passed the file as it is open now. Returns why Create would refuse
// it, naming the file, in Create's own words.
std::optional<std::string> ReadPlaced(const Layout& layout, int slot, int row,
                                      std::span<uint8_t> into, size_t& got) {
  const std::string path = layout.InputPath(slot);
  const FileEntry& entry = layout.Entry(slot);
  const Opened in = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  const FileProbe probe = in.Fd.Ok() ? ProbeOpened(in.Fd.Get()) : ProbeFailure(in.Error);
  if (const InputCheck check = JudgeInput(entry, probe); check.Stale()) {
    return Shown(path) + " (placed at " + AddressText(entry.Start()) +
           "): " + ChangeReason(entry, check, "") + ".";
  }
  const int64_t at = OffsetOfRow(row) - OffsetOfRow(layout.RunOf(slot).First);
  if (const int error = ReadAt(in.Fd.Get(), at, into, got); error != 0) {
    return Shown(path) + ": " + ErrorText(error);
  }
  return std::nullopt;
}

}  // namespace

int SectorBytes::ChangeCount() const {
  int count = 0;
  for (int at = 0; at < kBytesPerSector; ++at) count += Changes(at) ? 1 : 0;
  return count;
}

SectorBytes ImageBytes(const std::string& imagePath, int row) {
  SectorBytes bytes;
  bytes.Row = row;
  const ImageNow image = ReadImageRow(imagePath, row, bytes);
  bytes.Problem = image.Problem;
  if (!bytes.Problem && !bytes.ImageExists)
    bytes.Problem = Shown(imagePath) + ": " + ErrorText(ENOENT);
  return bytes;
}

SectorBytes WouldWrite(const Layout& layout, int row, const std::string& outputPath,
                       const CreateOptions& options) {
  SectorBytes bytes;
  bytes.Row = row;
  bytes.Slot = layout.OccupantAt(row);
  const std::string output = outputPath.empty() ? std::string() : layout.Resolve(outputPath);
  const ImageNow image = ReadImageRow(output, row, bytes);
  if (image.Problem) {
    // Create copies or judges the image before it writes: one it cannot
    // read stops it.
    bytes.Problem = image.Problem;
    return bytes;
  }

  // What is there before the files are written.
  const int64_t offset = OffsetOfRow(row);
  if (image.What == ImageNow::Kind::Device) {
    // Written in place; with the full disk, zeros go between the files.
    bytes.WrittenLength = bytes.NowLength;
    if (!options.FullDisk) bytes.Written = bytes.Now;
  } else {
    const bool patched = image.What == ImageNow::Kind::Regular && !options.Fresh;
    int64_t length = RunsEnd(layout);
    if (patched) length = std::max(length, image.Length);
    if (options.FullDisk) length = std::max(length, kDiskBytes);
    bytes.WrittenLength =
        static_cast<int>(std::clamp<int64_t>(length - offset, 0, kBytesPerSector));
    // The image's own bytes, and zeros past its old end.
    if (patched) bytes.Written = bytes.Now;
  }

  if (bytes.Slot == 0) return bytes;
  std::array<uint8_t, kBytesPerSector> placed{};
  size_t got = 0;
  if (std::optional<std::string> why = ReadPlaced(layout, bytes.Slot, row, placed, got)) {
    bytes.Problem = std::move(why);
    bytes.Written = {};
    bytes.WrittenLength = 0;
    return bytes;
  }
  std::copy_n(placed.begin(), got, bytes.Written.begin());
  bytes.WrittenLength = std::max(bytes.WrittenLength, static_cast<int>(got));

  // The boot loader installed over the disk's own parameter block: the
  // sector written is then always whole.
  if (row == 1 && options.KeepParameterBlock && !options.Fresh && bytes.ImageExists &&
      ReadParameterBlock(bytes.NowBytes())) {
    bytes.Written = KeepParameterBlock(std::span(placed).first(got), bytes.Now);
    bytes.WrittenLength = kBytesPerSector;
  }
  return bytes;
}

}  // namespace sectorsmith
