/*
 * Tests the judging, describing, flushing and direct reading of block devices, first on plain data
 * and then on real loop devices. Mount and swap tables are parsed from text, and hand-made devices
 * are judged against the bytes a write needs. The loop tests need root: a fixture makes three
 * devices over backing files, and the tests compare what the device shows with what the backing
 * file holds, which tells the medium from the kernel's copy of it. What the fixture opens, mounts
 * or attaches is recorded as it goes, and its teardown undoes it in dependency order.
 */
#include "files/device/block_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

#include "fat_tools.h"
#include "files/image/image_verify.h"
#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "layout/base/text.h"
#include "test_files.h"

namespace sectorsmith {
// GoogleTest finds PrintTo by argument-dependent lookup, so these printers stand in the types' own
// namespace. Moved into the unnamed namespace below, they would not be found, and failures would
// print raw bytes instead of fields.
void PrintTo(const DeviceUse& u, std::ostream* os) {
  *os << "{\"" << u.Device << "\", \"" << u.Where << "\"}";
}
void PrintTo(DeviceConcern c, std::ostream* os) {
  // Indexed by the enumerator's value, so the names must stay in the enum's order, and a new
  // enumerator needs its name here before it is printed.
  constexpr const char* kNames[] = {"Mounted",  "Swap",         "Held",
                                    "TooSmall", "NotRemovable", "LargerThanFloppy"};
  *os << kNames[static_cast<int>(c)];
}
void PrintTo(const MountEntry& e, std::ostream* os) {
  *os << "{" << e.Major << ":" << e.Minor << " \"" << e.MountPoint << "\" \"" << e.Source << "\"}";
}
void PrintTo(FlushOutcome o, std::ostream* os) {
  // The same rule as for the concerns: one name for each enumerator, in the enum's order.
  constexpr const char* kNames[] = {"Flushed", "NotFlushed", "CacheKept"};
  *os << kNames[static_cast<int>(o)];
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Concerns = std::vector<DeviceConcern>;

// The digit separator handed to JudgeDevice, which turns 1474560 into "1,474,560" in its texts.
constexpr std::string_view kComma = ",";
// The two sizes lie on either side of the floppies: 102,400 bytes are too few for a 1.44 MB disk,
// and 10,485,760 are more than the 2,949,120 of a 2.88 MB one. The refusal texts below quote both
// numbers, so changing them means changing those texts.
constexpr int64_t kSmallBytes = 100 * 1024;
constexpr int64_t kLargeBytes = 10 * 1024 * 1024;

// Bytes that differ from sector to sector, so that a block read from the wrong place shows. i * 7
// alone repeats after 256 bytes; the i / 251 term breaks that. With seed 1, byte 0 is 1 and byte
// 512 is 1 + 3584 + 2 = 3587, which is 3 modulo 256. Two different seeds give buffers that differ
// at every index.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// --- The kernel's tables, as text --------------------------------------

struct MountInfoCase {
  const char* Name;
  const char* Text;
  // In the order of the text's lines; a line that is left out leaves no empty entry behind.
  std::vector<MountEntry> Expected;
};

// The number of optional fields before the lone hyphen varies, so the source can't be found by
// counting from the left: it is the second field after the hyphen. An escape is a backslash and
// three octal digits, as \040 for a space (4 * 8 = 32); "\9b" and "\04" are too short or not octal
// and stay as they are. A device number needs digits on both sides of its colon, so "x:1" and
// "8::" drop their lines.
TEST(MountInfo, FieldsThreeAndFiveAndTheSourceWithEscapesUndone) {
  const MountInfoCase cases[] = {
      {"the kernel's own example, with an optional field",
       "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n",
       {{98, 0, "/mnt/parent", "/dev/root"}}},
      {"no optional fields, several of them, no newline at the end",
       "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
       "46 28 259:1 / /media/usb rw,relatime shared:7 master:2 - vfat /dev/sdb1 rw\n"
       "47 28 8:16 / /media/floppy rw - vfat /dev/sdb rw",
       {{0, 21, "/proc", "proc"},
        {259, 1, "/media/usb", "/dev/sdb1"},
        {8, 16, "/media/floppy", "/dev/sdb"}}},
      {"a space, a tab, a newline and a backslash in the mount point and the source",
       "50 28 8:17 / /media/my\\040floppy\\011disk\\012two\\134three rw - vfat /dev/my\\040disk "
       "rw\n",
       {{8, 17, "/media/my floppy\tdisk\ntwo\\three", "/dev/my disk"}}},
      {"a backslash that starts no escape stays",
       "51 28 8:18 / /media/a\\9b\\04 rw - vfat /dev/sdc rw\n",
       {{8, 18, "/media/a\\9b\\04", "/dev/sdc"}}},
      {"lines that are not mount entries are left out",
       "\n"
       "garbage\n"
       "1 2 3 4\n"
       "52 28 x:1 / /a rw - ext4 /dev/sdd rw\n"
       "53 28 8:: / /b rw - ext4 /dev/sdd rw\n"
       "54 28 8:48 / /media/kept rw - ext4 /dev/sdd rw\n",
       {{8, 48, "/media/kept", "/dev/sdd"}}},
      {"no source after the type: the mount point all the same",
       "55 28 8:64 / /media/odd rw - ext4\n",
       {{8, 64, "/media/odd", ""}}},
  };
  // The trace puts the case's name into a failure's message, and EXPECT rather than ASSERT lets
  // the remaining cases run after one fails.
  for (const MountInfoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ParseMountInfo(c.Text), c.Expected);
  }
}

// The columns are parted by runs of spaces and tabs mixed, and a space within a file name arrives
// as \040, so splitting comes before undoing the escapes. A table of the heading alone means no
// swap, which is an empty list and no error.
TEST(Swaps, TheFirstColumnAfterTheHeadingWithEscapesUndone) {
  EXPECT_EQ(ParseSwaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                       "/dev/sdb2                               partition\t2097148\t\t0\t\t-2\n"
                       "/swap\\040file                          file\t\t1048572\t\t0\t\t-3\n"),
            (std::vector<std::string>{"/dev/sdb2", "/swap file"}));
  EXPECT_EQ(ParseSwaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"),
            std::vector<std::string>{});
}

// --- Judging a device ----------------------------------------------------

BlockDevice Device(std::string name, int64_t size, bool removable) {
  BlockDevice device;
  // A whole disk carries its own name as its Disk too. The name is copied here and moved on the
  // next line; the other way round, Name would be set from a moved-from string.
  device.Name = name;
  device.Disk = std::move(name);
  device.Size = size;
  device.LogicalBlockSize = 512;
  device.Removable = removable;
  return device;
}

