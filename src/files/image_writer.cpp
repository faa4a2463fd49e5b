#include "files/image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "layout/text.h"

namespace sectorsmith {
namespace {

// One placed file, read whole and waiting to be written.
struct Run {
  const FileEntry* Entry = nullptr;
  RowRange Rows;
  std::span<char> Bytes;  // where it was read to, within the image's buffer
};

// Closes on every way out; the success path closes by hand to check it.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // False, with errno set, when the close failed. Never retried: on Linux
  // the descriptor is gone either way.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

Message Failure(const std::string& detail) {
  return ErrorMessage(std::string(kImageFailedText) + "\n" + detail);
}

std::string ByteCount(int64_t count) { return CountText(count, "byte"); }

// The system's reason for the last failed call, read before anything else
// can change errno.
std::string Reason(int error = errno) { return std::strerror(error); }

std::string Named(const std::string& path, std::string reason) { return path + ": " + reason; }

// Reads the input of `run` whole into `image` at the run's own offset,
// which its reserved sectors leave room for, and points run.Bytes there.
// `path` is scratch for the input's path. Returns why the input cannot be
// used, naming the file.
std::optional<std::string> ReadInput(Run& run, char* image, std::string& path) {
  const FileEntry& entry = *run.Entry;
  path.assign(TrimView(entry.File));
  const std::string again = " Remove it and add it again.";
  // Non-blocking, so a FIFO put where the file was cannot hang us.
  FileHandle in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.Ok()) return Named(path, Reason());
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) return Named(path, Reason());
  if (S_ISDIR(info.st_mode)) return path + ": it is a folder now, not a file." + again;
  if (!S_ISREG(info.st_mode)) return path + ": it is not a regular file now." + again;

  const int64_t size = info.st_size;
  const int64_t room = int64_t{run.Rows.Count()} * kBytesPerSector;
  if (size == 0) {
    return path + ": the file is empty now; it had " + ByteCount(entry.Size) + " when placed at " +
           AddressText(entry.Start()) + "." + again;
  }
  // Measured before reading, so a file that grew to any size is never read.
  if (size > room) {
    return path + ": the file is " + ByteCount(size) + " now, more than the " + ByteCount(room) +
           " (" + CountText(run.Rows.Count(), "sector") + " of " + std::to_string(kBytesPerSector) +
           " bytes) reserved for it at " + AddressText(entry.Start()) + "." + again;
  }

  run.Bytes = {image + static_cast<size_t>(run.Rows.First - 1) * kBytesPerSector,
               static_cast<size_t>(size)};
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(in.Get(), run.Bytes.data() + done, static_cast<size_t>(size - done),
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Named(path, Reason());
    if (got == 0) {
      return path + ": only " + std::to_string(done) + " of its " + ByteCount(size) +
             " could be read; the file shrank while it was read. Try again.";
    }
    done += got;
  }
  // What was read must be the whole file, not the front of one still growing.
  if (::fstat(in.Get(), &info) != 0) return Named(path, Reason());
  if (info.st_size != size) {
    return path + ": the file changed from " + ByteCount(size) + " to " + ByteCount(info.st_size) +
           " while it was read. Try again.";
  }
  return std::nullopt;
}

// Writes all of `bytes` at `offset`, looping on short writes. Returns why it
// stopped early; `written` tells how far it got.
std::optional<std::string> WriteAt(int fd, std::span<const char> bytes, off_t offset,
                                   int64_t& written) {
  const auto size = static_cast<int64_t>(bytes.size());
  written = 0;
  while (written < size) {
    const ssize_t put = ::pwrite(fd, bytes.data() + written, static_cast<size_t>(size - written),
                                 offset + static_cast<off_t>(written));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Reason();
    if (put == 0) return "the output took no more bytes";
    written += put;
  }
  return std::nullopt;
}

// What a failure while writing leaves behind, said plainly.
std::string WrittenSoFar(size_t runsWritten, size_t runsTotal, int64_t partial, int64_t ofSize) {
  if (runsWritten == 0 && partial == 0) return "Nothing was written to the image.";
  std::string text = "Written before the error: " + std::to_string(runsWritten) + " of " +
                     std::to_string(runsTotal) + " files";
  if (partial > 0) {
    text += ", and " + std::to_string(partial) + " of the " + ByteCount(ofSize) + " of this one";
  }
  return text + ". The image is incomplete.";
}

}  // namespace

std::optional<Message> CreateImage(const Layout& layout, const std::string& outputPath,
                                   const CreateProgress& progress) {
  if (outputPath.empty()) return std::nullopt;
  // The system would take the path only up to the zero byte: another file.
  if (outputPath.find('\0') != std::string::npos) {
    return Failure(Named(Printable(outputPath),
                         "its path holds a zero byte, which no path can. Choose a file name for "
                         "the image."));
  }

  // Every input is read before the output is opened, so a bad one leaves the
  // output exactly as it was. They fit in memory: all of them together fill
  // at most one disk, so each is read to its own place in a buffer of the
  // disk's size, made when the first one needs it and never cleared.
  std::unique_ptr<char[]> image;
  std::string path;
  std::vector<Run> runs;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    if (!image) image = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kDiskBytes));
    Run run{&layout.Entry(slot), layout.RunOf(slot), {}};
    if (std::optional<std::string> why = ReadInput(run, image.get(), path)) return Failure(*why);
    row = run.Rows.Last;
    runs.push_back(std::move(run));
  }

  // No O_TRUNC: an existing image is patched in place, and the output may
  // be a device, which has no length to set.
  FileHandle out(::open(outputPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!out.Ok()) {
    const int error = errno;
    if (error == EISDIR) {
      return Failure(Named(outputPath, "it is a folder. Choose a file name for the image."));
    }
    return Failure(Named(outputPath, Reason(error)));
  }

  int reported = 0;
  auto report = [&](int row) {
    reported = row;
    if (progress) progress(row);
  };
  size_t next = 0;  // runs are in row order
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    report(row);
    if (next == runs.size() || runs[next].Rows.First != row) continue;
    const Run& run = runs[next];
    const off_t offset = static_cast<off_t>(row - 1) * kBytesPerSector;
    int64_t written = 0;
    if (std::optional<std::string> why = WriteAt(out.Get(), run.Bytes, offset, written)) {
      return Failure(
          Named(outputPath, *why) + ", writing " + run.Entry->Path() + " at byte " +
          std::to_string(offset) + ".\n" +
          WrittenSoFar(next, runs.size(), written, static_cast<int64_t>(run.Bytes.size())));
    }
    ++next;
    row = run.Rows.Last;
  }
  // A run that ends on the last row skips it; the scan is still complete.
  if (reported != kSectorsOnDisk) report(kSectorsOnDisk);

  const std::string allWritten = "Every file was written, but the image may be incomplete.";
  // Special files that cannot be synced (EINVAL, EROFS) have nothing to flush.
  if (::fsync(out.Get()) != 0) {
    if (const int error = errno; error != EINVAL && error != EROFS) {
      return Failure(Named(outputPath, Reason(error)) + ", flushing the image.\n" + allWritten);
    }
  }
  if (!out.Close()) {
    // The flush has already succeeded, so an interrupted close loses nothing.
    if (const int error = errno; error != EINTR) {
      return Failure(Named(outputPath, Reason(error)) + ", closing the image.\n" + allWritten);
    }
  }
  return Message{std::string(kImageCreatedText), MessageIcon::Information, "Success"};
}

}  // namespace sectorsmith
