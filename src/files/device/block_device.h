#pragma once

// Disks as outputs. A USB floppy drive is /dev/sdX beside the user's other
// disks, so before a device is written it is looked at: its size, whether
// the kernel calls it removable, its model, and whether it or a partition
// of it is mounted, used as swap or held by another block device.
// Everything is read from the descriptor that is then written (its
// MAJ:MIN leads to sysfs), never from its path, so the device judged is
// the device written.
//
// Writing a device, in order:
//  1. open it with kOpenDeviceForWriting. On Linux, O_EXCL without O_CREAT
//     on a block device claims it: the open fails with EBUSY when it, or a
//     partition of it, is mounted, used as swap, held by device-mapper or
//     md, or open O_EXCL by another program, and while the claim lasts no
//     one can mount it. Word a failure with DeviceOpenProblem;
//  2. DescribeDevice on that descriptor, then JudgeDevice with
//     BytesNeeded;
//  3. write; for a full-disk write, the zeros between the runs as well;
//  4. FlushDevice;
//  5. verify with ReadDeviceDirect, which reads the medium and not the
//     kernel's memory of the write.
//
// Texts here are reasons, named by the device's kernel name, for the
// caller to put after the device's path.

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/geometry.h"
#include "layout/layout.h"

namespace sectorsmith {

// How a device is opened to be written (see step 1 above). The descriptor
// is opened for reading too, so that verify and a kept parameter block can
// read it back.
inline constexpr int kOpenDeviceForWriting = O_RDWR | O_EXCL | O_CLOEXEC | O_NOCTTY;

// The largest floppy there is, the 2.88 MB extra-density one. A bigger
// device is no floppy, whatever else it says of itself.
constexpr int64_t kLargestFloppyBytes = 2 * kDiskBytes;
static_assert(kLargestFloppyBytes == 2949120);

inline constexpr std::string_view kDeviceBusyText =
    "in use: mounted, or being written by another program";

// Why opening a device failed, from the open's errno: kDeviceBusyText for
// EBUSY, else the system's words.
std::string DeviceOpenProblem(int error);

// A use of a device that forbids writing it: of the device itself, or of
// the disk or a partition it shares its bytes with.
struct DeviceUse {
  std::string Device;  // kernel name of the one in use: "sdb1"
  std::string Where;   // mount point, swap area's path, or holder's kernel name ("dm-0")

  friend bool operator==(const DeviceUse&, const DeviceUse&) = default;
};

struct BlockDevice {
  std::string Name;  // kernel name: "sdb", "sdb1", "loop3"
  std::string Disk;  // the whole disk's kernel name: Name itself unless a partition
  unsigned Major = 0;
  unsigned Minor = 0;
  int64_t Size = 0;          // bytes (BLKGETSIZE64)
  int LogicalBlockSize = 0;  // bytes (BLKSSZGET)
  bool Removable = false;    // the disk's sysfs `removable`; false when sysfs has none
  std::string Vendor;        // sysfs device/vendor and device/model of the disk, without
  std::string Model;         // their padding; empty where sysfs has none (loop devices)
  // Mounted, as swap, held: uses of the device, of each partition of a
  // disk, and of a partition's disk, in the order the kernel lists them.
  std::vector<DeviceUse> Mounts;
  std::vector<DeviceUse> Swaps;
  std::vector<DeviceUse> Holders;

  bool IsPartition() const { return Name != Disk; }
  // "TEAC FD-05PUB": vendor and model; empty when neither is known.
  std::string ModelText() const;
};

// Where DescribeDevice looks; tests point it at trees of their own.
struct DeviceSources {
  std::string SysRoot = "/sys";
  std::string MountInfo = "/proc/self/mountinfo";
  std::string Swaps = "/proc/swaps";
};

struct DeviceDescription {
  // Set when `fd` is no block device or cannot be looked at: why. Device
  // is then empty.
  std::string Problem;
  BlockDevice Device;

