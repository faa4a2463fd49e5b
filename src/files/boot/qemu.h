#pragma once

// QEMU, which boots the disk: where its program is, the one command line
// and the one start (StartQemu) both the window and `boot` run it with,
// the process itself and, for a boot nobody sees, its monitor (QMP on a
// unix socket), through which the text screen is read out of guest memory.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/io/file_io.h"
#include "layout/disk_format.h"

namespace sectorsmith {

// The Debian package that has qemu-system-i386.
inline constexpr std::string_view kQemuPackage = "qemu-system-x86";
// The programs looked for on PATH, in this order.
inline constexpr std::string_view kQemuPrograms[] = {"qemu-system-i386", "qemu-system-x86_64"};

struct FoundQemu {
  std::string Program;  // a path that can be run; empty when none
  std::string Problem;  // why not, naming the package; empty when found
};

// `given` when not empty (a path, or a name looked up on PATH), else the
// first of kQemuPrograms on `searchPath` (PATH's value).
FoundQemu FindQemu(const std::string& given, const std::string& searchPath);
// The same, searching the process's own PATH.
FoundQemu FindQemu(const std::string& given = {});

struct QemuSetup {
  std::string Disk;    // the private copy, as long as Format's disk
  DiskFormat Format = kFloppy144;  // the floppy's format, which picks QEMU's drive
  std::string Folder;  // the private folder: the monitor's socket, the serial line, the screen
  // No window: -display none, the serial line to a file in Folder, and a
  // guest that resets ends QEMU instead of booting again.
  bool Headless = true;
  bool DebugExit = false;  // isa-debug-exit at 0xF4: the guest's code is QEMU's exit
  // -name: tells this QEMU apart in a process list; empty, none.
  std::string Name;
};

// Paths in the setup's folder.
std::string MonitorSocket(const QemuSetup& setup);
std::string SerialLog(const QemuSetup& setup);
// QEMU's own standard output and error.
std::string QemuLog(const QemuSetup& setup);

// The last lines QEMU said about itself in its log at `logPath` (its last
// 4096 bytes, trimmed); empty when there are none or it cannot be read.
std::string QemuSaid(const std::string& logPath);

// QEMU's floppy drive for a disk of `format` (its drive-type): the drive
// the format is written in, "144" (3.5-inch, 1.44 MB) for 720K, 1.44M, DMF
// and 1.72M, "288" for 2.88M, "120" (5.25-inch, 1.2 MB) for 1.2M and the
// 40-cylinder formats; "auto" for a shape of its own, which QEMU then
// matches by the disk's size alone. In a 1.44 MB drive QEMU lays a 360K
// disk out as 80 cylinders of one side, and a 1.2M one as 1.44M.
std::string_view QemuDriveType(const DiskFormat& format);

// QEMU's arguments, after the program, for `setup`: the floppy, booted
// first, in the drive its format needs, no network, no other drive, the
// monitor on a private socket.
std::vector<std::string> QemuArguments(const QemuSetup& setup);

// The guest's exit code under isa-debug-exit: QEMU exits with
// (code << 1) | 1, so the code is the status shifted back.
constexpr int DebugExitCode(int exitStatus) { return exitStatus >> 1; }

// The PC's text screen at 0xB8000: 80 x 25 cells of character and
// attribute.
inline constexpr uint32_t kTextScreenAddress = 0xB8000;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kTextScreenBytes = size_t{kScreenColumns} * kScreenRows * 2;

// The screen's 25 lines from its cells, code page 437 in UTF-8, each with
// its trailing spaces trimmed. Cells past the end of `cells` are blank.
std::vector<std::string> ScreenLines(std::span<const uint8_t> cells);

// The processes, other than zombies, that still hold on to a private
// folder: those whose command line names a path in `folder`, and those in
// one of the process `groups`. Read from /proc; empty when none.
std::vector<pid_t> ProcessesOf(const std::string& folder, std::span<const pid_t> groups = {});

// A process of its own that outlives us, even a kill -9: should we die
// before ending QEMU and removing its folder, it ends QEMU's whole process
// group (told to it by QEMU's child itself, see QemuProcess::Start) and any
// process still naming the folder, waits until they are gone, and removes
// the folder. The kernel's parent-death signal reaches only our direct
// child, which for a --qemu wrapper script is the shell, not QEMU.
class QemuWatchdog {
 public:
  QemuWatchdog() = default;
  ~QemuWatchdog() { Release(); }
  QemuWatchdog(const QemuWatchdog&) = delete;
  QemuWatchdog& operator=(const QemuWatchdog&) = delete;

