/*
 * Tells what an open block device is and who is using it, judges whether it may be overwritten,
 * and afterwards flushes it and reads it back from the medium. The kernel's answers come from
 * ioctls, sysfs and the mount and swap tables; DescribeDevice joins them by device number into one
 * BlockDevice, which JudgeDevice weighs without any system call. A disk and its partitions share
 * bytes, so a use of either counts against the other. No state is kept between calls: the
 * descriptor stays the caller's and is never closed here, though ReadDeviceDirect changes its
 * flags for a while.
 */
#include "files/device/block_device.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "files/io/file_io.h"
#include "layout/disk_format.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {


// Gives a view into `text`, so the text must outlive the result. Text that is all blanks comes
// back empty, which keeps the subtraction below away from npos.
std::string_view Stripped(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The whole of a small file; nullopt with `error` set when it cannot be read.
std::optional<std::string> ReadText(const std::string& path, int& error) {
  std::vector<uint8_t> bytes;
  if (const int failed = ReadAll(path, std::numeric_limits<size_t>::max(), bytes); failed != 0) {
    error = failed;
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

// A sysfs attribute without its padding and newline; empty when absent.
std::string Attribute(const std::string& path) {
  // The error code is dropped on purpose: callers treat an unreadable attribute just like an empty
  // one.
  int ignored = 0;
  const std::optional<std::string> text = ReadText(path, ignored);
  return text ? std::string(Stripped(*text)) : std::string();
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path with no slash, or whose only slash is the first character, has "/" as its parent; "/a/b"
// gives "/a".
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The whole text must be digits: from_chars alone would accept "16x" and stop at the x, hence the
// check that it reached the end. Empty text, a sign and a number too large for unsigned all fail.
bool ParseNumber(std::string_view text, unsigned& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && !text.empty();
}

// "8:16" as in sysfs `dev` and mountinfo's third field.
bool ParseDeviceNumber(std::string_view text, unsigned& major, unsigned& minor) {
  // Splits at the first colon, so "8:16:1" fails on the leftover ":1". `major` may already be set
  // when `minor` fails; use neither unless the result is true.
  const size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), major) &&
         ParseNumber(text.substr(colon + 1), minor);
}

// The kernel writes a space, tab, newline and backslash in these paths as
// a backslash and three octal digits.
std::string Unescaped(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](size_t at) { return text[at] >= '0' && text[at] <= '7'; };
    // An escape counts only when all three digits are there and octal; any other backslash is
    // copied as it stands. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                 (text[i + 3] - '0'));
      // Steps over the digits, so a decoded backslash ("\134") never joins the characters after it
      // into a second escape.
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// A run of separators counts as one, so no field is ever empty and the columns of a padded table
// keep their places. The fields are views into `line`.
std::vector<std::string_view> Fields(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(separators, at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(separators, start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

// Calls `each` with every line, without its newline. A last line lacking a newline still counts,
// and a final newline adds no empty line: "a\nb" and "a\nb\n" both give two.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The device and the ones that share its bytes: a disk's partitions, a
// partition's disk.
struct Related {
  // The name in sysfs, or "major:minor" when sysfs does not know the device.
  std::string Name;
  dev_t Number = 0;
  std::string SysPath;  // its folder in sysfs
};

std::vector<Related> PartitionsOf(const std::string& diskPath) {
  std::vector<Related> partitions;
  DIR* folder = ::opendir(diskPath.c_str());
  if (folder == nullptr) return partitions;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = diskPath + "/" + name;
    // A disk's folder also holds folders that are not partitions, such as "queue"; only a
    // partition's has a "partition" attribute.
    if (!Exists(path + "/partition")) continue;
    unsigned major = 0, minor = 0;
    if (!ParseDeviceNumber(Attribute(path + "/dev"), major, minor)) continue;
    partitions.push_back({name, makedev(major, minor), path});
  }
  ::closedir(folder);
  // readdir's order is the file system's; the kernel's is by number.
  std::sort(partitions.begin(), partitions.end(),
            [](const Related& a, const Related& b) { return a.Number < b.Number; });
  return partitions;
}

// The pointer leads into `related`, so it holds only while that vector is left unchanged;
// DescribeDevice fills its list before the first lookup.
const Related* Find(const std::vector<Related>& related, dev_t number) {
  for (const Related& one : related) {
    if (one.Number == number) return &one;
  }
  return nullptr;
}

// The block device at `path`, if it is one, as swap areas and mount
// sources name theirs.
std::optional<dev_t> DeviceAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  // st_rdev is the device the node stands for; st_dev would be the file system the node lies on.
  return info.st_rdev;
}

// "the device "sdb"", "the partition "sdb1" of "sdb"", with its size and
// model: how the texts name the device.
std::string DeviceText(const BlockDevice& device, std::string_view groupSeparator) {
  std::string text = device.IsPartition() ? "the partition " + Quoted(OneLine(device.Name)) +
                                                " of " + Quoted(OneLine(device.Disk))
                                          : "the device " + Quoted(OneLine(device.Name));
  text += " (" + ByteCountText(device.Size, groupSeparator);
  if (const std::string model = device.ModelText(); !model.empty()) {
    text += ", " + Quoted(OneLine(model));
  }
  return text + ")";
}

// " (its partition "sdb1")" when the use is not of the device itself.
std::string Through(const BlockDevice& device, const DeviceUse& use) {
  // Related devices of a partition are only its disk, and those of a disk only its partitions, so
  // a differing name settles which word to use.
  if (use.Device == device.Name) return {};
  return (device.IsPartition() ? " (its disk " : " (its partition ") + Quoted(OneLine(use.Device)) +
         ")";
}

std::string UsesText(const BlockDevice& device, const std::vector<DeviceUse>& uses) {
  std::vector<std::string> items;
  for (const DeviceUse& use : uses) {
    items.push_back(Quoted(OneLine(use.Where)) + Through(device, use));
  }
  return Listed(items);
}

}  // namespace

std::string DeviceOpenProblem(int error) {
  if (error == EBUSY) return std::string(kDeviceBusyText);
  return ErrorText(error);
}

std::string BlockDevice::ModelText() const {
  if (Vendor.empty()) return Model;
  if (Model.empty()) return Vendor;
  return Vendor + " " + Model;
}

bool IsBlockDevice(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode);
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  ForEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line, " ");
    MountEntry entry;
    // Lines too short to hold a mount point, or without a readable device number, are skipped. The
    // check also keeps `begin() + 5` below within the fields.
    if (fields.size() < 5 || !ParseDeviceNumber(fields[2], entry.Major, entry.Minor)) return;
    entry.MountPoint = Unescaped(fields[4]);
    // Optional fields ("shared:1") come after the sixth, up to a lone "-";
    // the type and the source follow it.
    const auto dash = std::find(fields.begin() + 5, fields.end(), "-");
    // The source is the second field after the dash, so at least three must remain counting the
    // dash. In "25 1 8:17 / /mnt rw - ext4 /dev/sdb1 rw" the dash is field 6 of 10, four remain,
    // and field 8 is the source. Otherwise the entry is kept with its source left as it was.
    if (dash != fields.end() && fields.end() - dash > 2) entry.Source = Unescaped(*(dash + 2));
    entries.push_back(std::move(entry));
  });
  return entries;
}

