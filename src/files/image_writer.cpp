#include "files/image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "files/atomic_write.h"
#include "files/disk_checks.h"
#include "files/fat12.h"
#include "layout/input_check.h"
#include "layout/text.h"

namespace sectorsmith {
namespace {

// One placed file, read whole and waiting to be written.
struct Run {
  int Slot = 0;
  std::string Path;  // resolved
  RowRange Rows;
  std::span<const char> Bytes;  // where it was read to, in the image's buffer
  uint64_t Device = 0;          // which file it is, to tell the output from it
  uint64_t Inode = 0;

  off_t Offset() const { return static_cast<off_t>(OffsetOfRow(Rows.First)); }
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

std::string Reason(int error = errno) { return std::strerror(error); }

std::string Named(const std::string& path, const std::string& reason) {
  return path + ": " + reason;
}

CreateResult Refused(const std::string& detail) {
  return {CreateOutcome::Refused, ErrorMessage(std::string(kImageFailedText) + "\n" + detail)};
}

CreateResult Failed(const std::string& detail) {
  return {CreateOutcome::Failed, ErrorMessage(std::string(kImageFailedText) + "\n" + detail)};
}

const std::string kAgain = " Remove it and add it again.";
const std::string kRetry = " Try again.";

// Why the input of `slot` cannot go into the image as placed, in the
// map's own words, naming the file.
std::string Changed(const Layout& layout, int slot, const InputCheck& check) {
  const FileEntry& entry = layout.Entry(slot);
  return layout.InputPath(slot) + " (placed at " + AddressText(entry.Start()) +
         "): " + ChangeReason(entry, check, "") + "." + kAgain;
}

// Reads the input of `run` whole, once the map's rule has passed the file
// as it is open now. Returns why it cannot be used, naming the file.
std::optional<std::string> ReadInput(const Layout& layout, Run& run, std::vector<char>& image) {
  // Non-blocking, so a FIFO put where the file was cannot hang us.
  FileHandle in(::open(run.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const FileProbe probe = in.Ok() ? ProbeOpened(in.Get()) : ProbeFailure(errno);
  // Measured before reading, so a file that grew to any size is never read.
  if (const InputCheck check = JudgeInput(layout.Entry(run.Slot), probe); check.Stale()) {
    return Changed(layout, run.Slot, check);
  }
  run.Device = probe.Device;
  run.Inode = probe.Inode;
  // One byte more than it holds is asked for: getting it means the file
  // grew since it was measured, and what was read is not all of it.
  const int64_t size = probe.Size;
  // At the run's own place in the image, which its sectors leave room for;
  // the byte past it belongs to the next run, read after this one.
  char* const at = image.data() + OffsetOfRow(run.Rows.First);
  int64_t done = 0;
  while (done <= size) {
    const auto wanted = static_cast<size_t>(size + 1 - done);
    const ssize_t got = ::pread(in.Get(), at + done, wanted, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Named(run.Path, Reason());
    done += got;
    // A regular file gives less than asked only at its end.
    if (static_cast<size_t>(got) < wanted) break;
  }
  if (done > size) {
    return Named(run.Path, "the file grew while the image was being made." + kRetry);
  }
  if (done < size) {
    return run.Path + ": only " + std::to_string(done) + " of its " + CountText(size, "byte") +
           " could be read; the file shrank while it was read." + kRetry;
  }
  run.Bytes = {at, static_cast<size_t>(size)};
  return std::nullopt;
}

// Reserves the bytes every run and the full-disk length need, so that a
// full disk is found before any byte of the image changes. Also gives a
// new file its final length. Returns the system's reason when it cannot.
std::optional<std::string> Reserve(int fd, const std::vector<Run>& runs, bool fullDisk) {
  const auto reserve = [fd](off_t offset, off_t length) -> std::optional<std::string> {
    const int error = ::posix_fallocate(fd, offset, length);
    // A file system that cannot reserve is written as before.
    if (error == 0 || error == EOPNOTSUPP) return std::nullopt;
    return Reason(error);
  };
  if (fullDisk) return reserve(0, static_cast<off_t>(kDiskBytes));
  if (runs.empty()) return std::nullopt;
  // One range from the first run to the end of the last: the gaps between
  // runs lie inside what the image holds anyway, and one call costs less
  // than one per run.
  const off_t first = runs.front().Offset();
  const off_t end = runs.back().Offset() + static_cast<off_t>(runs.back().Bytes.size());
  return reserve(first, end - first);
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
                     CountText(static_cast<int64_t>(runsTotal), "file");
  if (partial > 0) {
    text += ", and " + std::to_string(partial) + " of the " + CountText(ofSize, "byte") +
            " of this one";
  }
  return text + ". The image is incomplete.";
}

// The scan over the rows: each run written where it starts, `progress`
// told every row reached. Empty on success, else what failed and what was
// written before.
std::string WriteRuns(int fd, const std::string& output, const Layout& layout,
                      const std::vector<Run>& runs, const CreateProgress& progress) {
  int reported = 0;
  const auto report = [&](int row) {
    reported = row;
    if (progress) progress(row);
  };
  size_t next = 0;  // runs are in row order
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    report(row);
    if (next == runs.size() || runs[next].Rows.First != row) continue;
    const Run& run = runs[next];
    int64_t written = 0;
    if (std::optional<std::string> why = WriteAt(fd, run.Bytes, run.Offset(), written)) {
      return Named(output, *why) + ", writing " + layout.InputPath(run.Slot) + " at byte " +
             std::to_string(run.Offset()) + ".\n" +
             WrittenSoFar(next, runs.size(), written, static_cast<int64_t>(run.Bytes.size()));
    }
    ++next;
    row = run.Rows.Last;
  }
  // A run that ends on the last row skips it; the scan is still complete.
  if (reported != kSectorsOnDisk) report(kSectorsOnDisk);
  return {};
}

// One input as the output is told from it.
struct FileId {
  int Slot = 0;
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

// Why the image may not go to `outputPath` as written, before anything is
// looked at.
std::optional<std::string> PathReason(const std::string& outputPath) {
  // The system would take the path only up to the zero byte: another file.
  if (outputPath.find('\0') != std::string::npos) {
    return "its path holds a zero byte, which no path can. Choose a file name for the image.";
  }
  // A layout keeps the path trimmed, so after a Save and a Load it would
  // name another file.
  if (outputPath.front() == ' ' || outputPath.back() == ' ') {
    return "its path begins or ends with a space, which a layout cannot keep. Choose another "
           "name for the image.";
  }
  return std::nullopt;
}

// Why the file at `output` (resolved) may not take the image made from
// `inputs`: a folder, or one of them, which it would destroy. Compared by
// device and inode, so another spelling of the path or a link is caught.
std::optional<std::string> FileReason(const Layout& layout, const std::string& output,
                                      const std::vector<FileId>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return std::nullopt;
  if (S_ISDIR(out.st_mode)) return "it is a folder. Choose a file name for the image.";
  for (const FileId& input : inputs) {
    if (input.Device != out.st_dev || input.Inode != out.st_ino) continue;
    return "it is the input " + Quoted(layout.InputPath(input.Slot)) + " placed at " +
           AddressText(layout.Entry(input.Slot).Start()) +
           ", which the image would overwrite. Choose another file for the image.";
  }
  return std::nullopt;
}

// The in-use inputs that `runs` does not hold, measured now.
void AddOthers(const Layout& layout, const std::vector<Run>* runs, std::vector<FileId>& ids) {
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (!layout.Entry(slot).InUse || (runs && !layout.RunOf(slot).Empty())) continue;
    const FileProbe probe = ProbeFile(layout.InputPath(slot));
    if (probe.Ok()) ids.push_back({slot, probe.Device, probe.Inode});
  }
}

// Puts the existing image's parameter block into the run at row 1, as
// CreateOptions::KeepParameterBlock says: the run then writes the whole
// sector, the image's own bytes past a short file's end included. Returns
// why it cannot look.
std::optional<std::string> KeepImageParameterBlock(const std::string& output,
                                                   std::vector<Run>& runs,
                                                   std::vector<char>& image) {
  if (runs.empty() || runs.front().Rows.First != 1) return std::nullopt;
  const ImageRead existing = ReadImageFileSystem(output);
  if (existing.Outcome == ImageReadOutcome::Unreadable) {
    return existing.Problem + ", reading the parameter block to keep.";
  }
  if (!existing.FileSystem) return std::nullopt;
  Run& first = runs.front();
  const std::array<uint8_t, kBytesPerSector> kept = KeepParameterBlock(
      std::span(reinterpret_cast<const uint8_t*>(first.Bytes.data()), first.Bytes.size()),
      existing.FileSystem->BootSector);
  // The run at row 1 was read to the start of the image buffer, and its
  // one or more sectors are its own there: the kept sector goes straight
  // in, and the run grows to all of it.
  std::copy(kept.begin(), kept.end(), image.begin());
  first.Bytes = {image.data(), std::max(first.Bytes.size(), kept.size())};
  return std::nullopt;
}

CreateResult Success() {
  return {CreateOutcome::Created,
          Message{std::string(kImageCreatedText), MessageIcon::Information, "Success"}};
}

CreateResult CreateFresh(const std::string& output, const Layout& layout,
                         const std::vector<Run>& runs, const CreateProgress& progress,
                         const CreateOptions& options) {
  const WriteResult written = ReplaceFile(output, [&](int fd, const std::string& temporary) {
    if (std::optional<std::string> why = Reserve(fd, runs, options.FullDisk)) {
      return Named(temporary, *why);
    }
    return WriteRuns(fd, temporary, layout, runs, progress);
  });
  switch (written.Outcome) {
    case WriteOutcome::Written:
      return Success();
    case WriteOutcome::Failed:
      return Failed(written.Problem + (written.TargetExisted
                                           ? ".\nThe previous image " + output + " is unchanged."
                                           : ".\nNo image was made at " + output + "."));
    case WriteOutcome::WrittenNotFlushed:
      break;
  }
  return Failed("The image was written to " + output + ", but " + written.Problem +
                ", so it may not survive a power cut.");
}

CreateResult Patch(const std::string& output, const Layout& layout, const std::vector<Run>& runs,
                   const CreateProgress& progress, const CreateOptions& options) {
  // No O_TRUNC: an existing image is patched in place, and the output may
  // be a device, which has no length to set. O_EXCL tells a file made here,
  // which a failure must not leave behind, from one that was there.
  bool created = true;
  int fd = ::open(output.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(output.c_str(), O_RDWR | O_CLOEXEC);
  }
  FileHandle out(fd);
  if (!out.Ok()) {
    if (errno == EISDIR)
      return Refused(Named(output, "it is a folder. Choose a file name for the image."));
    return Refused(Named(output, Reason()));
  }
  const auto removeMade = [&] {
    if (created && ::unlink(output.c_str()) == 0)
      return std::string("\nThe unfinished image was removed.");
    return std::string();
  };

  struct stat info {};
  if (::fstat(out.Get(), &info) != 0) return Refused(Named(output, Reason()) + removeMade());
  if (S_ISREG(info.st_mode)) {
    if (std::optional<std::string> why = Reserve(out.Get(), runs, options.FullDisk)) {
      // posix_fallocate may have grown the file before it gave up.
      if (!created && ::ftruncate(out.Get(), info.st_size) != 0) {
        return Failed(Named(output, *why) +
                      ", reserving room for the image. Its length could not "
                      "be set back to " +
                      CountText(info.st_size, "byte") + ": " + Reason() + ".");
      }
      return Refused(Named(output, *why) + ", reserving room for the image. " +
                     (created ? "No image was made." + removeMade()
                              : std::string("Nothing was written to the image.")));
    }
  }

  if (std::string why = WriteRuns(out.Get(), output, layout, runs, progress); !why.empty()) {
    return Failed(why + removeMade());
  }
  const std::string allWritten = "Every file was written, but the image may be incomplete.";
  // Special files that cannot be synced (EINVAL, EROFS) have nothing to flush.
  if (::fsync(out.Get()) != 0) {
    if (const int error = errno; error != EINVAL && error != EROFS) {
      return Failed(Named(output, Reason(error)) + ", flushing the image.\n" + allWritten +
                    removeMade());
    }
  }
  if (!out.Close()) {
    // The flush has already succeeded, so an interrupted close loses nothing.
    if (const int error = errno; error != EINTR) {
      return Failed(Named(output, Reason(error)) + ", closing the image.\n" + allWritten +
                    removeMade());
    }
  }
  return Success();
}

}  // namespace

std::optional<std::string> OutputRefusal(const Layout& layout, const std::string& outputPath) {
  if (outputPath.empty()) return std::nullopt;
  if (std::optional<std::string> why = PathReason(outputPath)) return why;
  std::vector<FileId> inputs;
  AddOthers(layout, nullptr, inputs);
  return FileReason(layout, layout.Resolve(outputPath), inputs);
}

CreateResult CreateImage(const Layout& layout, const std::string& outputPath,
                         const CreateProgress& progress, const CreateOptions& options) {
  if (outputPath.empty()) return {};
  if (const std::optional<std::string> why = PathReason(outputPath)) {
    return Refused(Quoted(Printable(outputPath)) + ": " + *why);
  }
  const std::string output = layout.Resolve(outputPath);

  // Every input is looked at and read before the output is opened, so a
  // bad one leaves the output exactly as it was.
  // All of them together fill one disk at the most, so each is read to its
  // own place in a buffer of the disk's size (and a byte, for the last one's
  // check that nothing follows).
  std::vector<char> image;
  std::vector<Run> runs;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    if (image.empty()) image.resize(static_cast<size_t>(kDiskBytes) + 1);
    Run run{slot, layout.InputPath(slot), layout.RunOf(slot), {}, 0, 0};
    if (std::optional<std::string> why = ReadInput(layout, run, image)) return Refused(*why);
    row = run.Rows.Last;
    runs.push_back(std::move(run));
  }
  // A file placed while empty has no rows, but bytes it has now would have
  // nowhere to go.
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (!layout.Entry(slot).InUse || !layout.RunOf(slot).Empty()) continue;
    if (const InputCheck check = CheckInput(layout, slot); check.Stale()) {
      return Refused(Changed(layout, slot, check));
    }
  }

  std::vector<FileId> inputs;
  for (const Run& run : runs) inputs.push_back({run.Slot, run.Device, run.Inode});
  AddOthers(layout, &runs, inputs);
  if (const std::optional<std::string> why = FileReason(layout, output, inputs)) {
    return Refused(Named(output, *why));
  }
  if (options.KeepParameterBlock) {
    if (std::optional<std::string> why = KeepImageParameterBlock(output, runs, image)) {
      return Refused(*why);
    }
  }
  return options.Fresh ? CreateFresh(output, layout, runs, progress, options)
                       : Patch(output, layout, runs, progress, options);
}

}  // namespace sectorsmith