// Takes the device by value, as the two helpers below do, so a base device can be built on in
// several cases without one case changing it for another.
BlockDevice WithModel(BlockDevice device, std::string vendor, std::string model) {
  device.Vendor = std::move(vendor);
  device.Model = std::move(model);
  return device;
}

// Only Disk changes: "sdc1" keeps its name and size and now belongs to "sdc". Name and Disk being
// different is what makes the refusal say "the partition "sdc1" of "sdc"".
BlockDevice Partition(BlockDevice device, std::string disk) {
  device.Disk = std::move(disk);
  return device;
}

// Each use pairs the name of the device in use with the place. It may name the device itself, one
// of its partitions or its disk, and the refusal words each of the three differently.
BlockDevice Mounted(BlockDevice device, std::vector<DeviceUse> mounts) {
  device.Mounts = std::move(mounts);
  return device;
}

// What a refusal must hold. ForceWrites is true when --force would let the write through, and only
// then does Text end in the hint about it.
struct Verdict {
  Concerns Of;
  bool ForceWrites = false;
  std::string Text;
};

// Needed is where the write would end and not the device's size, so one small device can be
// refused for a whole disk and still be large enough for three sectors.
struct JudgeCase {
  const char* Name;
  BlockDevice Device;
  int64_t Needed = kDiskBytes;
  bool Force = false;
  std::optional<Verdict> Expected;  // nullopt: may be written
};

// Concerns come in two kinds. Mounted, swap, held and too small refuse even when forced; not
// removable and larger than a floppy give way to --force. When one of the first kind applies, the
// second kind is left out: "sdd" is not removable either, yet its refusal doesn't say so. A device
// that is not removable passes unforced when its size is exactly that of a floppy (720 KB, 1.44 MB
// or 2.88 MB), which is how loop devices get through, while one of 2,097,152 bytes does not.
TEST(JudgeDevice, WhatIsWrittenWhatNeedsForceAndWhatNever) {
  const BlockDevice floppy = WithModel(Device("sdb", kDiskBytes, true), "TEAC", "FD-05PUB");
  const BlockDevice stick = WithModel(Device("sdc", kLargeBytes, true), "Generic", "Flash Disk");
  const BlockDevice ssd = WithModel(Device("sda", 500107862016, false), "ATA", "Samsung SSD 860");
  const std::string forced = "; --force writes it anyway";
  const JudgeCase cases[] = {
      {"a removable 1.44 MB drive", floppy, kDiskBytes, false, std::nullopt},
      {"a loop device of exactly 1.44 MB, not removable", Device("loop3", kDiskBytes, false),
       kDiskBytes, false, std::nullopt},
      {"a removable 2.88 MB drive", Device("sdb", kLargestFloppyBytes, true), kDiskBytes, false,
       std::nullopt},
      {"a removable 720 KB disk, for a write that fits", Device("sdb", kDiskBytes / 2, true),
       kDiskBytes / 2, false, std::nullopt},
      {"a removable stick larger than any floppy", stick, kDiskBytes, false,
       Verdict{{DeviceConcern::LargerThanFloppy},
               true,
               "the device \"sdc\" (10,485,760 bytes, \"Generic Flash Disk\") is larger than a "
               "2.88 MB floppy (2,949,120 bytes)" +
                   forced}},
      {"the stick, forced", stick, kDiskBytes, true, std::nullopt},
      {"a loop device of exactly 720 KB, not removable", Device("loop4", kDiskBytes / 2, false),
       kDiskBytes / 2, false, std::nullopt},
      {"a loop device of exactly 2.88 MB, not removable",
       Device("loop4", kLargestFloppyBytes, false), kDiskBytes, false, std::nullopt},
      {"a fixed disk of 2 MB: the size of no floppy", Device("loop4", 2097152, false), kDiskBytes,
       false,
       Verdict{{DeviceConcern::NotRemovable},
               true,
               "the device \"loop4\" (2,097,152 bytes) is not removable" + forced}},
      {"the system's own disk", ssd, kDiskBytes, false,
       Verdict{{DeviceConcern::NotRemovable, DeviceConcern::LargerThanFloppy},
               true,
               "the device \"sda\" (500,107,862,016 bytes, \"ATA Samsung SSD 860\") is not "
               "removable and is larger than a 2.88 MB floppy (2,949,120 bytes)" +
                   forced}},
      {"the system's own disk, forced", ssd, kDiskBytes, true, std::nullopt},
      {"too small, even forced", Device("loop5", kSmallBytes, false), kDiskBytes, true,
       Verdict{{DeviceConcern::TooSmall},
               false,
               "the device \"loop5\" (102,400 bytes) is smaller than the 1,474,560 bytes the write "
               "needs"}},
      {"small, but the write ends within it", Device("loop5", kSmallBytes, false), 3 * 512, false,
       Verdict{{DeviceConcern::NotRemovable},
               true,
               "the device \"loop5\" (102,400 bytes) is not removable" + forced}},
      {"one byte short", Device("sdb", kDiskBytes - 512, true), kDiskBytes, false,
       Verdict{{DeviceConcern::TooSmall},
               false,
               "the device \"sdb\" (1,474,048 bytes) is smaller than the 1,474,560 bytes the "
               "write needs"}},
      {"mounted, even forced", Mounted(floppy, {{"sdb", "/media/floppy"}}), kDiskBytes, true,
       Verdict{{DeviceConcern::Mounted},
               false,
               "the device \"sdb\" (1,474,560 bytes, \"TEAC FD-05PUB\") is mounted on "
               "\"/media/floppy\""}},
      {"a disk whose partitions are mounted, one at two places",
       Mounted(Device("sdc", kLargeBytes, true),
               {{"sdc1", "/media/a"}, {"sdc2", "/media/b"}, {"sdc2", "/srv/b\nnewline"}}),
       kDiskBytes, false,
       Verdict{{DeviceConcern::Mounted},
               false,
               "the device \"sdc\" (10,485,760 bytes) is mounted on \"/media/a\" (its partition "
               "\"sdc1\"), \"/media/b\" (its partition \"sdc2\") and \"/srv/b\\nnewline\" (its "
               "partition \"sdc2\")"}},
      {"a partition whose disk is mounted",
       Mounted(Partition(Device("sdc1", kDiskBytes, true), "sdc"), {{"sdc", "/media/whole"}}),
       kDiskBytes, false,
       Verdict{{DeviceConcern::Mounted},
               false,
               "the partition \"sdc1\" of \"sdc\" (1,474,560 bytes) is mounted on \"/media/whole\" "
               "(its disk \"sdc\")"}},
      {"mounted, used as swap, held and too small, all said",
       [] {
         // Built in a lambda because the helpers set mounts only. "md0" holds "sdd" itself and so
         // gets no addition in the text, while "dm-1" holds "sdd3" and is followed by "(its
         // partition "sdd3")".
         BlockDevice d = Mounted(Device("sdd", kSmallBytes, false), {{"sdd1", "/mnt"}});
         d.Swaps = {{"sdd2", "/dev/sdd2"}};
         d.Holders = {{"sdd", "md0"}, {"sdd3", "dm-1"}};
         return d;
       }(),
       kDiskBytes, true,
       Verdict{{DeviceConcern::Mounted, DeviceConcern::Swap, DeviceConcern::Held,
                DeviceConcern::TooSmall},
               false,
               "the device \"sdd\" (102,400 bytes) is mounted on \"/mnt\" (its partition "
               "\"sdd1\"), is in use as swap \"/dev/sdd2\" (its partition \"sdd2\"), is held by "
               "\"md0\" and \"dm-1\" (its partition \"sdd3\") and is smaller than the 1,474,560 "
               "bytes the write needs"}},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<DeviceRefusal> refusal = JudgeDevice(c.Device, c.Needed, c.Force, kComma);
    // An ASSERT, since the lines below read both optionals: past it, either both hold a refusal or
    // neither does, and the next line leaves the latter cases.
    ASSERT_EQ(refusal.has_value(), c.Expected.has_value()) << (refusal ? refusal->Text : "");
    if (!refusal) continue;
    EXPECT_EQ(refusal->Concerns, c.Expected->Of);
    EXPECT_EQ(refusal->ForceWrites, c.Expected->ForceWrites);
    EXPECT_EQ(refusal->Text, c.Expected->Text);
    // For the unforced stick, Facts end at "(2,949,120 bytes)" and Text goes on with the hint. For
    // a device that --force can't help, the two are the same string.
    const std::string hint = c.Expected->ForceWrites ? forced : "";
    EXPECT_EQ(refusal->Facts + hint, refusal->Text) << "the facts are the text without the hint";
  }
}