std::vector<std::string> ParseSwaps(std::string_view text) {
  std::vector<std::string> paths;
  bool heading = true;
  ForEachLine(text, [&](std::string_view line) {
    // The first line holds the column titles; the exchange is true for that line alone.
    if (std::exchange(heading, false)) return;
    const std::vector<std::string_view> fields = Fields(line, " \t");
    if (!fields.empty()) paths.push_back(Unescaped(fields[0]));
  });
  return paths;
}

// Collects the facts JudgeDevice decides on. When the mount table cannot be read, or the swap
// table exists but cannot be read, the whole description fails: an unknown use must not pass for
// no use.
DeviceDescription DescribeDevice(int fd, const DeviceSources& sources) {
  const auto failed = [](std::string problem) { return DeviceDescription{std::move(problem), {}}; };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed("it cannot be looked at: " + ErrorText(errno));
  if (!S_ISBLK(info.st_mode)) return failed("it is not a block device");

  BlockDevice device;
  device.Major = major(info.st_rdev);
  device.Minor = minor(info.st_rdev);
  uint64_t size = 0;
  if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
    return failed("its size cannot be read: " + ErrorText(errno));
  }
  device.Size = static_cast<int64_t>(size);
  if (::ioctl(fd, BLKSSZGET, &device.LogicalBlockSize) != 0) {
    return failed("its block size cannot be read: " + ErrorText(errno));
  }

  const std::string number = std::to_string(device.Major) + ":" + std::to_string(device.Minor);
  std::vector<Related> related;
  std::string diskPath;
  // The entry under dev/block is a link named by number, such as "8:16"; resolving it gives the
  // device's real folder, whose last part is its name. With a null buffer realpath allocates the
  // result, which is freed below.
  char* resolved = ::realpath((sources.SysRoot + "/dev/block/" + number).c_str(), nullptr);
  if (resolved == nullptr) {
    // Without a sysfs entry the number serves as the name. Mounts and swap of the device itself
    // are still matched by number, but its partitions and holders are not looked for.
    device.Name = device.Disk = number;
    related.push_back({number, info.st_rdev, {}});
  } else {
    const std::string path = resolved;
    std::free(resolved);
    device.Name = device.Disk = LastComponent(path);
    related.push_back({device.Name, info.st_rdev, path});
    // A partition's folder lies inside its disk's, so the parent folder names the disk. Other
    // partitions of that disk are left out, as their use does not touch these bytes.
    if (Exists(path + "/partition")) {
      diskPath = Parent(path);
      device.Disk = LastComponent(diskPath);
      unsigned major = 0, minor = 0;
      if (ParseDeviceNumber(Attribute(diskPath + "/dev"), major, minor)) {
        related.push_back({device.Disk, makedev(major, minor), diskPath});
      }
    } else {
      diskPath = path;
      const std::vector<Related> partitions = PartitionsOf(path);
      related.insert(related.end(), partitions.begin(), partitions.end());
    }
    // These attributes belong to the whole disk, so for a partition they are read from the disk's
    // folder.
    device.Removable = Attribute(diskPath + "/removable") == "1";
    device.Vendor = Attribute(diskPath + "/device/vendor");
    device.Model = Attribute(diskPath + "/device/model");
  }

  int error = 0;
  const std::optional<std::string> mountInfo = ReadText(sources.MountInfo, error);
  if (!mountInfo) {
    return failed("whether it is mounted cannot be told: " + Quoted(sources.MountInfo) +
                  " cannot be read: " + ErrorText(error));
  }
  for (const MountEntry& entry : ParseMountInfo(*mountInfo)) {
    const Related* one = Find(related, makedev(entry.Major, entry.Minor));
    // Some file systems (btrfs) give a number of their own in field 3;
    // their source still names the device.
    if (one == nullptr && entry.Source.starts_with("/dev/")) {
      if (const std::optional<dev_t> source = DeviceAt(entry.Source)) one = Find(related, *source);
    }
    // One entry per mount: a device mounted in two places is listed twice, under the name of the
    // related device that is mounted.
    if (one != nullptr) device.Mounts.push_back({one->Name, entry.MountPoint});
  }

  error = 0;
  const std::optional<std::string> swaps = ReadText(sources.Swaps, error);
  // A missing table is taken as no swap, since a kernel built without swap support has none.
  if (!swaps && error != ENOENT) {
    return failed("whether it is used as swap cannot be told: " + Quoted(sources.Swaps) +
                  " cannot be read: " + ErrorText(error));
  }
  for (const std::string& path : ParseSwaps(swaps.value_or(""))) {
    const std::optional<dev_t> area = DeviceAt(path);
    if (!area) continue;  // a swap file, on some mounted file system
    if (const Related* one = Find(related, *area)) device.Swaps.push_back({one->Name, path});
  }

  for (const Related& one : related) {
    // An empty path would make the next line look in "/holders", which has nothing to do with the
    // device.
    if (one.SysPath.empty()) continue;
    DIR* folder = ::opendir((one.SysPath + "/holders").c_str());
    if (folder == nullptr) continue;
    std::vector<std::string> holders;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") holders.push_back(name);
    }
    ::closedir(folder);
    // readdir gives no fixed order; sorting keeps the refusal's text the same from run to run.
    std::sort(holders.begin(), holders.end());
    for (std::string& holder : holders) device.Holders.push_back({one.Name, std::move(holder)});
  }
  return {{}, std::move(device)};
}

