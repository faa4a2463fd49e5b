#include "files/disk/disk_reads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "files/io/file_io.h"
#include "files/io/inputs.h"

namespace sectorsmith {
namespace {

// An image file's bytes for ReadFat12, read as it asks for them.
class FileBytes : public ImageBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  bool Read(int64_t offset, std::span<uint8_t> into) override {
    size_t got = 0;
    if (const int error = ReadAt(fd_, offset, into, got); error != 0) {
      error_ = error;
      return false;
    }
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), 0);
    return true;
  }
  // The errno of the read that failed; 0 when none did.
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

ImageRead ReadFailed(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) return {ImageReadOutcome::NoImage, std::nullopt, {}};
  return {ImageReadOutcome::Unreadable, std::nullopt, path + ": " + ErrorText(error)};
}

// The byte ranges of the image that the placed files write, each as long
// as its file is now (no longer than its run), in disk order.
std::vector<ByteRange> WrittenBytes(const Layout& layout, PlacedLengths lengths) {
  std::vector<ByteRange> written;
  const DiskFormat& format = layout.Format();
  for (int row = 1; row <= layout.RowCount(); ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    const RowRange run = layout.RunOf(slot);
    int64_t size = layout.Entry(slot).Size;
    if (lengths == PlacedLengths::MeasuredNow) {
      if (const FileProbe probe = ProbeFile(layout.InputPath(slot)); probe.Ok()) size = probe.Size;
    }
    const int64_t first = OffsetOfRow(format, run.First);
    written.push_back(
        {first, first + std::min(size, int64_t{run.Count()} * format.BytesPerSector)});
    row = run.Last;
  }
  return written;
}

// FirstLostByteIn over the first `length` bytes of `fd`; nullopt also
// when the image cannot be read (Create then says itself why it cannot
// copy or write it).
std::optional<int64_t> FirstLostByte(int fd, int64_t length,
                                     const std::vector<ByteRange>& written) {
  constexpr size_t kChunk = size_t{64} * 1024;
  std::vector<uint8_t> chunk(kChunk);
  for (int64_t start = 0; start < length; start += static_cast<int64_t>(kChunk)) {
    // A hole reads as zeros: a large sparse image is passed over where it
    // has none. A disk, or a file system that cannot say, is read whole.
    if (const off_t data = ::lseek(fd, start, SEEK_DATA); data > start) {
      start = data;
    } else if (data < 0 && errno == ENXIO) {
      break;
    }
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - start, kChunk));
    if (ReadAt(fd, start, std::span(chunk).first(want), got) != 0) return std::nullopt;
    if (const std::optional<int64_t> lost =
            FirstLostByteIn(std::span(chunk).first(got), start, written)) {
      return lost;
    }
    if (got < want) break;
  }
  return std::nullopt;
}

// The length of the image open as `fd`: a regular file's size, a disk's
// end; nullopt with `failed` set for anything else.
std::optional<int64_t> ImageLength(int fd, const std::string& path, ImageRead& failed) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failed = ReadFailed(path, errno);
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    failed = {ImageReadOutcome::Unreadable, std::nullopt, path + ": it is a folder"};
    return std::nullopt;
  }
  if (S_ISBLK(info.st_mode)) {
    // A disk's stat gives no length; its end does.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
      failed = ReadFailed(path, errno);
      return std::nullopt;
    }
    return end;
  }
  if (!S_ISREG(info.st_mode)) {
    failed = {ImageReadOutcome::Unreadable, std::nullopt,
              path + ": it is not a regular file or a disk"};
    return std::nullopt;
  }
  return info.st_size;
}

}  // namespace

ImageFormatRead ReadImageFormat(const std::string& path) {
  const ImageRead none = ReadFailed(path, ENOENT);
  if (path.empty()) return {none.Outcome, 0, std::nullopt, none.Problem};
  // Non-blocking, so that a FIFO at the path cannot hang the window.
  const Opened image = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!image.Fd.Ok()) {
    const ImageRead failed = ReadFailed(path, image.Error);
    return {failed.Outcome, 0, std::nullopt, failed.Problem};
  }
  return ReadImageFormat(image.Fd.Get(), path);
}