// The separator must reach both numbers of the sentence, the device's size and the floppy limit,
// and not only the first.
TEST(JudgeDevice, DigitsGroupedAsAsked) {
  const std::optional<DeviceRefusal> refusal =
      JudgeDevice(Device("sdc", kLargeBytes, true), kDiskBytes, false, ".");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Facts,
            "the device \"sdc\" (10.485.760 bytes) is larger than a 2.88 MB floppy (2.949.120 "
            "bytes)");
}

// Only EBUSY gets words of its own, since the system's text for it would not say that a mount is
// the likely cause; EACCES shows that another error keeps the system's text.
TEST(DeviceOpenProblem, BusyIsSaidInTheProgramsWords) {
  EXPECT_EQ(DeviceOpenProblem(EBUSY), "in use: mounted, or being written by another program");
  EXPECT_EQ(DeviceOpenProblem(EACCES), std::strerror(EACCES));
}

// --- What a write needs ------------------------------------------------

// Two files: 700 bytes at row 1 (rows 1 and 2) and 512 bytes at H0 C0 S5
// (row 5), and one placed at row 10 and removed.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AddFile(layout_, dir_.Write("first.bin", 700), "", 0, 0, 1).Placed());
    ASSERT_TRUE(AddFile(layout_, dir_.Write("second.bin", 512), "", 0, 0, 5).Placed());
    ASSERT_TRUE(AddFile(layout_, dir_.Write("gone.bin", 2000), "", 0, 0, 10).Placed());
    // The removed file took rows 10 to 13 (2,000 bytes are four sectors), further down than the
    // two that stay. If it still counted, the write would seem to need 13 * 512 = 6,656 bytes.
    layout_.RemoveFile(10);
  }

  TempDir dir_;
  Layout layout_;
};

// Row 5 starts at 4 * 512 = 2,048 and is one sector long, so the need is 5 * 512 = 2,560 bytes. A
// full disk needs its whole size whatever the layout holds, and an empty layout without that
// option needs nothing.
TEST_F(FullDiskTest, BytesNeededEndAtTheLastRunOrTheDisk) {
  EXPECT_EQ(BytesNeeded(layout_, false), 5 * 512);
  EXPECT_EQ(BytesNeeded(layout_, true), kDiskBytes);
  EXPECT_EQ(BytesNeeded(Layout(), false), 0);
}

// --- Real block devices --------------------------------------------------

// Loop devices over files of 100 KB, 1.44 MB and 10 MB, made for each test
// with losetup and detached after it, whatever became of it. Where they
// cannot be made, the test says why and is skipped.
class LoopDeviceTest : public ::testing::Test {
 protected:
  struct Loop {
    std::string File;
    std::string Device;  // "/dev/loop3"
    // The bare name, "loop3" for "/dev/loop3": descriptions and refusals use this form, while
    // opening and mounting take the full path.
    std::string Name() const { return fs::path(Device).filename().string(); }
  };