// Returns nullopt when the write may go ahead. Concerns come in two ranks: use by the system or
// too little room refuses whatever `force` says, while signs of a wrong disk give way to it.
std::optional<DeviceRefusal> JudgeDevice(const BlockDevice& device, int64_t bytesNeeded, bool force,
                                         std::string_view groupSeparator) {
  DeviceRefusal refusal;
  std::vector<std::string> clauses;
  const auto concern = [&](DeviceConcern what, std::string clause) {
    refusal.Concerns.push_back(what);
    clauses.push_back(std::move(clause));
  };
  if (!device.Mounts.empty()) {
    concern(DeviceConcern::Mounted, "is mounted on " + UsesText(device, device.Mounts));
  }
  if (!device.Swaps.empty()) {
    concern(DeviceConcern::Swap, "is in use as swap " + UsesText(device, device.Swaps));
  }
  if (!device.Holders.empty()) {
    concern(DeviceConcern::Held, "is held by " + UsesText(device, device.Holders));
  }
  // A device of exactly the needed size passes.
  if (device.Size < bytesNeeded) {
    concern(
        DeviceConcern::TooSmall,
        "is smaller than the " + ByteCountText(bytesNeeded, groupSeparator) + " the write needs");
  }
  // The weaker concerns are weighed only when no strong one was found, so a refusal never mixes
  // the two and its offer of --force is always one that `force` would honour.
  if (refusal.Concerns.empty()) {
    // A device of the exact size of one of the floppy formats takes a
    // floppy's image whatever its kind; anything else may be the wrong disk.
    if (!device.Removable && FormatsOfSize(device.Size).empty()) {
      concern(DeviceConcern::NotRemovable, "is not removable");
    }
    // Stands apart from the check above: a large USB stick that is removable raises only this
    // concern, a large built-in disk both.
    if (device.Size > kLargestFloppyBytes) {
      concern(DeviceConcern::LargerThanFloppy,
              "is larger than a 2.88 MB floppy (" +
                  ByteCountText(kLargestFloppyBytes, groupSeparator) + ")");
    }
    if (refusal.Concerns.empty() || force) return std::nullopt;
    refusal.ForceWrites = true;
  }
  refusal.Facts = DeviceText(device, groupSeparator) + " " + Listed(clauses);
  refusal.Text = refusal.Facts + (refusal.ForceWrites ? "; --force writes it anyway" : "");
  return refusal;
}

