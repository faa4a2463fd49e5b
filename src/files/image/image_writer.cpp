#include "files/image/image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "files/device/block_device.h"
#include "files/disk/disk_checks.h"
#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "files/image/file_system_plan.h"
#include "files/io/file_io.h"
#include "files/io/file_lock.h"
#include "files/io/inputs.h"
#include "files/io/new_file.h"
#include "layout/base/text.h"
#include "layout/disk_format.h"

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
  int64_t Start = 0;  // the byte offset of its first row, on the layout's disk

  int64_t Offset() const { return Start; }
};

// One file that the image must never overwrite: an input, or the layout
// file itself.
struct FileId {
  int Slot = 0;  // 0 for the layout file and a put file
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int Put = -1;  // which of the file system's put files, from 0
};

mode_t CurrentUmask() {
  // umask(2) can only be read by setting it; set it straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

CreateResult Ended(CreateOutcome outcome, Message report) {
  CreateResult result;
  result.Outcome = outcome;
  result.Report = std::move(report);
  return result;
}

CreateResult Refused(const std::string& detail) {
  return Ended(CreateOutcome::Refused, ErrorMessage(std::string(kImageFailedText) + "\n" + detail));
}

CreateResult Failed(const std::string& detail) {
  return Ended(CreateOutcome::Failed, ErrorMessage(std::string(kImageFailedText) + "\n" + detail));
}

CreateResult Succeeded() {
  return Ended(CreateOutcome::Created,
               Message{std::string(kImageCreatedText), MessageIcon::Information, "Success"});
}

// How messages set off the image's path: it may come from a layout, and
// hold anything.
std::string Shown(const std::string& path) { return Quoted(OneLine(path)); }

std::string Named(const std::string& path, const std::string& reason) {
  return Shown(path) + ": " + reason;
}

const std::string kAgain = " Remove it and add it again.";
const std::string kRetry = " Try again.";

// Why the input of `slot` cannot go into the image as placed, in the
// map's own words, naming the file.
std::string Changed(const Layout& layout, int slot, const InputCheck& check) {
  const FileEntry& entry = layout.Entry(slot);
  return Shown(layout.InputPath(slot)) + " (placed at " + AddressText(entry.Start()) +
         "): " + ChangeReason(entry, check, "") + "." + kAgain;
}

// Reads the input of `run` whole, once the map's rule has passed the file
// as it is open now. Returns why it cannot be used, naming the file.
std::optional<ImageRefusal> ReadInput(const Layout& layout, Run& run, std::vector<char>& image) {
  // Non-blocking, so a FIFO put where the file was cannot hang us.
  const Opened in = OpenPath(run.Path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  const FileProbe probe = in.Fd.Ok() ? ProbeOpened(in.Fd.Get()) : ProbeFailure(in.Error);
  // Measured before reading, so a file that grew to any size is never read.
  if (const InputCheck check = JudgeInput(layout.Entry(run.Slot), probe); check.Stale()) {
    return ImageRefusal{Changed(layout, run.Slot, check)};
  }
  run.Device = probe.Device;
  run.Inode = probe.Inode;
  // One byte more than it holds is asked for: getting it means the file
  // grew since it was measured, and what was read is not all of it. The
  // run's sectors leave room for it in the image; the byte past belongs to
  // the next run, read after this one.
  const auto size = static_cast<size_t>(probe.Size);
  const std::span<char> at(image.data() + run.Offset(), size + 1);
  size_t got = 0;
  if (const int error = ReadAt(in.Fd.Get(), 0, at, got); error != 0) {
    return ImageRefusal{Named(run.Path, ErrorText(error))};
  }
  if (got > size) {
    return ImageRefusal{Named(run.Path, "the file grew while the image was being made." + kRetry)};
  }
  if (got < size) {
    return ImageRefusal{Shown(run.Path) + ": only " + std::to_string(got) + " of its " +
                        CountText(static_cast<int64_t>(size), "byte") +
                        " could be read; the file shrank while it was read." + kRetry};
  }
  run.Bytes = at.first(size);
  return std::nullopt;
}

// Why the image may not go to `outputPath` as written, before anything is
// looked at.
std::optional<ImageRefusal> PathReason(const std::string& outputPath) {
  // The system would take the path only up to the zero byte: another file.
  if (outputPath.find('\0') != std::string::npos) {
    return ImageRefusal{
        "its path holds a zero byte, which no path can. Choose a file name for the image."};
  }
  // A layout keeps the path trimmed, so after a Save and a Load it would
  // name another file.
  if (outputPath.front() == ' ' || outputPath.back() == ' ') {
    return ImageRefusal{
        "its path begins or ends with a space, which a layout cannot keep. Choose another "
        "name for the image."};
  }
  if (outputPath.back() == '/') {
    return ImageRefusal{
        "its path ends with \"/\", so it names a folder. Choose a file name for the image."};
  }
  return std::nullopt;
}

// What the output path names, looked at once, and the descriptor that
// every later decision is made on.
struct Target {
  enum class Kind { Missing, Regular, Device };
  Kind What = Kind::Missing;
  std::string Path;    // links followed: the file that is replaced or written
  std::string Folder;  // where a new image is made
  Descriptor Fd;       // Regular: open to read; Device: open to write
  struct stat Info {};
};

struct Looked {
  std::optional<Target> Found;
  std::string Problem;  // why not, when Found is unset: what follows the path
};

// Where the link at `path` leads, against the link's own folder when
// relative; nullopt when it cannot be read.
std::optional<std::string> LinkTarget(const std::string& path) {
  std::string to(4096, '\0');
  const ssize_t length = ::readlink(path.c_str(), to.data(), to.size());
  if (length <= 0 || static_cast<size_t>(length) == to.size()) return std::nullopt;
  to.resize(static_cast<size_t>(length));
  if (to.front() != '/') to = FolderOf(path) + "/" + to;
  return to;
}

// Opens what `output` names, without creating anything: a regular file to
// read (its copy is written), a disk to write (exclusively, so that no
// mount or other writer shares it, unless `forWriting` is false). A link
// is followed to its file, which is replaced, while the link stays.
Looked LookAtOutput(const std::string& output, bool forWriting) {
  Target target;
  target.Path = output;
  struct stat link {};
  if (::lstat(output.c_str(), &link) != 0) {
    const int error = errno;
    if (error != ENOENT) return {std::nullopt, ErrorText(error)};
    target.Folder = FolderOf(output);
    struct stat folder {};
    if (::stat(target.Folder.c_str(), &folder) != 0) {
      return {std::nullopt,
              "its folder " + Shown(target.Folder) + " cannot be used: " + ErrorText(errno)};
    }
    if (!S_ISDIR(folder.st_mode)) {
      return {std::nullopt, Shown(target.Folder) + " is not a folder"};
    }
    return {std::move(target), {}};
  }
  if (S_ISLNK(link.st_mode)) {
    struct stat led {};
    if (::stat(output.c_str(), &led) != 0) {
      const int error = errno;
      // A link made before its image, as a build names what it will make:
      // the image is made where it leads, and the link stays.
      if (const std::optional<std::string> to = LinkTarget(output); to && error == ENOENT) {
        struct stat there {
        }, folder{};
        if (::lstat(to->c_str(), &there) != 0 && errno == ENOENT &&
            ::stat(FolderOf(*to).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
          target.Path = *to;
          target.Folder = FolderOf(*to);
          return {std::move(target), {}};
        }
      }
      return {std::nullopt, "it is a link that leads nowhere (" + ErrorText(error) +
                                "). Choose the file it should name, or another file."};
    }
    // A pipe behind /dev/stdout has no path; the open below tells what it is.
    if (char* resolved = ::realpath(output.c_str(), nullptr)) {
      target.Path = resolved;
      std::free(resolved);
    }
  }
  target.Folder = FolderOf(target.Path);
  // Non-blocking, so that a FIFO cannot hang the open.
  Opened opened = OpenPath(target.Path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.Fd.Ok()) {
    if (opened.Error == EISDIR) {
      return {std::nullopt, "it is a folder. Choose a file name for the image."};
    }
    return {std::nullopt, ErrorText(opened.Error)};
  }
  if (::fstat(opened.Fd.Get(), &target.Info) != 0) {
    return {std::nullopt, ErrorText(errno)};
  }
  if (S_ISDIR(target.Info.st_mode)) {
    return {std::nullopt, "it is a folder. Choose a file name for the image."};
  }
  if (S_ISREG(target.Info.st_mode)) {
    // A network or FUSE file system may answer other names from its cache,
    // for a while after one went (as the lock's clearing may have just
    // removed a second name a killed run left): the count that refuses the
    // image is asked of the file system itself.
    struct statx fresh {};
    if (target.Info.st_nlink > 1 &&
        ::statx(opened.Fd.Get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &fresh) ==
            0 &&
        (fresh.stx_mask & STATX_NLINK) != 0) {
      target.Info.st_nlink = fresh.stx_nlink;
    }
    target.What = Target::Kind::Regular;
    target.Fd = std::move(opened.Fd);
    return {std::move(target), {}};
  }
  if (!S_ISBLK(target.Info.st_mode)) {
    return {std::nullopt,
            "it is not a regular file or a disk, so the image could not be "
            "written whole. Choose a file name for the image."};
  }
  target.What = Target::Kind::Device;
  if (!forWriting) {
    target.Fd = std::move(opened.Fd);
    return {std::move(target), {}};
  }
  opened.Fd.Close();
  // O_EXCL on a disk fails while it is mounted or another program holds it
  // so, and keeps both away while we write.
  Opened writing = OpenPath(target.Path, kOpenDeviceForWriting);
  if (!writing.Fd.Ok()) return {std::nullopt, DeviceOpenProblem(writing.Error)};
  struct stat again {};
  if (::fstat(writing.Fd.Get(), &again) != 0 || again.st_rdev != target.Info.st_rdev) {
    return {std::nullopt, "it changed while it was being opened." + kRetry};
  }
  target.Fd = std::move(writing.Fd);
  return {std::move(target), {}};
}

// The end of the last run: the bytes a new image holds.
int64_t RunsEnd(const std::vector<Run>& runs) {
  if (runs.empty()) return 0;
  return runs.back().Offset() + static_cast<int64_t>(runs.back().Bytes.size());
}

// Why a layout of another format than the disk there may not be written
// over it, the disk being `size` bytes: its sectors would land at other
// addresses than the layout gives them, among a file system of another
// shape. Only a size one of the named formats has tells a disk's format;
// a fresh image file replaces the old one whole and has none of it.
std::optional<ImageRefusal> FormatReason(const Layout& layout, int64_t size, bool fresh,
                                         bool device) {
  const DiskFormat& format = layout.Format();
  if ((fresh && !device) || size == format.Bytes()) return std::nullopt;
  const std::vector<DiskFormat> formats = FormatsOfSize(size);
  if (formats.empty()) return std::nullopt;
  const std::string there = FormatText(formats.front());
  return ImageRefusal{
      "it is " + ByteCountText(size, ",") + ", a " + there + " disk, and the layout lays out a " +
      FormatText(format) + " disk (" + ByteCountText(format.Bytes(), ",") +
      "): its files would land at other sectors. " +
      (device ? "Put in a " + FormatText(format) + " disk, or lay the layout out as " + there + "."
              : "Lay the layout out as " + there + ", or make the image fresh.")};
}

// Why the image may not be written over `target`, judged on its open
// descriptor: one of `keep`, which it would destroy; a file with other
// names; a disk of another format than the layout's (FormatReason), or too
// small. A refusal that Force would lift sets `forceFacts`, when given, to
// what the question about it tells.
std::optional<ImageRefusal> TargetReason(const Layout& layout, const Target& target,
                                         const std::vector<FileId>& keep, int64_t needed,
                                         bool force, bool fresh,
                                         std::optional<std::string>* forceFacts) {
  if (target.What == Target::Kind::Missing) return std::nullopt;
  for (const FileId& file : keep) {
    if (file.Device != target.Info.st_dev || file.Inode != target.Info.st_ino) continue;
    if (file.Put >= 0) {
      const PutFile& put = layout.FileSystem().Files[static_cast<size_t>(file.Put)];
      return ImageRefusal{"it is the input " + Shown(layout.Resolve(put.Source)) + " put at " +
                          DiskPathOf(put) +
                          ", which the image would overwrite. Choose another file for the "
                          "image."};
    }
    if (file.Slot == 0) {
      return ImageRefusal{
          "it is the layout file itself, which the image would overwrite. Choose "
          "another file for the image."};
    }
    return ImageRefusal{"it is the input " + Shown(layout.InputPath(file.Slot)) + " placed at " +
                        AddressText(layout.Entry(file.Slot).Start()) +
                        ", which the image would overwrite. Choose another file for the "
                        "image."};
  }
  // A second name that a killed run of ours left goes before Create writes
  // (the write lock removes it), so it keeps nothing.
  const int64_t others =
      target.What != Target::Kind::Regular || target.Info.st_nlink <= 1
          ? 0
          : static_cast<int64_t>(target.Info.st_nlink) - 1 -
                LeftoverNamesOf(target.Folder, target.Info.st_dev, target.Info.st_ino);
  if (others > 0) {
    // The image is replaced whole, so that a crash leaves it as it was: the
    // other names would keep the old image without a word.
    return ImageRefusal{"it has " + std::to_string(others) + " other name" +
                        (others == 1 ? "" : "s") +
                        " (hard links), which would keep the old image. Make it a file of "
                        "its own (copy it) or choose another file for the image."};
  }
  if (target.What == Target::Kind::Regular) {
    if (std::optional<ImageRefusal> why = FormatReason(layout, target.Info.st_size, fresh, false)) {
      return why;
    }
  }
  if (target.What == Target::Kind::Device) {
    // A floppy drive sits beside the user's other disks: the one that is
    // no floppy is written only when asked to.
    const DeviceDescription disk = DescribeDevice(target.Fd.Get());
    if (!disk.Ok()) return ImageRefusal{disk.Problem};
    if (std::optional<ImageRefusal> why = FormatReason(layout, disk.Device.Size, fresh, true)) {
      return why;
    }
    if (const std::optional<DeviceRefusal> refusal = JudgeDevice(disk.Device, needed, force, ",")) {
      if (refusal->ForceWrites && forceFacts) *forceFacts = refusal->Facts;
      return ImageRefusal{refusal->Text};
    }
  }
  return std::nullopt;
}

// The in-use inputs and the layout file: those of `runs` as they were
// read, the others measured now.
std::vector<FileId> FilesToKeep(const Layout& layout, const std::vector<Run>& runs,
                                const std::string& layoutFile) {
  std::vector<FileId> ids;
  std::vector<bool> read(static_cast<size_t>(layout.FileCount()) + 1, false);
  for (const Run& run : runs) {
    ids.push_back({run.Slot, run.Device, run.Inode});
    read[static_cast<size_t>(run.Slot)] = true;
  }
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (!layout.Entry(slot).InUse || read[static_cast<size_t>(slot)]) continue;
    const FileProbe probe = ProbeFile(layout.InputPath(slot));
    if (probe.Ok()) ids.push_back({slot, probe.Device, probe.Inode});
  }
  const std::vector<PutFile>& puts = layout.FileSystem().Files;
  for (size_t i = 0; i < puts.size(); ++i) {
    if (puts[i].What != PutFile::Kind::File) continue;
    const FileProbe probe = ProbeFile(layout.Resolve(puts[i].Source));
    if (probe.Ok()) ids.push_back({0, probe.Device, probe.Inode, static_cast<int>(i)});
  }
  if (!layoutFile.empty()) {
    struct stat info {};
    if (::stat(layoutFile.c_str(), &info) == 0) ids.push_back({0, info.st_dev, info.st_ino});
  }
  return ids;
}

// How far WriteRuns got.
struct RunsWritten {
  size_t Runs = 0;       // the runs written whole, from the first
  int Error = 0;         // the write's error, when one failed
  std::string Problem;   // what failed, in Create's words; empty when none did
};

// Writes each run at its offset, `progress` told every row reached.
RunsWritten WriteRuns(int fd, const std::string& output, const Layout& layout,
                      const std::vector<Run>& runs, const CreateProgress& progress) {
  RunsWritten written;
  int reported = 0;
  const auto report = [&](int row) {
    reported = row;
    if (progress) progress(row);
  };
  const int rowCount = layout.RowCount();
  for (int row = 1; row <= rowCount; ++row) {
    report(row);
    if (written.Runs == runs.size() || runs[written.Runs].Rows.First != row) continue;
    const Run& run = runs[written.Runs];
    size_t put = 0;
    if (const int error = WriteAt(fd, run.Offset(), run.Bytes, put); error != 0) {
      written.Error = error;
      const std::string what = run.Slot == 0 ? "the image" : Shown(layout.InputPath(run.Slot));
      written.Problem = Named(output, ErrorText(error)) + ", writing " + what + " at byte " +
                        std::to_string(run.Offset() + static_cast<int64_t>(put)) + ".";
      return written;
    }
    ++written.Runs;
    row = run.Rows.Last;
  }
  // A run that ends on the last row skips it; the scan is still complete.
  if (reported != rowCount) report(rowCount);
  return written;
}

// Copies the `length` bytes of the old image that the runs leave as they
// are: a file system that shares blocks between files clones it whole,
// any other is copied around the runs, which are written next anyway.
int CopyImage(int from, int to, int64_t length, const std::vector<Run>& runs) {
  if (CloneFile(from, to) == 0) return 0;
  int64_t at = 0;
  for (const Run& run : runs) {
    const int64_t start = std::min(run.Offset(), length);
    if (const int error = CopyBytes(from, to, at, start); error != 0) return error;
    at = std::max(at, run.Offset() + static_cast<int64_t>(run.Bytes.size()));
  }
  return at < length ? CopyBytes(from, to, at, length) : 0;
}

// A step of a new image (NewFile) that failed, in the words of Create.
std::string StepText(const IoError& failed) {
  const std::string why = ErrorText(failed.Errno);
  switch (failed.Step) {
    case IoError::Operation::None:
      return {};
    case IoError::Operation::Make:
      return "cannot make a new file in " + Shown(failed.File) + ": " + why;
    case IoError::Operation::Flush:
      return "cannot flush the new image to the disk: " + why;
    case IoError::Operation::Name:
      return "cannot name the new image in " + Shown(failed.File) + ": " + why;
    case IoError::Operation::Close:
      return "cannot close the new image: " + why;
    case IoError::Operation::Replace:
      return "cannot put the new image in the place of " + Shown(failed.File) + ": " + why;
    case IoError::Operation::Add:
      break;
  }
  if (failed.TargetTaken()) {
    return Named(failed.File, "a file appeared there while the image was made");
  }
  return "cannot name the new image " + Shown(failed.File) + ": " + why;
}

// A new image being made beside the one it becomes (NewFile).
class NewImage {
 public:
  // Makes the file in `folder`, private (0600) until TakeAccess.
  IoError Make(const std::string& folder) { return file_.Make(folder, O_RDWR, 0600); }

  int Get() const { return file_.Get(); }

  // Once every byte is in, gives the new file what guards the old image
  // `old` (open as `oldFd`), or `mode` alone for a new image. First the
  // owner, where we may (a user who cannot give a file away keeps it, as
  // any editor's save does); then the old image's extended attributes,
  // its access list among them, so that nobody gains or loses access; and
  // the mode last, since a change of owner, and a write, clear the
  // set-user- and set-group-ID bits. Empty on success, else what could not
  // be kept.
  std::string TakeAccess(mode_t mode, const struct stat* old, int oldFd) {
    if (old != nullptr) {
      if (::fchown(Get(), old->st_uid, old->st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(Get(), static_cast<uid_t>(-1), old->st_gid);
      }
      std::string name;
      if (const int error = CopyAttributes(oldFd, Get(), name); error != 0) {
        return "cannot give the new image the attribute " + Quoted(name) +
               " of the old one: " + ErrorText(error);
      }
    }
    // Made private, it stays so where the file system keeps no permissions
    // of its own to give it (a FAT-formatted stick refuses).
    [[maybe_unused]] const int kept = ::fchmod(Get(), mode);
    return {};
  }

  // Flushes and closes the file and gives it the name `path`: replacing
  // what is there when `replace`, else only while the name is free. On a
  // failure the target is as it was.
  IoError Finish(const std::string& path, bool replace) {
    return replace ? file_.Replace(path) : file_.Add(path);
  }

 private:
  NewFile file_;
};

// Why the disk of `target`'s folder has no room for the new image that
// Create makes there for `layout`, as it is now: each placed file's bytes
// and, when patching, a copy of the old image as it is stored, each
// rounded up to the file system's blocks, but never more than the blocks
// of the whole new image (all its files share one file: a disk of small
// files needs no block for each), against the room it gives us. Nullopt
// when there is room, for a disk (written in place), and when the room
// cannot be told (the write then says what it meets).
std::optional<ImageRefusal> RoomReason(const Layout& layout, const Target& target,
                                       const CreateOptions& options) {
  if (target.What == Target::Kind::Device) return std::nullopt;
  struct statvfs disk {};
  if (::statvfs(target.Folder.c_str(), &disk) != 0 || disk.f_frsize == 0) return std::nullopt;
  const auto block = static_cast<int64_t>(disk.f_frsize);
  const auto blocks = [&](int64_t bytes) { return (bytes + block - 1) / block * block; };
  int64_t needed = 0;
  int64_t end = 0;  // where the new image's last written byte ends
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const RowRange run = layout.RunOf(slot);
    if (run.Empty()) continue;
    needed += blocks(layout.Entry(slot).Size);
    end = std::max(end, OffsetOfRow(layout.Format(), run.First) + layout.Entry(slot).Size);
  }
  // A file system is written whole: every byte of the disk is the image's.
  if (!layout.FileSystem().Empty()) {
    needed += blocks(layout.Format().Bytes());
    end = std::max(end, layout.Format().Bytes());
  }
  const bool patching = target.What == Target::Kind::Regular && !options.Fresh;
  // As stored: a sparse image's holes take nothing in the copy either.
  if (patching) {
    needed += blocks(static_cast<int64_t>(target.Info.st_blocks) * 512);
    end = std::max(end, static_cast<int64_t>(target.Info.st_size));
  }
  needed = std::min(needed, blocks(end));
  const auto room = static_cast<int64_t>(disk.f_bavail) * block;
  if (needed <= room) return std::nullopt;
  const std::string figures = "its disk has room for " + ByteCountText(room, ",") + ", and the " +
                              (patching ? "patched" : "new") + " image needs " +
                              ByteCountText(needed, ",");
  if (!patching) {
    return ImageRefusal{figures + ". Free some room on it, or choose another disk for the image."};
  }
  return ImageRefusal{
      figures +
      " beside the old one until it replaces it, so that a failure leaves the old one whole. "
      "Free some room on it, or patch a copy of the image on another disk."};
}

// The last step of a new or replaced image: the new name must last too.
CreateResult Flushed(const std::string& folder, const std::string& output, int64_t length) {
  if (const int error = SyncFolder(folder); error != 0) {
    return Failed("The image was written to " + Shown(output) + ", but its folder " +
                  Shown(folder) + " could not be flushed (" + ErrorText(error) +
                  "), so it may not survive a power cut.");
  }
  CreateResult made = Succeeded();
  made.Length = length;
  return made;
}

// A regular file: a new image is built beside it, from a copy of the old
// one unless `fresh`, and renamed over it once complete and flushed, so
// that whatever happens the image is either exactly as it was or exactly
// as it is now meant to be. A missing one is made the same way and named
// only when complete.
CreateResult WriteFile(const std::string& output, const Target& target, const Layout& layout,
                       const std::vector<Run>& runs, const CreateProgress& progress,
                       const CreateOptions& options) {
  const bool existed = target.What == Target::Kind::Regular;
  const std::string unchanged = existed ? "\nThe image " + Shown(output) + " is unchanged."
                                        : "\nNo image was made at " + Shown(output) + ".";
  // Patching in place would have fitted where this does not: say why not.
  const auto left = [&](int error) {
    if (!existed || (error != ENOSPC && error != EDQUOT)) return unchanged;
    return unchanged +
           " The new image is made beside it, so that a failure leaves the old one whole: its "
           "disk needs room for both.";
  };
  if (std::optional<ImageRefusal> why = RoomReason(layout, target, options)) {
    return Refused(Named(output, why->Why) + unchanged);
  }
  NewImage image;
  if (const IoError failed = image.Make(target.Folder)) {
    return Refused(StepText(failed) + unchanged);
  }
  int64_t length = RunsEnd(runs);
  if (existed) {
    if (!options.Fresh) {
      const int64_t old = target.Info.st_size;
      if (const int error = CopyImage(target.Fd.Get(), image.Get(), old, runs); error != 0) {
        return Refused(Named(output, ErrorText(error)) + ", copying the image to patch it." +
                       left(error));
      }
      length = std::max(length, old);
    }
  }
  if (options.FullDisk) length = std::max(length, layout.Format().Bytes());
  // The whole length at once: what no run or copy covers reads as zeros.
  if (const int error = SetLength(image.Get(), length); error != 0) {
    return Refused(Named(output, ErrorText(error)) + ", setting the image's length." + left(error));
  }
  if (const RunsWritten written = WriteRuns(image.Get(), output, layout, runs, progress);
      !written.Problem.empty()) {
    return Failed(written.Problem + left(written.Error));
  }
  const mode_t mode = existed ? (target.Info.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (std::string why = image.TakeAccess(mode, existed ? &target.Info : nullptr, target.Fd.Get());
      !why.empty()) {
    return Failed(Named(output, why) + "." + unchanged);
  }
  if (const IoError failed = image.Finish(target.Path, existed)) {
    return Failed(StepText(failed) + "." + unchanged);
  }
  return Flushed(target.Folder, output, length);
}

// A disk: written in place, as nothing can be renamed over it, then flushed
// past the kernel's cache. `FullDisk` writes the zeros between runs too.
CreateResult WriteDevice(const std::string& output, const Target& target, const Layout& layout,
                         std::vector<Run> runs, const std::vector<char>& image,
                         const CreateProgress& progress, const CreateOptions& options) {
  // A file system's one run is the whole disk already.
  if (options.FullDisk && layout.FileSystem().Empty()) {
    // One run over the whole disk: the buffer holds zeros between the files.
    Run whole;
    whole.Rows = {1, layout.RowCount()};
    whole.Bytes = std::span(image).first(static_cast<size_t>(layout.Format().Bytes()));
    runs = {whole};
  }
  const int fd = target.Fd.Get();
  if (const RunsWritten written = WriteRuns(fd, output, layout, runs, progress);
      !written.Problem.empty()) {
    const std::string left = written.Runs == 0 ? "\nNothing was written to the disk."
                                               : "\nThe disk is incomplete: write the image again.";
    return Failed(written.Problem + left);
  }
  // A cache the kernel keeps (dropping it needs privilege) is no failure:
  // the bytes are on the medium, and verify reads past it.
  if (const FlushResult flushed = FlushDevice(fd); flushed.Outcome == FlushOutcome::NotFlushed) {
    return Failed(Named(output, flushed.Problem) +
                  ".\nEvery file was written, but the disk may be incomplete.");
  }
  return Succeeded();
}

// Puts the existing image's parameter block into the run at row 1, as
// CreateOptions::KeepParameterBlock says, reading the disk through the
// descriptor it is then judged and written by: the run then writes the
// whole sector, the image's own bytes past a short file's end included.
// Returns why it cannot look.
std::optional<ImageRefusal> KeepImageParameterBlock(const std::string& output, const Target& target,
                                                    std::vector<Run>& runs,
                                                    std::vector<char>& image) {
  if (runs.empty() || runs.front().Rows.First != 1 || target.What == Target::Kind::Missing) {
    return std::nullopt;
  }
  const ImageRead existing = ReadImageFileSystem(target.Fd.Get(), output);
  if (existing.Outcome == ImageReadOutcome::Unreadable) {
    return ImageRefusal{existing.Problem + ", reading the parameter block to keep."};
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

}  // namespace

std::optional<ImageRefusal> RunOverClaims(const Layout& layout, const PlannedDisk& planned) {
  // Only a placed run is written; a held record is the layout's to refuse.
  for (const ClaimConflict& conflict : layout.ClaimConflicts(planned.Claims)) {
    if (conflict.Record.Slot == 0) continue;
    const int slot = conflict.Record.Slot;
    return ImageRefusal{Shown(layout.InputPath(slot)) + " (placed at " +
                        AddressText(layout.Entry(slot).Start()) + ", " +
                        RowsText(conflict.Rows) + ") lies on " + ClaimText(conflict.Claim) +
                        " (" + RowsText({conflict.Claim.First, conflict.Claim.Last}) +
                        "), which it would overwrite. Move it to sectors the file system "
                        "leaves free."};
  }
  return std::nullopt;
}

namespace {

// Lays the raw runs over the layout's planned disk (`planned`) and makes
// `runs` the one run that writes it whole, from the plan's own bytes, which
// must outlive the write. The run at row 1 keeps the planned parameter
// block, so that the file system stays readable under a boot sector of the
// user's.
void LayOverPlan(const Layout& layout, PlannedDisk& planned, std::vector<Run>& runs) {
  std::vector<uint8_t>& disk = planned.Bytes;
  std::array<uint8_t, kBytesPerSector> own{};
  std::copy_n(disk.begin(), own.size(), own.begin());
  for (const Run& run : runs) {
    const auto from = reinterpret_cast<const uint8_t*>(run.Bytes.data());
    const size_t at = static_cast<size_t>(run.Offset());
    const size_t count = std::min(run.Bytes.size(), disk.size() - std::min(at, disk.size()));
    std::copy_n(from, count, disk.begin() + static_cast<ptrdiff_t>(at));
    if (run.Rows.First == 1) {
      const std::array<uint8_t, kBytesPerSector> kept =
          KeepParameterBlock(std::span(from, run.Bytes.size()), own);
      std::copy(kept.begin(), kept.end(), disk.begin());
    }
  }
  Run whole;
  whole.Rows = {1, layout.RowCount()};
  whole.Bytes = std::span(reinterpret_cast<const char*>(disk.data()), disk.size());
  runs = {whole};
}

// Reads every placed input into `image`, in row order. Returns why one
// cannot be used.
std::optional<ImageRefusal> ReadInputs(const Layout& layout, std::vector<char>& image,
                                       std::vector<Run>& runs) {
  const DiskFormat& format = layout.Format();
  for (int row = 1; row <= layout.RowCount(); ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    // All of them together fill one disk at the most, so each is read to
    // its own place in a buffer of the disk's size (and a byte, for the last
    // one's check that nothing follows).
    if (image.empty()) image.resize(static_cast<size_t>(format.Bytes()) + 1);
    const RowRange rows = layout.RunOf(slot);
    Run run{slot, layout.InputPath(slot), rows, {}, 0, 0, OffsetOfRow(format, rows.First)};
    if (std::optional<ImageRefusal> why = ReadInput(layout, run, image)) return why;
    row = run.Rows.Last;
    runs.push_back(std::move(run));
  }
  return std::nullopt;
}

std::optional<ImageRefusal> OptionsReason(const Layout& layout, const CreateOptions& options) {
  if (options.Fresh && !layout.FileSystem().Empty() && !layout.FileSystem().Format) {
    return ImageRefusal{
        "a fresh image keeps nothing of the disk, so there is no file system to put the "
        "layout's files into. Give the layout a format, or patch the image."};
  }
  if (options.Fresh && options.KeepParameterBlock) {
    return ImageRefusal{
        "a fresh image keeps nothing of the disk, so its parameter block cannot be kept: the "
        "disk's files would be gone. Choose one of the two."};
  }
  return std::nullopt;
}

// A file system in the layout is written over the whole disk.
bool WholeDisk(const Layout& layout) { return !layout.FileSystem().Empty(); }

// Whether the disk there is replaced whole, so that its format does not
// matter: a fresh image, or a file system the layout formats afresh.
bool Replaced(const Layout& layout, const CreateOptions& options) {
  return options.Fresh || layout.FileSystem().Format.has_value();
}

}  // namespace

std::optional<ImageRefusal> OutputRefusal(const Layout& layout, const std::string& outputPath,
                                          const CreateOptions& options) {
  if (outputPath.empty()) return std::nullopt;
  if (std::optional<ImageRefusal> why = PathReason(outputPath)) return why;
  if (std::optional<ImageRefusal> why = OptionsReason(layout, options)) return why;
  const std::string output = layout.Resolve(outputPath);
  Looked looked = LookAtOutput(output, false);
  if (!looked.Found) return ImageRefusal{looked.Problem};
  const Target& target = *looked.Found;
  if (std::optional<ImageRefusal> why =
          TargetReason(layout, target, FilesToKeep(layout, {}, options.LayoutFile),
                       BytesNeeded(layout, options.FullDisk || WholeDisk(layout)), options.Force,
                       Replaced(layout, options), nullptr)) {
    return why;
  }
  if (!layout.FileSystem().Empty()) {
    const PlannedDisk planned =
        PlanFileSystem(layout, target.What == Target::Kind::Missing ? -1 : target.Fd.Get(), output,
                       {.FixedTime = options.FixedTime});
    if (planned.Refusal) return ImageRefusal{planned.Refusal->Text};
    if (std::optional<ImageRefusal> why = RunOverClaims(layout, planned)) return why;
  }
  // What Create needs to replace or make a file, or to write a disk.
  if (target.What == Target::Kind::Device) {
    if (::access(target.Path.c_str(), W_OK) != 0) return ImageRefusal{ErrorText(errno)};
    return std::nullopt;
  }
  if (target.What == Target::Kind::Regular && ::access(target.Path.c_str(), R_OK) != 0) {
    return ImageRefusal{ErrorText(errno)};
  }
  // The new image is made in the folder and renamed there.
  if (::access(target.Folder.c_str(), W_OK | X_OK) != 0) {
    return ImageRefusal{"its folder " + Shown(target.Folder) +
                        " cannot be written: " + ErrorText(errno)};
  }
  return RoomReason(layout, target, options);
}

CreateResult CreateImage(const Layout& layout, const std::string& outputPath,
                         const CreateProgress& progress, const CreateOptions& options) {
  if (outputPath.empty()) return {};
  if (const std::optional<ImageRefusal> why = PathReason(outputPath)) {
    return Refused(Named(outputPath, why->Why));
  }
  if (const std::optional<ImageRefusal> why = OptionsReason(layout, options)) return Refused(why->Why);
  const std::string output = layout.Resolve(outputPath);

  // Every input is looked at and read before the output is opened, so a
  // bad one leaves the output exactly as it was.
  std::vector<char> image;
  std::vector<Run> runs;
  if (std::optional<ImageRefusal> why = ReadInputs(layout, image, runs)) return Refused(why->Why);

  // Another Sectorsmith run writing this image would have copied the same
  // old one: one of the two patches would be lost. The turn is taken before
  // the output is looked at, so that what is copied is what the last run
  // made.
  const LockResult locked = LockForWriting(output, LockWait());
  if (!locked.Lock) return Refused(Named(output, locked.Problem) + ".");
  Looked looked = LookAtOutput(output, true);
  if (!looked.Found) return Refused(Named(output, looked.Problem));
  Target& target = *looked.Found;
  const int64_t needed = BytesNeeded(layout, options.FullDisk || WholeDisk(layout));
  std::optional<std::string> forceFacts;
  if (std::optional<ImageRefusal> why =
          TargetReason(layout, target, FilesToKeep(layout, runs, options.LayoutFile), needed,
                       options.Force, Replaced(layout, options), &forceFacts)) {
    CreateResult refused = Refused(Named(output, why->Why));
    refused.MayForce = forceFacts.has_value();
    refused.ForceQuestion = forceFacts.value_or("");
    return refused;
  }
  // Holds the bytes a file system's one run writes, until it is written.
  PlannedDisk planned;
  if (!layout.FileSystem().Empty()) {
    planned = PlanFileSystem(layout, target.What == Target::Kind::Missing ? -1 : target.Fd.Get(),
                             output, {.FixedTime = options.FixedTime});
    if (planned.Refusal) return Refused(planned.Refusal->Text);
    if (std::optional<ImageRefusal> why = RunOverClaims(layout, planned)) {
      return Refused(why->Why);
    }
    LayOverPlan(layout, planned, runs);
  } else if (options.KeepParameterBlock) {
    if (std::optional<ImageRefusal> why = KeepImageParameterBlock(output, target, runs, image)) {
      return Refused(why->Why);
    }
  }
  if (image.empty() && layout.FileSystem().Empty()) {
    image.resize(static_cast<size_t>(layout.Format().Bytes()) + 1);
  }
  if (target.What == Target::Kind::Device) {
    return WriteDevice(output, target, layout, std::move(runs), image, progress, options);
  }
  return WriteFile(output, target, layout, runs, progress, options);
}

}  // namespace sectorsmith