  // A skip here leaves SetUp at once and keeps the test body from running, but GoogleTest still
  // calls TearDown. So each device goes into loops_ as soon as it exists: if the third can't be
  // made, the first two are still detached.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices are made by root only";
    if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "there is no /dev/loop-control";
    if (FindTool("losetup").empty()) GTEST_SKIP() << "losetup not found (util-linux)";
    for (auto [loop, size] :
         {std::pair{&small_, kSmallBytes}, {&floppy_, kDiskBytes}, {&large_, kLargeBytes}}) {
      loop->File = dir_.Write("backing-" + std::to_string(size), std::vector<char>{});
      // Grows the empty file to its size without writing data; the added bytes read as zeros, so
      // every test starts from blank media.
      fs::resize_file(loop->File, static_cast<uintmax_t>(size));
      // --find takes the first free loop device and --show prints its path with a newline after
      // it, which is cut off below. The number can differ from run to run, so no test may count on
      // a fixed name.
      const ToolRun run = RunTool("losetup", {"--find", "--show", loop->File});
      if (run.Status != 0) GTEST_SKIP() << "losetup cannot make a loop device: " << run.Output;
      loop->Device = run.Output.substr(0, run.Output.find('\n'));
      loops_.push_back(loop->Device);
    }
  }

  void TearDown() override {
    // The order matters: a mounted file system and an open descriptor both keep a device in use,
    // so mounts go first, the latest before the earlier ones, then descriptors, then partitions,
    // and the loop devices last. Only the detaching is checked, since a device left attached would
    // outlive the test run.
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      RunTool("umount", {*mount});
    }
    for (const int fd : fds_) ::close(fd);
    for (const std::string& disk : partitioned_) RunTool("partx", {"-d", disk});
    for (const std::string& device : loops_) {
      const ToolRun run = RunTool("losetup", {"-d", device});
      EXPECT_EQ(run.Status, 0) << "cannot detach " << device << ": " << run.Output;
    }
  }

  // `device` opened with `flags`, closed after the test; -1 with errno set
  // when it cannot be.
  int Open(const std::string& device, int flags) {
    const int fd = ::open(device.c_str(), flags);
    // A failed open is not recorded and calls nothing afterwards, so errno still holds its reason
    // when the caller looks. Callers must not close the descriptor themselves, because TearDown
    // does.
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }

  // Opens without O_EXCL, so a mounted device can be described as well. `sources` names the sysfs
  // root, the mount table and the swap table, in that order, which lets a test put its own in
  // place of the kernel's. It throws because an ASSERT can't be used in a function that returns a
  // value; GoogleTest reports the exception as a failure.
  DeviceDescription Describe(const std::string& device, const DeviceSources& sources = {}) {
    const int fd = Open(device, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + device + ": " + std::strerror(errno));
    return DescribeDevice(fd, sources);
  }

  // Gives `device` a file system and mounts it on a new folder named
  // `folder` in the test's own; empty when it is mounted, else why not.
  // A FAT12 file system first; where the kernel cannot mount one, ext2,
  // since it is being mounted that counts here, not what is mounted.
  std::string FormatAndMount(const std::string& device, const std::string& folder) {
    const std::string at = dir_.Path(folder);
    fs::create_directory(at);
    // Gathers the reason of each tool in turn, so that a skipped test tells why neither file
    // system would do.
    std::string why;
    for (const auto& [tool, type] : {std::pair{"mkfs.fat", "vfat"}, {"mkfs.ext2", "ext2"}}) {
      if (FindTool(tool).empty()) {
        why += std::string(tool) + " not found; ";
        continue;
      }
      // -F keeps mkfs.ext2 from stopping to ask, as it may when the device already holds a file
      // system; that is the case when mkfs.fat worked and only the mount after it failed. The
      // tool's name is made a string first, since comparing two char pointers would compare
      // addresses.
      const ToolRun made = RunTool(tool, std::string(tool) == "mkfs.ext2"
                                             ? std::vector<std::string>{"-q", "-F", device}
                                             : std::vector<std::string>{device});
      if (made.Status != 0) {
        why += std::string(tool) + " failed: " + made.Output;
        continue;
      }
      const ToolRun mounted = RunTool("mount", {"-t", type, device, at});
      if (mounted.Status == 0) {
        // Recorded only after a successful mount, so TearDown unmounts just what is mounted. The
        // empty string returned next means success, which is why callers test for a reason that is
        // not empty.
        mounts_.push_back(at);
        return {};
      }
      why += "mount -t " + std::string(type) + " failed: " + mounted.Output;
    }
    return why;
  }

  // The write lands in the kernel's copy of the device and not yet on the medium; tests that read
  // the backing file call fsync or FlushDevice first. The ASSERT ends only this helper, so a test
  // that fails here runs on, marked as failed.
  void WriteThrough(int fd, const Bytes& bytes, off_t at = 0) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
  }

  // The first `size` bytes of the backing file, read past the loop device.
  Bytes ReadBacking(const Loop& loop, size_t size) {
    std::ifstream in(loop.File, std::ios::binary);
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
  }

  // Changes the backing file under the loop device, as if the medium had
  // changed without the kernel's copy of the device knowing.
  void ChangeBacking(const Loop& loop, const Bytes& bytes) {
    const int fd = ::open(loop.File.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }

  // Reads through the kernel's copy, unlike ReadDeviceDirect. A first read also creates that copy,
  // which some tests call it for before they change the medium underneath.
  Bytes ReadBuffered(int fd, size_t size) {
    Bytes bytes(size);
    EXPECT_EQ(::pread(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
    return bytes;
  }

  TempDir dir_;
  Loop small_, floppy_, large_;
  // Disks whose partitions were added with partx. It is open to the tests, since a test adds them
  // itself and must enter the disk here for TearDown to remove them again.
  std::vector<std::string> partitioned_;

 private:
  std::vector<std::string> loops_;
  std::vector<std::string> mounts_;
  std::vector<int> fds_;
};

TEST_F(LoopDeviceTest, DescribedFromTheDescriptor) {
  for (const Loop* loop : {&small_, &floppy_, &large_}) {
    SCOPED_TRACE(loop->Device);
    const DeviceDescription described = Describe(loop->Device);
    ASSERT_TRUE(described.Ok()) << described.Problem;
    const BlockDevice& device = described.Device;
    EXPECT_EQ(device.Size, static_cast<int64_t>(fs::file_size(loop->File)));
    EXPECT_EQ(device.Name, loop->Name());
    EXPECT_EQ(device.Disk, loop->Name());
    struct stat info {};
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system the node lies in.
    ASSERT_EQ(::stat(loop->Device.c_str(), &info), 0);
    EXPECT_EQ(device.Major, major(info.st_rdev));
    EXPECT_EQ(device.Minor, minor(info.st_rdev));
    EXPECT_EQ(device.LogicalBlockSize, 512);
    EXPECT_FALSE(device.Removable) << "loop devices are not removable";
    EXPECT_EQ(device.ModelText(), "");
    EXPECT_EQ(device.Mounts, std::vector<DeviceUse>{});
    EXPECT_EQ(device.Holders, std::vector<DeviceUse>{});
  }
}

// An empty layout written as a full disk needs 1,474,560 bytes, so all three devices are judged
// for the same write. The small one is not removable either, but reports only TooSmall, the
// concern that --force can't lift.
TEST_F(LoopDeviceTest, TheFloppySizedOnePassesTheLargeOneNeedsForceTheSmallOneNever) {
  struct Case {
    const Loop* Device;
    bool Force;
    std::optional<Concerns> Refused;
  };
  const Case cases[] = {
      {&floppy_, false, std::nullopt},
      {&large_, false, Concerns{DeviceConcern::NotRemovable, DeviceConcern::LargerThanFloppy}},
      {&large_, true, std::nullopt},
      {&small_, false, Concerns{DeviceConcern::TooSmall}},
      {&small_, true, Concerns{DeviceConcern::TooSmall}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Device->Device + (c.Force ? ", forced" : ""));
    const DeviceDescription described = Describe(c.Device->Device);
    ASSERT_TRUE(described.Ok()) << described.Problem;
    const std::optional<DeviceRefusal> refusal =
        JudgeDevice(described.Device, BytesNeeded(Layout(), true), c.Force, kComma);
    ASSERT_EQ(refusal.has_value(), c.Refused.has_value()) << (refusal ? refusal->Text : "");
    if (refusal) {
      EXPECT_EQ(refusal->Concerns, *c.Refused) << refusal->Text;
    }
  }
}

// Create on a disk: judged and written through one descriptor, before any
// byte changes. 700 bytes at row 1 and 60,000 at row 200, which end past
// the small device's 102,400 bytes.
TEST_F(LoopDeviceTest, CreateWritesADiskOnlyWhenItMayAndSaysWhyNot) {
  Layout layout;
  const std::string first = dir_.Write("first.bin", std::vector<char>(700, 'a'));
  const std::string second = dir_.Write("second.bin", std::vector<char>(60000, 'b'));
  ASSERT_TRUE(AddFile(layout, first, "", 0, 0, 1).Placed());
  // Row 200 starts at 199 * 512 = 101,888, still within the small device, and 60,000 bytes take
  // 118 sectors, the last one partly filled. The write therefore ends at (199 + 118) * 512 =
  // 162,304 bytes, the number in the first refusal: a partly filled sector counts whole.
  const SectorAddress at = AddressOfRow(200);
  ASSERT_TRUE(AddFile(layout, second, "", at.Head, at.Cylinder, at.Sector).Placed());
  // A filler that is neither zero nor a byte of the two files, so the comparison can tell bytes
  // left alone from bytes zeroed and from bytes written.
  const Bytes old(static_cast<size_t>(kDiskBytes), 0xF6);
  Bytes expected = old;
  std::fill_n(expected.begin(), 700, 'a');
  std::fill_n(expected.begin() + OffsetOfRow(200), 60000, 'b');

  struct Case {
    const char* Name;
    const Loop* Device;
    bool Force;
    bool FullDisk;
    std::string Refusal;  // empty: written
    bool Asks;            // the window would ask whether to write it anyway
  };
  const std::string needs = "the device ";
  const Case cases[] = {
      {"too small, even forced", &small_, true, false,
       needs + Quoted(small_.Name()) +
           " (102,400 bytes) is smaller than the 162,304 bytes the write needs",
       false},
      {"larger than a floppy", &large_, false, false,
       needs + Quoted(large_.Name()) +
           " (10,485,760 bytes) is not removable and is larger than a 2.88 MB floppy (2,949,120 "
           "bytes); --force writes it anyway",
       true},
      {"larger than a floppy, forced", &large_, true, false, {}, false},
      {"a floppy's size", &floppy_, false, false, {}, false},
      {"a floppy's size, full disk", &floppy_, false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Opened without O_EXCL: the descriptor stays open until TearDown and would otherwise keep
    // CreateImage from taking the device for itself.
    const int fd = Open(c.Device->Device, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // 102,400 for the small device and 1,474,560 for the other two, so only the first part of the
    // large one is filled and compared.
    const size_t size =
        static_cast<size_t>(std::min<int64_t>(kDiskBytes, fs::file_size(c.Device->File)));
    // Refilled for each case, since the large and the floppy-sized device come up twice and the
    // second case must not start from the first one's image. The fsync brings the filler to the
    // backing file, where the result is read.
    WriteThrough(fd, Bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_EQ(::fsync(fd), 0);
    CreateOptions options;
    options.Force = c.Force;
    options.FullDisk = c.FullDisk;

    // Asked before CreateImage, while the device is still as the case set it up, so both must come
    // to the same judgement.
    const std::optional<ImageRefusal> judged = OutputRefusal(layout, c.Device->Device, options);
    const CreateResult result = CreateImage(layout, c.Device->Device, {}, options);
    const Bytes now = ReadBacking(*c.Device, size);
    if (c.Refusal.empty()) {
      EXPECT_FALSE(judged) << judged->Why;
      EXPECT_TRUE(result.Created()) << result.Report->Text;
      // Without the full-disk option the bytes around the two files keep the old filler: Create
      // patches the disk and doesn't rewrite it.
      Bytes want = expected;
      // The full disk's zeros, wherever no file is.
      if (c.FullDisk) {
        want.assign(static_cast<size_t>(kDiskBytes), 0);
        std::fill_n(want.begin(), 700, 'a');
        std::fill_n(want.begin() + OffsetOfRow(200), 60000, 'b');
      }
      EXPECT_TRUE(now == want) << "the disk holds the image";
      continue;
    }
    EXPECT_EQ(judged ? judged->Why : "", c.Refusal) << "check and create judge alike";
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    ASSERT_TRUE(result.Report);
    EXPECT_EQ(result.Report->Text,
              std::string(kImageFailedText) + "\n" + Quoted(c.Device->Device) + ": " + c.Refusal);
    EXPECT_EQ(result.MayForce, c.Asks) << result.ForceQuestion;
    // A question is there exactly when forcing would help; the small device gets none, as no
    // answer could make it fit.
    EXPECT_EQ(result.ForceQuestion.empty(), !c.Asks);
    EXPECT_TRUE(now == Bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(size)))
        << "nothing was written";
  }

  // Mounted, it is never written: the exclusive open fails first.
  if (const std::string why = FormatAndMount(floppy_.Device, "mounted"); !why.empty()) {
    GTEST_SKIP() << "cannot mount " << floppy_.Device << ": " << why;
  }
  // Taken after the formatting and mounting, which write to the disk themselves; an earlier copy
  // would differ for that reason alone.
  const Bytes mounted = ReadBacking(floppy_, static_cast<size_t>(kDiskBytes));
  CreateOptions forced;
  forced.Force = true;
  const CreateResult result = CreateImage(layout, floppy_.Device, {}, forced);
  EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
  ASSERT_TRUE(result.Report);
  EXPECT_NE(result.Report->Text.find(Quoted(floppy_.Device) + ": in use: mounted, or being "
                                                              "written by another program"),
            std::string::npos)
      << result.Report->Text;
  EXPECT_TRUE(ReadBacking(floppy_, static_cast<size_t>(kDiskBytes)) == mounted);
}

// A disk's medium keeps its format whatever Create writes: a layout of
// another format is refused on it, fresh or not, its medium untouched.
TEST_F(LoopDeviceTest, ADiskOfAnotherFormatIsNotWritten) {
  // 80 * 2 * 9 * 512 = 737,280 bytes, half of what the device holds. The layout would fit, so the
  // refusal comes from the format and not from a lack of room.
  Layout layout(DiskFormat{80, 2, 9, 512});
  const std::string boot = dir_.Write("boot.bin", std::vector<char>(512, 'k'));
  ASSERT_TRUE(AddFile(layout, boot, "", 1, 0, 1).Placed());
  const Bytes before = ReadBacking(floppy_, static_cast<size_t>(kDiskBytes));
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh" : "patched");
    CreateOptions options;
    options.Fresh = fresh;
    const CreateResult result = CreateImage(layout, floppy_.Device, {}, options);
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    ASSERT_TRUE(result.Report);
    EXPECT_NE(result.Report->Text.find(Quoted(floppy_.Device) +
                                       ": it is 1,474,560 bytes, a 1.44M disk, and the layout "
                                       "lays out a 720K disk (737,280 bytes)"),
              std::string::npos)
        << result.Report->Text;
    EXPECT_TRUE(ReadBacking(floppy_, static_cast<size_t>(kDiskBytes)) == before);
  }
}

// verify holds the medium against the files, not the kernel's copy of
// what Create wrote: a medium that changed underneath is found.
TEST_F(LoopDeviceTest, VerifyReadsTheMediumOfADisk) {
  Layout layout;
  const std::string boot = dir_.Write("boot.bin", std::vector<char>(512, 'k'));
  ASSERT_TRUE(AddFile(layout, boot, "", 0, 0, 1).Placed());
  ASSERT_TRUE(CreateImage(layout, floppy_.Device, {}).Created());
  EXPECT_TRUE(VerifyImage(layout, floppy_.Device).AllMatch());
  // Read once through the cache, so that the kernel holds a copy to go stale.
  const int fd = Open(floppy_.Device, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Without this read there might be no copy in the kernel, and a verify that wrongly used the
  // cache would still find the changed medium.
  ReadBuffered(fd, 512);

  ChangeBacking(floppy_, Bytes(16, 'X'));
  const VerifyOutcome outcome = VerifyImage(layout, floppy_.Device);
  ASSERT_TRUE(outcome.Problem.empty()) << outcome.Problem;
  ASSERT_EQ(outcome.Runs.size(), 1u);
  // The file's first 16 bytes are now 'X' on the medium instead of 'k', so the one run differs
  // from its byte 0 on. A read from the stale copy would still have matched.
  EXPECT_EQ(outcome.Runs[0].Match, RunMatch::Differs);
  EXPECT_EQ(outcome.Runs[0].At, 0);
}

TEST_F(LoopDeviceTest, AMountedOneIsRefusedAndCannotBeOpenedExclusively) {
  // A space in the folder's name, which mountinfo writes as \040.
  if (const std::string why = FormatAndMount(floppy_.Device, "floppy mount"); !why.empty()) {
    GTEST_SKIP() << "cannot mount " << floppy_.Device << ": " << why;
  }
  const std::string mountPoint = dir_.Path("floppy mount");
  const DeviceDescription described = Describe(floppy_.Device);
  ASSERT_TRUE(described.Ok()) << described.Problem;
  EXPECT_EQ(described.Device.Mounts, (std::vector<DeviceUse>{{floppy_.Name(), mountPoint}}));
  // Forced and of a floppy's size, so nothing but the mount can be the cause of the refusal.
  const std::optional<DeviceRefusal> refusal =
      JudgeDevice(described.Device, kDiskBytes, true, kComma);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Text, "the device " + Quoted(floppy_.Name()) +
                               " (1,474,560 bytes) is mounted on " + Quoted(mountPoint));

  // Cleared so that an EBUSY left by an earlier call can't pass for this one's. The large device
  // below is the counter-check: the same flags open it, so it is the mount that makes the
  // difference.
  errno = 0;
  EXPECT_LT(Open(floppy_.Device, kOpenDeviceForWriting), 0);
  EXPECT_EQ(errno, EBUSY) << std::strerror(errno);
  EXPECT_GE(Open(large_.Device, kOpenDeviceForWriting), 0)
      << "an unmounted one opens: " << std::strerror(errno);
}

TEST_F(LoopDeviceTest, ADiskWithAMountedPartitionIsMountedItsOtherPartitionIsNot) {
  if (FindTool("partx").empty()) GTEST_SKIP() << "partx not found (util-linux)";
  // Two primary partitions of 4 MB in an MBR, at sectors 2048 and 12288.
  Bytes mbr(512);
  for (const auto& [entry, first] : {std::pair{0, 2048u}, {1, 12288u}}) {
    // The partition table starts at byte 446 with 16 bytes an entry: the type at offset 4, the
    // first sector at 8 and the sector count at 12, both little-endian. 12288 is 0x3000 and is
    // stored as 00 30 00 00. With 8192 sectors each, the second partition ends at sector 20480,
    // exactly the end of the 10 MB device.
    uint8_t* at = mbr.data() + 446 + 16 * entry;
    at[4] = 0x83;
    for (int i = 0; i < 4; ++i) {
      at[8 + i] = static_cast<uint8_t>(first >> (8 * i));
      at[12 + i] = static_cast<uint8_t>(8192u >> (8 * i));
    }
  }
  // The boot signature in the sector's last two bytes; without it the sector is not taken for a
  // partition table.
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  const int fd = Open(large_.Device, O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WriteThrough(fd, mbr);
  ASSERT_EQ(::fsync(fd), 0);
  const ToolRun added = RunTool("partx", {"-a", large_.Device});
  if (added.Status != 0) GTEST_SKIP() << "partx cannot add partitions: " << added.Output;
  partitioned_.push_back(large_.Device);
  // Linux puts a "p" before the partition number when the disk's name ends in a digit, as in
  // "loop3p1".
  const std::string first = large_.Device + "p1", second = large_.Device + "p2";
  // The device nodes can appear a little after partx returns, so this waits for both, at most 50 *
  // 20 ms = 1 second.
  for (int tries = 0; tries < 50 && !(fs::exists(first) && fs::exists(second)); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(first) && fs::exists(second)) << "no device nodes for the partitions";
  if (const std::string why = FormatAndMount(second, "second"); !why.empty()) {
    GTEST_SKIP() << "cannot mount " << second << ": " << why;
  }
  const std::string disk = large_.Name(), secondName = disk + "p2";
  const std::vector<DeviceUse> mounted{{secondName, dir_.Path("second")}};

  const DeviceDescription whole = Describe(large_.Device);
  ASSERT_TRUE(whole.Ok()) << whole.Problem;
  EXPECT_FALSE(whole.Device.IsPartition());
  // A mount on a partition counts as one of the whole disk, because writing the disk would
  // overwrite the partition too. The use keeps the partition's name, so the refusal can say which
  // one it is.
  EXPECT_EQ(whole.Device.Mounts, mounted);
  const std::optional<DeviceRefusal> refusal = JudgeDevice(whole.Device, kDiskBytes, true, kComma);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Text, "the device " + Quoted(disk) + " (10,485,760 bytes) is mounted on " +
                               Quoted(dir_.Path("second")) + " (its partition " +
                               Quoted(secondName) + ")");

  const DeviceDescription one = Describe(first);
  ASSERT_TRUE(one.Ok()) << one.Problem;
  EXPECT_EQ(one.Device.Name, disk + "p1");
  EXPECT_EQ(one.Device.Disk, disk);
  EXPECT_EQ(one.Device.Size, 8192 * 512);
  EXPECT_EQ(one.Device.Mounts, std::vector<DeviceUse>{}) << "its sister's mount is not its own";
  const DeviceDescription two = Describe(second);
  ASSERT_TRUE(two.Ok()) << two.Problem;
  EXPECT_EQ(two.Device.Mounts, mounted);

  // The kernel's exclusive open agrees with the description: the disk and the mounted partition
  // are busy, the other partition is free. The disk comes first on purpose, since the free
  // partition stays open exclusively once tried, and that alone would make the disk busy.
  for (const auto& [device, busy] :
       {std::pair{large_.Device, true}, {first, false}, {second, true}}) {
    SCOPED_TRACE(device);
    errno = 0;
    const int opened = Open(device, kOpenDeviceForWriting);
    EXPECT_EQ(opened < 0 && errno == EBUSY, busy) << std::strerror(errno);
  }
}

// sysfs as a USB floppy drive's partition would have it, standing for one
// of the loop devices: the size is the device's own, the rest the tree's.
TEST_F(LoopDeviceTest, APartitionIsJudgedByItsDisksSysfs) {
  const DeviceDescription real = Describe(floppy_.Device);
  ASSERT_TRUE(real.Ok()) << real.Problem;
  const fs::path sys = dir_.Path("sys");
  const fs::path disk = sys / "devices/pci0000:00/usb1/1-1/host6/block/sdz";
  const fs::path part = disk / "sdz1";
  // Makes the folders above the file as needed, so the entries below can come in any order.
  const auto put = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  // Only the disk has `removable`, the vendor and the model; the partition's folder lies inside
  // the disk's, and these facts have to be fetched from there. Vendor and model are padded with
  // spaces as SCSI devices give them, and the description must come without the padding.
  put(disk / "dev", "8:240\n");
  put(disk / "removable", "1\n");
  put(disk / "device/vendor", "TEAC    \n");
  put(disk / "device/model", "FD-05PUB        \n");
  fs::create_directories(disk / "holders");
  put(part / "dev", "8:241\n");
  put(part / "partition", "1\n");
  put(part / "holders/dm-7/dev", "253:7\n");
  fs::create_directories(sys / "dev/block");
  // sysfs links each device number to its folder under dev/block. The link carries the loop
  // device's real number, so a descriptor of the loop device leads to the made-up partition,
  // although that partition's own `dev` file says 8:241.
  const std::string number =
      std::to_string(real.Device.Major) + ":" + std::to_string(real.Device.Minor);
  fs::create_directory_symlink(part, sys / "dev/block" / number);

  // The disk mounted by its number; the partition by its source alone, as
  // btrfs shows its devices; another disk, which is none of its business.
  put(dir_.Path("mountinfo"),
      "40 28 8:240 / /media/TEAC\\040floppy rw - vfat /dev/sdz rw\n"
      "41 28 0:50 / /mnt/b rw - btrfs " +
          floppy_.Device +
          " rw\n"
          "42 28 8:0 / / rw - ext4 /dev/sda rw\n");
  put(dir_.Path("swaps"), "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n" + floppy_.Device +
                              "  partition\t1436\t0\t-2\n/swap\\040file  file\t1000\t0\t-3\n");
  const DeviceSources sources{sys.string(), dir_.Path("mountinfo"), dir_.Path("swaps")};

  const DeviceDescription described = Describe(floppy_.Device, sources);
  ASSERT_TRUE(described.Ok()) << described.Problem;
  const BlockDevice& device = described.Device;
  EXPECT_EQ(device.Name, "sdz1");
  EXPECT_EQ(device.Disk, "sdz");
  EXPECT_TRUE(device.IsPartition());
  EXPECT_TRUE(device.Removable);
  EXPECT_EQ(device.Vendor, "TEAC");
  EXPECT_EQ(device.Model, "FD-05PUB");
  EXPECT_EQ(device.Size, kDiskBytes);
  // The first mount is found by its number 8:240, the disk's. The second has the number 0:50,
  // which belongs to no disk, and is found through its source path. The root file system on 8:0
  // matches neither way and is left out, as is the swap file below.
  EXPECT_EQ(device.Mounts,
            (std::vector<DeviceUse>{{"sdz", "/media/TEAC floppy"}, {"sdz1", "/mnt/b"}}));
  EXPECT_EQ(device.Swaps, (std::vector<DeviceUse>{{"sdz1", floppy_.Device}}));
  EXPECT_EQ(device.Holders, (std::vector<DeviceUse>{{"sdz1", "dm-7"}}));
  const std::optional<DeviceRefusal> refusal = JudgeDevice(device, kDiskBytes, true, kComma);
  ASSERT_TRUE(refusal);
  // Uses of the partition itself stand without an addition; only the mount of its disk gets "(its
  // disk "sdz")". Each kind of use has its own clause, joined by commas and a last "and".
  EXPECT_EQ(refusal->Text,
            "the partition \"sdz1\" of \"sdz\" (1,474,560 bytes, \"TEAC FD-05PUB\") is mounted on "
            "\"/media/TEAC floppy\" (its disk \"sdz\") and \"/mnt/b\", is in use as swap " +
                Quoted(floppy_.Device) + " and is held by \"dm-7\"");

  // With nothing of it in sysfs, it is named by its number and may be
  // anything, so it counts as not removable.
  fs::create_directory(dir_.Path("empty"));
  const DeviceDescription unknown =
      Describe(large_.Device, {dir_.Path("empty"), dir_.Path("mountinfo"), dir_.Path("swaps")});
  ASSERT_TRUE(unknown.Ok()) << unknown.Problem;
  EXPECT_EQ(unknown.Device.Name,
            std::to_string(unknown.Device.Major) + ":" + std::to_string(unknown.Device.Minor));
  EXPECT_FALSE(unknown.Device.Removable);
}

// The two tables are not treated alike. Without the mount table a mounted device could pass for a
// free one, so the description fails; without a swap table there is simply no swap, and the
// description stands.
TEST_F(LoopDeviceTest, WhatCannotBeDescribedSaysWhy) {
  const std::string missing = dir_.Path("no-mountinfo");
  const DeviceDescription noMounts = Describe(floppy_.Device, {"/sys", missing, "/proc/swaps"});
  EXPECT_EQ(noMounts.Problem, "whether it is mounted cannot be told: " + Quoted(missing) +
                                  " cannot be read: No such file or directory");
  const DeviceDescription noSwaps =
      Describe(floppy_.Device, {"/sys", "/proc/self/mountinfo", dir_.Path("no-swaps")});
  EXPECT_TRUE(noSwaps.Ok()) << "a kernel without swap has no /proc/swaps: " << noSwaps.Problem;

  // A regular file opens like a device, so the functions have to find out from the descriptor
  // itself what it is and refuse with the same words.
  const int file = Open(floppy_.File, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(IsBlockDevice(file));
  EXPECT_EQ(DescribeDevice(file).Problem, "it is not a block device");
  EXPECT_EQ(ReadDeviceDirect(file, 512).Problem, "it is not a block device");
}

TEST_F(LoopDeviceTest, AFlushPutsTheBytesOnTheMediumAndDropsTheKernelsCopy) {
  const int fd = Open(floppy_.Device, kOpenDeviceForWriting);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const Bytes written = Pattern(8192, 1);
  WriteThrough(fd, written);
  // Checks the test's own ground: the write must still be in the kernel's copy only, or the
  // comparison after the flush would prove nothing.
  ASSERT_NE(ReadBacking(floppy_, written.size()), written)
      << "written back before the flush: the test cannot tell a flush from none";

  const FlushResult flushed = FlushDevice(fd);
  EXPECT_EQ(flushed.Outcome, FlushOutcome::Flushed) << flushed.Problem;
  EXPECT_EQ(flushed.Problem, "");
  EXPECT_EQ(ReadBacking(floppy_, written.size()), written);

  // Read after the flush, the device shows the medium, not the write.
  const Bytes changed = Pattern(8192, 99);
  // The medium now differs from what was written through the descriptor. Had the flush left the
  // kernel's copy in place, the buffered read would return the old bytes.
  ChangeBacking(floppy_, changed);
  EXPECT_EQ(ReadBuffered(fd, changed.size()), changed);
}

TEST_F(LoopDeviceTest, AFailedFlushSaysWhichStepAndWhy) {
  // The one that users meet: writing a floppy without root, whose
  // descriptor may flush but not drop the kernel's copy.
  const int fd = Open(floppy_.Device, kOpenDeviceForWriting);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  WriteThrough(fd, Pattern(512, 3));
  // The child reports through a pipe, since a failed expectation in a forked process would not
  // count in the parent. It sends the outcome's number with the problem's text right behind it.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // The group goes first, because a process that has given up root may no longer change it. The
    // descriptor was opened as root and stays usable, so fsync still works, while dropping the
    // kernel's copy needs a right that is checked at the call. Exit status 2 means the rights
    // could not be dropped, 1 that the report was not sent whole.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const FlushResult result = FlushDevice(fd);
    const std::string said = std::to_string(static_cast<int>(result.Outcome)) + result.Problem;
    const bool sent =
        ::write(report[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  // The parent has closed its own writing end just above; with that still open, the loop below
  // would never see the end of the pipe and would wait forever.
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked before the text, so a child that could not drop its rights shows up as such and not as
  // a wrong message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not say";
  EXPECT_EQ(said, std::to_string(static_cast<int>(FlushOutcome::CacheKept)) +
                      "the written bytes are on it, but the kernel's copy of them cannot be "
                      "dropped: " +
                      std::strerror(EACCES));

  // fsync works on a regular file, but the request to drop a block device's copy doesn't apply to
  // one and fails with ENOTTY. The first step succeeded, so the outcome is CacheKept and not
  // NotFlushed.
  const int file = Open(floppy_.File, O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // Closing a duplicate gives a number that was valid a moment ago and now belongs to nothing.
  // Nothing may be opened between here and the loop, or the number could be handed out again and
  // the flush would not fail with EBADF.
  const int closed = ::dup(file);
  ::close(closed);
  struct Case {
    const char* Name;
    int Fd;
    FlushResult Expected;
  };
  const Case cases[] = {
      {"a file, which has no kernel's copy to drop",
       file,
       {FlushOutcome::CacheKept,
        "the written bytes are on it, but the kernel's copy of them cannot be dropped: " +
            std::string(std::strerror(ENOTTY))}},
      {"a closed descriptor",
       closed,
       {FlushOutcome::NotFlushed,
        "cannot flush the written bytes to it: " + std::string(std::strerror(EBADF))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FlushResult result = FlushDevice(c.Fd);
    EXPECT_EQ(result.Outcome, c.Expected.Outcome);
    EXPECT_EQ(result.Problem, c.Expected.Problem);
  }
}

TEST_F(LoopDeviceTest, AReadForVerifyReturnsWhatWasWritten) {
  const int fd = Open(floppy_.Device, kOpenDeviceForWriting);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const Bytes written = Pattern(kDiskBytes, 5);
  WriteThrough(fd, written);
  ASSERT_EQ(FlushDevice(fd).Outcome, FlushOutcome::Flushed);
  // Kept for comparison after the reads, which may change the descriptor's flags only while they
  // run. A flag left behind would alter later reads and writes on it.
  const int flags = ::fcntl(fd, F_GETFL);

  // Whole disks and lengths that end inside a block.
  for (const size_t count : {size_t{1000}, size_t{512}, size_t{kDiskBytes}}) {
    SCOPED_TRACE(count);
    // 1,000 bytes end 488 bytes into the second block of 512, and exactly 1,000 must come back,
    // not the 1,024 of the two whole blocks.
    const DeviceRead read = ReadDeviceDirect(fd, static_cast<int64_t>(count));
    ASSERT_TRUE(read.Ok()) << read.Problem;
    EXPECT_EQ(read.Bytes, Bytes(written.begin(), written.begin() + count));
  }
  EXPECT_EQ(::fcntl(fd, F_GETFL), flags) << "the descriptor's flags are put back";
  // Asking for nothing gives an empty result.
  EXPECT_EQ(ReadDeviceDirect(fd, 0).Bytes, Bytes{});
}

TEST_F(LoopDeviceTest, AReadForVerifyReadsTheMediumNotTheKernelsCopy) {
  const int fd = Open(floppy_.Device, kOpenDeviceForWriting);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const Bytes written = Pattern(4096, 7);
  WriteThrough(fd, written);
  // fsync writes the bytes out but leaves the kernel's copy in place, unlike FlushDevice, and this
  // test needs that copy to be there and out of date.
  ASSERT_EQ(::fsync(fd), 0);
  const Bytes medium = Pattern(4096, 8);
  ChangeBacking(floppy_, medium);
  // Makes sure the two sources really differ: the buffered read still gives the first pattern
  // while the medium holds the second.
  ASSERT_EQ(ReadBuffered(fd, written.size()), written)
      << "the kernel kept no copy: the test cannot tell a read past it from one through it";

  const DeviceRead read = ReadDeviceDirect(fd, static_cast<int64_t>(medium.size()));
  ASSERT_TRUE(read.Ok()) << read.Problem;
  EXPECT_EQ(read.Bytes, medium);
}

TEST_F(LoopDeviceTest, AReadPastTheEndGivesWhatTheDeviceHolds) {
  const int fd = Open(small_.Device, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Asks for 1,474,560 bytes of a device that holds 102,400. Reaching the end early is no problem
  // to report; the result is just shorter, so a caller has to look at its size.
  const DeviceRead read = ReadDeviceDirect(fd, kDiskBytes);
  ASSERT_TRUE(read.Ok()) << read.Problem;
  EXPECT_EQ(read.Bytes.size(), static_cast<size_t>(kSmallBytes));
}

}  // namespace
}  // namespace sectorsmith