int64_t BytesNeeded(const Layout& layout, bool fullDisk) {
  if (fullDisk) return layout.Format().Bytes();
  // Without the full disk, the write must reach only the end of the furthest file. Slots need not
  // follow the order on the disk, so each one is compared; the offset of the row after a run's
  // last is where that run ends. With no rows in use the result is 0.
  int64_t end = 0;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const RowRange rows = layout.RunOf(slot);
    if (!rows.Empty()) end = std::max(end, OffsetOfRow(layout.Format(), rows.Last + 1));
  }
  return end;
}

FlushResult FlushDevice(int fd) {
  // The sync has to come first and succeed: only then is it true to say, if the next step fails,
  // that the bytes are on the device.
  if (const int error = Sync(fd); error != 0) {
    return {FlushOutcome::NotFlushed, "cannot flush the written bytes to it: " + ErrorText(error)};
  }
  // Drops the kernel's cached blocks so that later reads come from the device. Linux allows this
  // only with CAP_SYS_ADMIN, so a user who may merely write the device ends with CacheKept.
  if (::ioctl(fd, BLKFLSBUF, 0) != 0) {
    return {FlushOutcome::CacheKept,
            "the written bytes are on it, but the kernel's copy of them cannot be dropped: " +
                ErrorText(errno)};
  }
  return {};
}

