#include "files/image/image_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "files/device/block_device.h"
#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "files/image/file_system_plan.h"
#include "files/io/file_io.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

struct ReadBytes {
  std::unique_ptr<char[]> Bytes;
  int64_t Size = 0;
  std::string Problem;  // set when the file could not be read
};

// Up to `limit` bytes from the start of the file at `path`, which must be a
// regular file or a disk; Size says how long the file is, Bytes holds
// min(Size, limit) of them. A disk is read past the kernel's cache, so that
// what is compared is what the medium holds. Non-blocking, so a FIFO put
// where a file was cannot hang us.
ReadBytes ReadFront(const std::string& path, int64_t limit) {
  ReadBytes read;
  const Opened file = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file.Fd.Ok()) return {{}, 0, ErrorText(file.Error)};
  struct stat info {};
  if (::fstat(file.Fd.Get(), &info) != 0) return {{}, 0, ErrorText(errno)};
  if (S_ISDIR(info.st_mode)) return {{}, 0, "it is a folder"};
  if (S_ISBLK(info.st_mode)) {
    DeviceRead disk = ReadDeviceDirect(file.Fd.Get(), limit);
    if (!disk.Ok()) return {{}, 0, disk.Problem};
    read.Size = static_cast<int64_t>(disk.Bytes.size());
    read.Bytes = std::make_unique_for_overwrite<char[]>(disk.Bytes.size());
    std::copy(disk.Bytes.begin(), disk.Bytes.end(), read.Bytes.get());
    return read;
  }
  if (!S_ISREG(info.st_mode)) return {{}, 0, "it is not a regular file or a disk"};
  read.Size = info.st_size;
  const int64_t want = std::min(read.Size, limit);
  read.Bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(want));
  size_t got = 0;
  const std::span<char> into(read.Bytes.get(), static_cast<size_t>(want));
  if (const int error = ReadAt(file.Fd.Get(), 0, into, got); error != 0) {
    read.Problem = ErrorText(error);
  }
  // Shrunk while read: what is there is all there is.
  if (static_cast<int64_t>(got) < want) read.Size = static_cast<int64_t>(got);
  return read;
}

using Sector = std::array<uint8_t, kBytesPerSector>;

// `kept`: the image's own sector 1, when the run at row 1 is to be held
// against the sector that keeps its parameter block.
RunVerdict Compare(const Layout& layout, int slot, const ReadBytes& image, const Sector* kept) {
  RunVerdict verdict{slot, layout.RunOf(slot), RunMatch::Matches, 0, 0, {}, layout.Format()};
  const int64_t room = int64_t{verdict.Rows.Count()} * layout.Format().BytesPerSector;
  // One byte past the run is enough to tell that the file grew.
  ReadBytes input = ReadFront(layout.InputPath(slot), room + 1);
  if (!input.Problem.empty()) {
    verdict.Match = RunMatch::InputGone;
    verdict.Reason = input.Problem;
    return verdict;
  }
  verdict.InputSize = input.Size;
  if (input.Size > room) {
    verdict.Match = RunMatch::InputGrown;
    return verdict;
  }
  if (kept && verdict.Rows.First == 1) {
    // The file's first sector as Create writes it; past the file's end
    // that sector is the image's own, which matches itself.
    const auto head = static_cast<size_t>(std::min<int64_t>(input.Size, kBytesPerSector));
    uint8_t* const first = reinterpret_cast<uint8_t*>(input.Bytes.get());
    const Sector sector = KeepParameterBlock(std::span(first, head), *kept);
    std::copy_n(sector.begin(), head, first);
  }
  const int64_t start = OffsetOfRow(layout.Format(), verdict.Rows.First);
  const int64_t there = std::clamp<int64_t>(image.Size - start, 0, input.Size);
  const char* ours = image.Bytes.get() + start;
  const auto [differs, _] = std::mismatch(ours, ours + there, input.Bytes.get());
  if (differs != ours + there) {
    verdict.Match = RunMatch::Differs;
    verdict.At = start + (differs - ours);
  } else if (there < input.Size) {
    verdict.Match = RunMatch::ImageShort;
  }
  return verdict;
}

// The item of `fileSystem` at `path`, by its 8.3 path or its long one, in
// any case, as the file system finds names.
const DiskItem* ItemAt(const DiskFileSystem& fileSystem, const std::string& path) {
  const std::string key = DiskPathKey(path);
  for (const DiskItem& item : fileSystem.Items) {
    if (DiskPathKey(item.Path) == key || (!item.LongPath.empty() && DiskPathKey(item.LongPath) == key)) {
      return &item;
    }
  }
  return nullptr;
}