  bool Ok() const { return Problem.empty(); }
};

// True when `fd` is open on a block device.
bool IsBlockDevice(int fd);

// Describes the block device open on `fd`. A device that sysfs does not
// know is named by its MAJ:MIN ("7:3") and counts as not removable. A
// mount table that cannot be read is a Problem, since then nobody can tell
// whether the device is mounted; a missing /proc/swaps means no swap.
DeviceDescription DescribeDevice(int fd, const DeviceSources& sources = {});

// One line of /proc/self/mountinfo: field 3 (MAJ:MIN), field 5 (the mount
// point) and the source after the " - " and the type ("/dev/sdb1"), with
// the kernel's octal escapes ("\040" for a space) undone.
struct MountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string MountPoint;
  std::string Source;

  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// Every well-formed line of a mountinfo text, in order; other lines are
// left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The swap areas' paths of a /proc/swaps text (its first column, after the
// heading), escapes undone.
std::vector<std::string> ParseSwaps(std::string_view text);

enum class DeviceConcern {
  // Never written, forced or not:
  Mounted,   // BlockDevice::Mounts
  Swap,      // BlockDevice::Swaps
  Held,      // BlockDevice::Holders
  TooSmall,  // Size is less than the bytes the write needs
  // Written only when forced:
  NotRemovable,      // and not exactly kDiskBytes: loop devices are not removable either
  LargerThanFloppy,  // Size is more than kLargestFloppyBytes
};

struct DeviceRefusal {
  // What the texts say, in the order above: those that no force overrides
  // when there are any, else those that force does.
  std::vector<DeviceConcern> Concerns;
  // Only concerns that force overrides: --force writes it, and the window
  // asks whether to, with Facts.
  bool ForceWrites = false;
  // The device (its name, size and model) and the concerns, one sentence
  // without a full stop: "the device "sdc" (10,485,760 bytes, "Generic
  // Flash Disk") is not removable and is larger than a 2.88 MB floppy
  // (2,949,120 bytes)".
  std::string Facts;
  // Facts, and when ForceWrites "; --force writes it anyway".
  std::string Text;
};

// Whether `device` may be written with `bytesNeeded` bytes from its start
// (BytesNeeded), `force` given or not: nullopt when it may. Digits are
// grouped with `groupSeparator`.
std::optional<DeviceRefusal> JudgeDevice(const BlockDevice& device, int64_t bytesNeeded, bool force,
                                         std::string_view groupSeparator);

// The bytes a write of `layout` needs from the device's start: the end of
// its last run (0 when nothing is placed), or the whole of the layout's
// format for a full-disk write.
int64_t BytesNeeded(const Layout& layout, bool fullDisk);

enum class FlushOutcome {
  Flushed,     // on the medium, and the kernel's copy of the device dropped
  NotFlushed,  // fsync failed: the bytes may not be on the medium
  CacheKept,   // on the medium, but the kernel's copy stays (BLKFLSBUF needs CAP_SYS_ADMIN)
};

struct FlushResult {
  FlushOutcome Outcome = FlushOutcome::Flushed;
  std::string Problem;  // unless Flushed: what failed, with the system's reason
};

// After writing `fd`: fsync, then BLKFLSBUF, so that what is read next
// comes from the medium.
FlushResult FlushDevice(int fd);

struct DeviceRead {
  std::vector<uint8_t> Bytes;  // the first bytes asked for, fewer when the device is shorter
  std::string Problem;         // set when the read failed: at which byte and why

  bool Ok() const { return Problem.empty(); }
};

// Reads the first `count` bytes of the block device open for reading on
// `fd`, bypassing the page cache (O_DIRECT, whole logical blocks into a
// buffer aligned to them), so that verify reads the medium. The
// descriptor's flags are as they were afterwards.
DeviceRead ReadDeviceDirect(int fd, int64_t count);

}  // namespace sectorsmith
