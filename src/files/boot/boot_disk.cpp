#include "files/boot/boot_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "files/io/file_io.h"
#include "files/disk/boot_sector.h"
#include "files/image/image_writer.h"
#include "files/store/layout_file.h"
#include "files/boot/qemu.h"
#include "layout/disk_format.h"
#include "layout/geometry.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

std::string Shown(const std::string& path) { return Quoted(OneLine(path)); }

BootCopy Refused(std::string text) { return {{}, ErrorMessage(std::move(text)), {}, {}}; }

// What a file that is neither a regular file, a folder nor a disk is.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  return "not a file of a known kind";
}

constexpr std::string_view kFolderPrefix = "sectorsmith-boot-";
constexpr std::string_view kOwnerName = "owner";

// Removes the private folders in `base` that a run killed outright (kill
// -9, a power cut) left behind: ours, with an owner that is no longer
// running and no process that still names it. A folder without an owner
// file may be one being made now.
void RemoveLeftovers(const std::string& base) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
      continue;
    }
    Opened owner = OpenPath(it->path().string() + "/" + std::string(kOwnerName), O_RDONLY);
    if (!owner.Fd.Ok()) continue;
    char digits[32] = {};
    size_t got = 0;
    if (ReadAt(owner.Fd.Get(), 0, std::span(digits, sizeof digits - 1), got) != 0) continue;
    const long pid = std::strtol(digits, nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Its QEMU may outlive it (started through a script that the kernel's
    // parent-death signal never reached): a folder still in use is kept.
    if (!ProcessesOf(it->path().string()).empty()) continue;
    RemoveTree(it->path().string());
  }
}

}  // namespace

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

std::optional<std::string> PrivateFolder::Make() {
  Remove();
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  RemoveLeftovers(base);
  std::string pattern = base + "/" + std::string(kFolderPrefix) + "XXXXXX";
  // mkdtemp makes it 0700: no other user may look at the copy or reach
  // the monitor's socket.
  if (const int error = MakePrivateFolder(pattern); error != 0) {
    return "cannot make a private folder in " + Shown(base) + ": " + ErrorText(error);
  }
  path_ = pattern;
  const std::string pid = std::to_string(::getpid());
  Opened owner = OpenPath(In(std::string(kOwnerName)), O_WRONLY | O_CREAT | O_EXCL, 0600);
  size_t put = 0;
  if (!owner.Fd.Ok() || WriteAt(owner.Fd.Get(), 0, std::span(pid.data(), pid.size()), put) != 0) {
    const int error = owner.Fd.Ok() ? errno : owner.Error;
    Remove();
    return "cannot write in the private folder in " + Shown(base) + ": " + ErrorText(error);
  }
  return std::nullopt;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  RemoveTree(path_);
  path_.clear();
}

BootShape BootShapeOf(int64_t length, std::span<const uint8_t> first,
                      const std::optional<DiskFormat>& layoutFormat) {
  const auto bytes = [](int64_t count) { return ByteCountText(count, ","); };
  if (layoutFormat) {
    if (length <= layoutFormat->Bytes()) return {layoutFormat, length < layoutFormat->Bytes(), {}};
    return {std::nullopt, false,
            "is " + bytes(length) + ", longer than its layout's " + FormatText(*layoutFormat) +
                " floppy (" + bytes(layoutFormat->Bytes()) + "), so it cannot boot as one"};
  }
  // QEMU lays a floppy out by its size alone: a named format's size boots
  // as that format whatever the block claims. The block tells only a size
  // no named format has, a shape of its own that QEMU may know.
  std::vector<DiskFormat> formats = FormatsOfSize(length);
  if (formats.empty()) formats = FormatsOfSize(length, ReadParameterBlockShape(first));
  if (!formats.empty()) return {formats.front(), false, {}};
  if (length < kFloppy144.Bytes()) return {kFloppy144, true, {}};
  return {std::nullopt, false,
          "is " + bytes(length) + ", longer than a 1.44 MB floppy (" + bytes(kFloppy144.Bytes()) +
              ") and the size of no other floppy format, so no floppy image"};
}

std::string PaddingNote(const BootCopy& copy, std::string_view groupSeparator) {
  if (!copy.PaddedFrom) return {};
  const std::string floppy =
      copy.Format == kFloppy144 ? "a floppy" : "a " + FormatText(copy.Format) + " floppy";
  return ByteCountText(*copy.PaddedFrom, groupSeparator) + ", shorter than " + floppy +
         ": booted with zeros after it, as " + ByteCountText(copy.Format.Bytes(), groupSeparator);
}