  // Starts one for `folder` (made already). The system's reason when it
  // could not. A watchdog already started is released first.
  std::optional<std::string> Start(const std::string& folder);
  // The descriptor QEMU's child tells its group through; -1 when none.
  int Fd() const { return pipe_.Get(); }
  // QEMU has been ended and the folder removed by us: the watchdog ends,
  // touching nothing. Nothing when none runs.
  void Release();

 private:
  pid_t pid_ = -1;
  Descriptor pipe_;
};

// A QEMU started by us and ended by us, whatever happens: it runs in a
// process group of its own, which End kills, the kernel kills it should we
// die first (PR_SET_PDEATHSIG), and a QemuWatchdog given to Start ends its
// group should we die outright, so that no path leaves one running.
class QemuProcess {
 public:
  QemuProcess() = default;
  ~QemuProcess() { Kill(); }
  QemuProcess(const QemuProcess&) = delete;
  QemuProcess& operator=(const QemuProcess&) = delete;

  // Starts `program` with `args`, its standard input empty, its standard
  // output and error into `logPath`. The system's reason when it could not
  // be run (a missing program is told by the exec's own error).
  // `watchdog`, when given, is told QEMU's group before the exec.
  std::optional<std::string> Start(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& logPath,
                                   const QemuWatchdog* watchdog = nullptr);

  bool Running() const { return pid_ > 0 && !status_; }
  pid_t Pid() const { return pid_; }
  // Whether it has ended, without waiting; its wait status once it has.
  std::optional<int> Ended();
  // Waits up to `wait` for it to end by itself.
  std::optional<int> WaitEnded(std::chrono::milliseconds wait);
  // SIGKILL to its whole group, then reaped. Nothing when it has ended.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts QEMU, `program`, on `setup` as every front end does: `watchdog`
// started for setup.Folder first, then `process` with
// QemuArguments(setup), its output into QemuLog(setup), the watchdog told
// its group. The system's reason when either could not; the caller removes
// the folder and releases the watchdog then, as when QEMU ends.
std::optional<std::string> StartQemu(QemuProcess& process, QemuWatchdog& watchdog,
                                     const std::string& program, const QemuSetup& setup);

// The monitor of one QEMU, spoken to in QMP.
class QemuMonitor {
 public:
  QemuMonitor();
  ~QemuMonitor();
  QemuMonitor(const QemuMonitor&) = delete;
  QemuMonitor& operator=(const QemuMonitor&) = delete;

  // Connects to the socket at `path`, retrying until QEMU has made it, and
  // leaves the greeting's negotiation done. Gives up when `deadline`
  // passes, `process` ends or `giveUp` says so (a signal came). Why not,
  // when it could not.
  std::optional<std::string> Connect(const std::string& path, QemuProcess& process,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::function<bool()>& giveUp);
  // `size` bytes of guest memory from `address` (the text screen's cells,
  // the BIOS's video mode), saved by QEMU into `file` (pmemsave) and read
  // back: faster than the monitor's xp in hex, and the bytes as they are.
  // nullopt when the monitor did not answer.
  std::optional<std::vector<uint8_t>> ReadMemory(uint32_t address, size_t size,
                                                 const std::string& file);
  // A PNG of the screen as the guest shows it now, text or graphics,
  // written by QEMU to `file` (screendump). Why not, when it could not.
  std::optional<std::string> Screenshot(const std::string& file);
  // Asks QEMU to quit; it does not wait for the process to end.
  void Quit();
  bool Connected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sectorsmith