// Held against the file the image's file system holds at its path.
PutVerdict ComparePut(const Layout& layout, size_t index, const ReadBytes& image,
                      const std::optional<DiskFileSystem>& fileSystem) {
  const PutFile& put = layout.FileSystem().Files[index];
  PutVerdict verdict;
  verdict.Put = index;
  verdict.Path = DiskPathOf(put);
  if (!fileSystem) {
    verdict.Match = PutMatch::NoFileSystem;
    return verdict;
  }
  const DiskItem* item = ItemAt(*fileSystem, verdict.Path);
  const bool folder = put.What == PutFile::Kind::Folder;
  if (item == nullptr || item->IsFolder != folder) {
    verdict.Match = PutMatch::Missing;
    return verdict;
  }
  if (folder) return verdict;
  const ReadBytes input = ReadFront(layout.Resolve(put.Source), layout.Format().Bytes() + 1);
  if (!input.Problem.empty()) {
    verdict.Match = PutMatch::InputGone;
    verdict.Reason = input.Problem;
    return verdict;
  }
  verdict.InputSize = input.Size;
  verdict.DiskSize = item->Size;
  // The file's bytes cluster by cluster, as far as the image holds them.
  const int64_t clusterBytes = fileSystem->Shape.ClusterBytes();
  int64_t at = 0;
  for (const uint16_t cluster : fileSystem->ClustersOf(*item)) {
    if (at >= verdict.DiskSize || at >= input.Size) break;
    const int64_t start = fileSystem->Shape.OffsetOf(fileSystem->Shape.Cluster(cluster).First);
    const int64_t count = std::min({clusterBytes, verdict.DiskSize - at, input.Size - at});
    const int64_t there = std::clamp<int64_t>(image.Size - start, 0, count);
    const char* ours = image.Bytes.get() + start;
    const char* theirs = input.Bytes.get() + at;
    const auto [differs, _] = std::mismatch(ours, ours + there, theirs);
    if (differs != ours + there || there < count) {
      verdict.Match = PutMatch::Differs;
      verdict.At = at + (differs - ours);
      return verdict;
    }
    at += count;
  }
  if (verdict.DiskSize != input.Size || at < input.Size) {
    verdict.Match = PutMatch::Differs;
    verdict.At = at;
  }
  return verdict;
}

}  // namespace

bool VerifyOutcome::AllMatch() const {
  return Problem.empty() &&
         std::all_of(Runs.begin(), Runs.end(), [](const RunVerdict& run) { return run.Ok(); }) &&
         std::all_of(Puts.begin(), Puts.end(), [](const PutVerdict& put) { return put.Ok(); });
}

VerifyOutcome VerifyImage(const Layout& layout, const std::string& imagePath,
                          const VerifyOptions& options) {
  VerifyOutcome outcome;
  const ReadBytes image = ReadFront(imagePath, layout.Format().Bytes());
  if (!image.Problem.empty()) {
    outcome.Problem = "Cannot read the image \"" + imagePath + "\": " + image.Problem + ".";
    return outcome;
  }
  outcome.ImageSize = image.Size;
  // Read as the file system's reader reads it: zeros past a short image's end.
  Sector own{};
  std::copy_n(image.Bytes.get(), std::min<int64_t>(image.Size, kBytesPerSector), own.begin());
  const bool keep = (options.KeepParameterBlock || !layout.FileSystem().Empty()) &&
                    ReadImageParameterBlock(own, image.Size, layout.Format()).has_value();
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (layout.Entry(slot).InUse) {
      outcome.Runs.push_back(Compare(layout, slot, image, keep ? &own : nullptr));
    }
  }
  const std::vector<PutFile>& puts = layout.FileSystem().Files;
  if (!puts.empty()) {
    const std::optional<DiskFileSystem> fileSystem = ReadFat12(
        std::span(reinterpret_cast<const uint8_t*>(image.Bytes.get()),
                  static_cast<size_t>(std::min(image.Size, layout.Format().Bytes()))),
        layout.Format());
    for (size_t i = 0; i < puts.size(); ++i) {
      outcome.Puts.push_back(ComparePut(layout, i, image, fileSystem));
    }
  }
  return outcome;
}

std::string PutVerdictText(const PutVerdict& verdict, std::string_view groupSeparator) {
  switch (verdict.Match) {
    case PutMatch::Matches:
      return "matches";
    case PutMatch::Differs:
      if (verdict.At >= std::min(verdict.InputSize, verdict.DiskSize)) {
        return "differs: it holds " + ByteCountText(verdict.DiskSize, groupSeparator) +
               " in the image, and the file " + ByteCountText(verdict.InputSize, groupSeparator);
      }
      return "differs at byte " + GroupedDigits(verdict.At, groupSeparator) + " of the file";
    case PutMatch::Missing:
      return "is not in the image's file system";
    case PutMatch::InputGone:
      return "the file cannot be read now: " + verdict.Reason;
    case PutMatch::NoFileSystem:
      return "the image holds no FAT12 file system to find it in";
  }
  return {};
}

std::string VerdictText(const RunVerdict& verdict, int64_t imageSize,
                        std::string_view groupSeparator) {
  switch (verdict.Match) {
    case RunMatch::Matches:
      return "matches";
    case RunMatch::Differs: {
      const DiskFormat& format = verdict.Format;
      const int64_t start = OffsetOfRow(format, verdict.Rows.First);
      // The sector the byte lies in: the row that starts at or before it.
      const int row = static_cast<int>(verdict.At / format.BytesPerSector) + 1;
      const std::optional<SectorAddress> at = AddressOfRow(format, row);
      return "differs at byte " + GroupedDigits(verdict.At, groupSeparator) + " (" +
             (at ? AddressText(*at) : std::string("past the disk")) + ", row " + std::to_string(row) + "), byte " +
             GroupedDigits(verdict.At - start, groupSeparator) + " of the file";
    }
    case RunMatch::ImageShort: {
      const int64_t last = OffsetOfRow(verdict.Format, verdict.Rows.First) + verdict.InputSize - 1;
      return "the image is too short: it is " + ByteCountText(imageSize, groupSeparator) +
             " long, and the file reaches to byte " + GroupedDigits(last, groupSeparator);
    }
    case RunMatch::InputGone:
      return "the file cannot be read now: " + verdict.Reason;
    case RunMatch::InputGrown:
      return "the file is " + ByteCountText(verdict.InputSize, groupSeparator) +
             " now, more than its " + CountText(verdict.Rows.Count(), "sector") +
             " hold: create would refuse it";
  }
  return {};
}

}  // namespace sectorsmith