// Reads the first `count` bytes past the kernel's cache, so they show what the device holds and
// not what was last written to memory. O_DIRECT wants the offset, length and buffer aligned to the
// device's blocks, which shapes the sizes below.
DeviceRead ReadDeviceDirect(int fd, int64_t count) {
  const auto failed = [](std::string problem) { return DeviceRead{{}, std::move(problem)}; };
  if (!IsBlockDevice(fd)) return failed("it is not a block device");
  uint64_t size = 0;
  int blockSize = 0;
  if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
    return failed("its size cannot be read: " + ErrorText(errno));
  }
  if (::ioctl(fd, BLKSSZGET, &blockSize) != 0 || blockSize <= 0) {
    return failed("its block size cannot be read: " + ErrorText(errno));
  }
  const size_t wanted =
      static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(size)));
  const size_t block = static_cast<size_t>(blockSize);
  // Whole blocks; the device's size is a whole number of them, so the last
  // one never runs past its end.
  const size_t length = (wanted + block - 1) / block * block;
  const size_t alignment = std::max(block, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  // aligned_alloc wants a size that is a multiple of the alignment. For 1000 bytes with 512-byte
  // blocks and 4096-byte pages, `length` is 1024 and this is 4096. The minimum of one unit keeps a
  // count of 0 from asking for no memory, where a null result would not mean failure.
  const size_t allocated = std::max(alignment, (length + alignment - 1) / alignment * alignment);
  const std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(alignment, allocated)), &std::free);
  if (!buffer) return failed("no memory for a buffer of " + std::to_string(allocated) + " bytes");

  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return failed("its flags cannot be read: " + ErrorText(errno));
  // Flags belong to the open file, shared with any duplicate of the descriptor, so they are put
  // back below. If O_DIRECT was already on, it is neither set nor cleared here.
  if ((flags & O_DIRECT) == 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
    return failed("it cannot be read past the kernel's cache: " + ErrorText(errno));
  }
  // From here on a failure is noted, not returned, so that the flags are restored first.
  std::string problem;
  size_t done = 0;
  if (const int error = ReadAt(fd, 0, std::span(buffer.get(), length), done); error != 0) {
    problem = "cannot read it at byte " + std::to_string(done) + ": " + ErrorText(error);
  } else if (done < length) {
    problem = "it ended at byte " + std::to_string(done) + ", though it holds " +
              CountText(static_cast<int64_t>(size), "byte");
  }
  // The restoring call runs even after a failed read; its own error is reported only when the read
  // gave none, so the first cause is kept.
  if ((flags & O_DIRECT) == 0 && ::fcntl(fd, F_SETFL, flags) != 0 && problem.empty()) {
    problem = "its flags cannot be put back after reading it: " + ErrorText(errno);
  }
  if (!problem.empty()) return failed(problem);
  // Only the bytes asked for are returned; the rest of the last block, read for alignment, is left
  // out.
  return {std::vector<uint8_t>(buffer.get(), buffer.get() + wanted), {}};
}

}  // namespace sectorsmith