BootCopy BuildBootCopy(const Layout& layout, const std::string& layoutFile,
                       const PrivateFolder& folder) {
  const DiskFormat& format = layout.Format();
  const std::string copy = folder.In(std::string(kBootCopyName));
  CreateOptions options;
  options.Fresh = true;
  options.FullDisk = true;
  options.LayoutFile = layoutFile;
  const CreateResult result = CreateImage(layout, copy, [](int) {}, options);
  if (!result.Created()) {
    BootCopy refused;
    refused.Problem = result.Report ? *result.Report : ErrorMessage("the disk could not be built");
    return refused;
  }
  Opened built = OpenPath(copy, O_RDWR);
  struct stat status {};
  std::vector<uint8_t> first(static_cast<size_t>(format.BytesPerSector), 0);
  size_t got = 0;
  int error = built.Fd.Ok() ? 0 : built.Error;
  if (error == 0 && ::fstat(built.Fd.Get(), &status) != 0) error = errno;
  if (error == 0) error = ReadAt(built.Fd.Get(), 0, first, got);
  if (error != 0) {
    return Refused("the disk built in " + Shown(folder.Path()) + " cannot be read: " +
                   ErrorText(error));
  }
  const BootShape shape = BootShapeOf(status.st_size, first, format);
  if (!shape.Format) return Refused("the disk built " + shape.Refusal);
  BootCopy made{copy, std::nullopt, std::nullopt, *shape.Format};
  if (shape.Padded) {
    if (const int failed = SetLength(built.Fd.Get(), shape.Format->Bytes())) {
      return Refused("the disk built in " + Shown(folder.Path()) + " cannot be padded to " +
                     ByteCountText(shape.Format->Bytes(), ",") + ": " + ErrorText(failed));
    }
    made.PaddedFrom = status.st_size;
  }
  return made;
}

BootCopy CopyBootImage(const std::string& image, const PrivateFolder& folder,
                       const std::optional<DiskFormat>& layoutFormat) {
  // Non-blocking, so that a FIFO (or a device waiting for a peer) is
  // refused below instead of hanging the open.
  Opened from = OpenPath(image, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!from.Fd.Ok()) return Refused(Shown(image) + ": cannot read it: " + ErrorText(from.Error));
  struct stat status {};
  if (::fstat(from.Fd.Get(), &status) != 0) {
    return Refused(Shown(image) + ": cannot look at it: " + ErrorText(errno));
  }
  if (S_ISDIR(status.st_mode)) return Refused(Shown(image) + ": is a folder, not a floppy image");
  int64_t length = 0;
  if (S_ISREG(status.st_mode)) {
    length = status.st_size;
  } else if (S_ISBLK(status.st_mode)) {
    const off_t end = ::lseek(from.Fd.Get(), 0, SEEK_END);
    if (end < 0) return Refused(Shown(image) + ": cannot measure the disk: " + ErrorText(errno));
    length = end;
  } else {
    return Refused(Shown(image) + ": is " + KindOf(status.st_mode) +
                   ", not a regular file or a disk, so no floppy image");
  }
  // The most any disk booted here may be: one byte more read tells a
  // file that grew past it.
  int64_t most = 0;
  for (const NamedFormat& named : DiskFormats()) most = std::max(most, named.Format.Bytes());
  if (layoutFormat) most = std::max(most, layoutFormat->Bytes());
  if (length == 0) return Refused(Shown(image) + ": is empty, so no floppy image");
  if (length > most) {
    return Refused(Shown(image) + ": " + BootShapeOf(length, {}, layoutFormat).Refusal);
  }

  // Judged by what is read, not by the look above: a file that grows or
  // shrinks meanwhile boots as the bytes copied are.
  std::vector<uint8_t> bytes(static_cast<size_t>(most) + 1, 0);
  size_t got = 0;
  if (const int error = ReadAt(from.Fd.Get(), 0, bytes, got)) {
    return Refused(Shown(image) + ": cannot read it: " + ErrorText(error));
  }
  if (got == 0) return Refused(Shown(image) + ": is empty, so no floppy image");
  const BootShape shape =
      BootShapeOf(static_cast<int64_t>(got), std::span(bytes).first(got), layoutFormat);
  if (!shape.Format) return Refused(Shown(image) + ": " + shape.Refusal);
  // Zeros after what was read (as the buffer was made), up to the disk's size.
  bytes.resize(static_cast<size_t>(shape.Format->Bytes()));
  const std::string copy = folder.In(std::string(kBootCopyName));
  Opened to = OpenPath(copy, O_WRONLY | O_CREAT | O_EXCL, 0600);
  size_t put = 0;
  int error = to.Fd.Ok() ? WriteAt(to.Fd.Get(), 0, bytes, put) : to.Error;
  if (error == 0) error = to.Fd.Close();
  if (error != 0) {
    return Refused(Shown(image) + ": cannot copy it into " + Shown(folder.Path()) + ": " +
                   ErrorText(error));
  }
  BootCopy made{copy, std::nullopt, std::nullopt, *shape.Format};
  if (shape.Padded) made.PaddedFrom = static_cast<int64_t>(got);
  return made;
}

}  // namespace sectorsmith