ImageFormatRead ReadImageFormat(int fd, const std::string& path) {
  ImageRead failed;
  const std::optional<int64_t> length = ImageLength(fd, path, failed);
  if (!length) return {failed.Outcome, 0, std::nullopt, failed.Problem};
  std::vector<uint8_t> sector(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (const int error = ReadAt(fd, 0, std::span(sector), got); error != 0) {
    failed = ReadFailed(path, error);
    return {failed.Outcome, 0, std::nullopt, failed.Problem};
  }
  sector.resize(got);
  return {ImageReadOutcome::NoFileSystem, *length, FormatOfImage(*length, sector), {}};
}

ImageRead ReadImageFileSystem(const std::string& path, const DiskFormat& otherwise) {
  if (path.empty()) return ReadFailed(path, ENOENT);
  // Non-blocking, so that a FIFO at the path cannot hang the window.
  const Opened image = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!image.Fd.Ok()) return ReadFailed(path, image.Error);
  return ReadImageFileSystem(image.Fd.Get(), path, otherwise);
}

ImageRead ReadImageFileSystem(int fd, const std::string& path, const DiskFormat& otherwise) {
  ImageRead failed;
  const std::optional<int64_t> length = ImageLength(fd, path, failed);
  if (!length) return failed;
  const int64_t size = *length;
  FileBytes bytes(fd);
  std::optional<DiskFileSystem> fileSystem = ReadFat12(bytes, size, otherwise);
  if (bytes.Error() != 0) return ReadFailed(path, bytes.Error());
  if (!fileSystem) return {ImageReadOutcome::NoFileSystem, std::nullopt, {}};
  return {ImageReadOutcome::FileSystem, std::move(fileSystem), {}};
}

DiskBytes ReadDiskBytes(int fd, const std::string& path, const DiskFormat& otherwise) {
  DiskBytes disk;
  disk.Read = ReadImageFileSystem(fd, path, otherwise);
  if (disk.Read.Outcome != ImageReadOutcome::FileSystem) return disk;
  const FatShape& shape = disk.Read.FileSystem->Shape;
  std::vector<uint8_t> bytes(static_cast<size_t>(shape.Format.Bytes()));
  FileBytes image(fd);
  if (!image.Read(0, bytes)) {
    disk.Read = ReadFailed(path, image.Error());
    return disk;
  }
  disk.Bytes = std::move(bytes);
  return disk;
}

PlacedFirstSector ReadPlacedFirstSector(const Layout& layout) {
  PlacedFirstSector first;
  first.Slot = layout.OccupantAt(1);
  if (first.Slot == 0) return first;
  const std::string path = layout.InputPath(first.Slot);
  // Non-blocking, so that a FIFO put where the file was cannot hang us.
  const Opened input = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  const FileProbe probe = input.Fd.Ok() ? ProbeOpened(input.Fd.Get()) : ProbeFailure(input.Error);
  if (!probe.Ok()) {
    first.Problem = path + ": " + probe.Reason;
    return first;
  }
  first.Bytes.resize(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (const int error = ReadAt(input.Fd.Get(), 0, std::span(first.Bytes), got); error != 0) {
    first.Problem = path + ": " + ErrorText(error);
  }
  first.Bytes.resize(first.Problem.empty() ? got : 0);
  return first;
}

DiskNow ReadDiskNow(const Layout& layout, const std::string& image, const WriteChoices& choices,
                    LostBytes lost, PlacedLengths lengths) {
  DiskNow disk;
  if (image.empty()) {
    disk.Read = ReadImageFileSystem(image, layout.Format());
    return disk;
  }
  // Non-blocking, so that a FIFO put at the path cannot hang us.
  const Opened in = OpenPath(image, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in.Fd.Ok()) {
    disk.Read = ReadImageFileSystem(image, layout.Format());
    return disk;
  }
  disk.Read = ReadImageFileSystem(in.Fd.Get(), image, layout.Format());
  struct stat info {};
  if (::fstat(in.Fd.Get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    return disk;
  }
  disk.Exists = true;
  disk.IsDisk = S_ISBLK(info.st_mode);
  disk.Own.resize(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (ReadAt(in.Fd.Get(), 0, std::span(disk.Own), got) != 0) got = 0;
  disk.Own.resize(got);
  if (lost == LostBytes::Skip || !ClearsImage(disk, choices) || disk.Read.FileSystem) return disk;
  // A disk is cleared over the floppy's length alone; a fresh file loses
  // all of its own.
  const int64_t length =
      disk.IsDisk ? layout.Format().Bytes() : static_cast<int64_t>(info.st_size);
  disk.LostByte = FirstLostByte(in.Fd.Get(), length, WrittenBytes(layout, lengths));
  disk.Surveyed = true;
  return disk;
}

}  // namespace sectorsmith
