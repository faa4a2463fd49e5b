#include "files/boot/qemu.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "files/io/file_io.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::string PackageHint() {
  return "QEMU comes in the Debian package " + std::string(kQemuPackage) + " (apt install " +
         std::string(kQemuPackage) + ")";
}

// Whether `path` is a file we may run.
bool Runnable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string OnPath(const std::string& name, const std::string& searchPath) {
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t colon = searchPath.find(':', start);
    if (colon == std::string::npos) colon = searchPath.size();
    // An empty entry is the current folder, as the shell takes it.
    std::string folder = searchPath.substr(start, colon - start);
    if (folder.empty()) folder = ".";
    if (const std::string path = folder + "/" + name; Runnable(path)) return path;
    start = colon + 1;
  }
  return {};
}

// A path inside one of QEMU's "key=value,..." options: a comma in it is
// written twice.
std::string OptionValue(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    escaped += c;
    if (c == ',') escaped += ',';
  }
  return escaped;
}

// The text of a small file under /proc, as far as it goes; empty when
// the process has gone.
std::string ProcText(const std::string& path) {
  Opened file = OpenPath(path, O_RDONLY);
  if (!file.Fd.Ok()) return {};
  std::string text(65536, '\0');
  size_t got = 0;
  if (ReadAt(file.Fd.Get(), 0, std::span(text.data(), text.size()), got) != 0) return {};
  text.resize(got);
  return text;
}

// How long a watchdog waits for QEMU's processes to go before it removes
// their folder anyway.
constexpr std::chrono::seconds kWatchdogWait(5);

// The watchdog's life: groups come through `fd` as numbers, a 0 says all
// is done, and the end of file says the starter died first.
[[noreturn]] void Watch(int fd, const std::string& folder) {
  std::vector<pid_t> groups;
  while (true) {
    int32_t message = 0;
    size_t got = 0;
    if (ReadOn(fd, std::span(reinterpret_cast<char*>(&message), sizeof message), got) != 0 ||
        got != sizeof message) {
      break;
    }
    if (message == 0) ::_exit(0);
    groups.push_back(message);
  }
  const Clock::time_point until = Clock::now() + kWatchdogWait;
  while (true) {
    for (const pid_t group : groups) ::kill(-group, SIGKILL);
    const std::vector<pid_t> left = ProcessesOf(folder, groups);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    if (left.empty() || Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RemoveTree(folder);
  ::_exit(0);
}

}  // namespace

FoundQemu FindQemu(const std::string& given, const std::string& searchPath) {
  if (!given.empty()) {
    // A bare name is looked up as the shell would; a path is taken as it is.
    const std::string path = given.find('/') == std::string::npos ? OnPath(given, searchPath) : given;
    if (!path.empty() && Runnable(path)) return {path, {}};
    std::string why = "not found on PATH";
    if (!path.empty()) {
      struct stat status {};
      why = ::stat(path.c_str(), &status) != 0 ? ErrorText(errno)
            : S_ISDIR(status.st_mode)          ? "it is a folder"
                                               : "it is not a program we may run";
    }
    return {{}, "cannot run QEMU " + Quoted(OneLine(given)) + ": " + why + "; " + PackageHint()};
  }
  for (const std::string_view name : kQemuPrograms) {
    if (std::string path = OnPath(std::string(name), searchPath); !path.empty()) return {path, {}};
  }
  return {{},
          "QEMU is not installed: neither " + std::string(kQemuPrograms[0]) + " nor " +
              std::string(kQemuPrograms[1]) + " is on PATH; install the Debian package " +
              std::string(kQemuPackage) + " (apt install " + std::string(kQemuPackage) + ")"};
}

FoundQemu FindQemu(const std::string& given) {
  const char* path = std::getenv("PATH");
  return FindQemu(given, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string MonitorSocket(const QemuSetup& setup) { return setup.Folder + "/monitor.sock"; }
std::string SerialLog(const QemuSetup& setup) { return setup.Folder + "/serial.log"; }
std::string QemuLog(const QemuSetup& setup) { return setup.Folder + "/qemu.log"; }

std::string QemuSaid(const std::string& logPath) {
  Opened log = OpenPath(logPath, O_RDONLY);
  if (!log.Fd.Ok()) return {};
  std::string text(4096, '\0');
  size_t got = 0;
  struct stat status {};
  const int64_t from =
      ::fstat(log.Fd.Get(), &status) == 0 && status.st_size > 4096 ? status.st_size - 4096 : 0;
  if (ReadAt(log.Fd.Get(), from, std::span(text.data(), text.size()), got) != 0) return {};
  text.resize(got);
  return Trim(text);
}

std::string_view QemuDriveType(const DiskFormat& format) {
  const NamedFormat* named = NamedFormatOf(format);
  if (named == nullptr) return "auto";
  if (format.Cylinders <= 40 || format.SectorsPerTrack == 15) return "120";
  if (format.SectorsPerTrack > 21) return "288";
  return "144";
}

std::vector<std::string> QemuArguments(const QemuSetup& setup) {
  std::vector<std::string> args = {
      // Nothing but what is asked for below: no CD-ROM, no network card,
      // no default monitor or serial line. The VGA card is asked back,
      // since its text screen is what a boot sector prints to.
      "-nodefaults", "-vga", "std",
      // The copy as the first floppy drive, of the kind its format needs,
      // booted first.
      "-drive", "file=" + OptionValue(setup.Disk) + ",if=none,format=raw,id=fd0",
      "-device", "floppy,unit=0,drive=fd0,drive-type=" + std::string(QemuDriveType(setup.Format)),
      "-boot", "order=a",
      "-nic", "none",
      "-qmp", "unix:" + OptionValue(MonitorSocket(setup)) + ",server=on,wait=off"};
  if (!setup.Name.empty()) args.insert(args.end(), {"-name", OptionValue(setup.Name)});
  if (setup.Headless) {
    args.insert(args.end(), {"-display", "none", "-serial", "file:" + OptionValue(SerialLog(setup)),
                             "-no-reboot"});
  } else {
    // The serial line where the user can see it: QEMU's own window has a
    // tab for it.
    args.insert(args.end(), {"-serial", "vc"});
  }
  if (setup.DebugExit) {
    args.insert(args.end(), {"-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"});
  }
  return args;
}

std::vector<std::string> ScreenLines(std::span<const uint8_t> cells) {
  std::vector<std::string> lines;
  lines.reserve(kScreenRows);
  for (int row = 0; row < kScreenRows; ++row) {
    std::string characters(kScreenColumns, '\0');
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t at = (size_t{static_cast<size_t>(row)} * kScreenColumns + column) * 2;
      if (at < cells.size()) characters[static_cast<size_t>(column)] = static_cast<char>(cells[at]);
    }
    lines.push_back(TrimRight(DecodeCodePage437(characters)));
  }
  return lines;
}

std::vector<pid_t> ProcessesOf(const std::string& folder, std::span<const pid_t> groups) {
  std::vector<pid_t> found;
  const std::string named = folder + "/";
  const pid_t self = ::getpid();
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid == self) continue;
    // "pid (name) state ppid pgrp ...": the name may hold anything, even
    // a ')', so the fields are read after the last one.
    const std::string stat = ProcText(it->path().string() + "/stat");
    const size_t close = stat.rfind(')');
    char state = 0;
    int parent = 0, group = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) {
      continue;
    }
    // A zombie holds nothing; its reaper may be slow, or never come.
    if (state == 'Z' || state == 'X') continue;
    if (std::find(groups.begin(), groups.end(), group) != groups.end() ||
        ProcText(it->path().string() + "/cmdline").find(named) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

std::optional<std::string> QemuWatchdog::Start(const std::string& folder) {
  Release();
  Descriptor readEnd, writeEnd;
  if (const int error = MakePipe(readEnd, writeEnd); error != 0) {
    return "cannot start QEMU's watchdog: " + ErrorText(error);
  }
  Opened empty = OpenPath("/dev/null", O_RDWR);
  if (!empty.Fd.Ok()) return "cannot open /dev/null: " + ErrorText(empty.Error);
  const pid_t pid = ::fork();
  if (pid < 0) return "cannot start QEMU's watchdog: " + ErrorText(errno);
  if (pid == 0) {
    // Only the pipe's read end kept: the end of file that tells of our
    // starter's death comes once its write end is closed everywhere, and
    // no file or lock of the starter's is held past its end.
    writeEnd.Close();
    ::setpgid(0, 0);
    // Not ended by what ends the starter: a Ctrl+C to the terminal's
    // group, a closed terminal, a kill of the group it started in.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
      ::signal(signal, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int fd = 3;
    if (::dup2(empty.Fd.Get(), STDIN_FILENO) < 0 || ::dup2(empty.Fd.Get(), STDOUT_FILENO) < 0 ||
        ::dup2(empty.Fd.Get(), STDERR_FILENO) < 0 || ::dup2(readEnd.Get(), fd) < 0) {
      ::_exit(1);
    }
    ::close_range(fd + 1, ~0U, 0);
    Watch(fd, folder);
  }
  pid_ = pid;
  pipe_ = std::move(writeEnd);
  return std::nullopt;
}

void QemuWatchdog::Release() {
  if (pid_ <= 0) return;
  const int32_t done = 0;
  size_t put = 0;
  WriteOn(pipe_.Get(), std::span(reinterpret_cast<const uint8_t*>(&done), sizeof done), put);
  pipe_ = Descriptor();
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

namespace {

// What QEMU's child does between fork and exec: a process group of its
// own, which the starter ends whole; that group told to `watchdog` (when
// not -1); SIGKILL from the kernel should `parent` die; no signal blocked
// or caught. Only async-signal-safe calls. False when `parent` has died
// already: the child must _exit.
bool EnterQemuChild(pid_t parent, int watchdog) noexcept {
  ::setpgid(0, 0);
  if (watchdog >= 0) {
    // The group is this process's number; told before the exec, so that
    // no moment passes in which QEMU runs and the watchdog does not know.
    const int32_t group = ::getpid();
    size_t put = 0;
    WriteOn(watchdog, std::span(reinterpret_cast<const uint8_t*>(&group), sizeof group), put);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Should the parent have died before the prctl, nobody would kill us:
  // the parent is no longer the one that forked.
  if (::getppid() != parent) return false;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
  return true;
}

}  // namespace

std::optional<std::string> QemuProcess::Start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::string& logPath,
                                              const QemuWatchdog* watchdog) {
  Kill();
  status_.reset();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  Opened log = OpenPath(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!log.Fd.Ok()) return "cannot make QEMU's log " + Quoted(logPath) + ": " + ErrorText(log.Error);
  Opened empty = OpenPath("/dev/null", O_RDONLY);
  if (!empty.Fd.Ok()) return "cannot open /dev/null: " + ErrorText(empty.Error);
  // The exec's failure comes back through this pipe; a successful exec
  // closes it (O_CLOEXEC) with nothing written.
  Descriptor reportRead, reportWrite;
  if (const int error = MakePipe(reportRead, reportWrite); error != 0) {
    return "cannot start QEMU: " + ErrorText(error);
  }
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return "cannot start QEMU: " + ErrorText(errno);
  if (pid == 0) {
    const auto report = [&](int error) {
      size_t put = 0;
      WriteOn(reportWrite.Get(), std::span(reinterpret_cast<const uint8_t*>(&error), sizeof error),
              put);
    };
    if (!EnterQemuChild(parent, watchdog ? watchdog->Fd() : -1)) ::_exit(127);
    if (::dup2(empty.Fd.Get(), STDIN_FILENO) < 0 || ::dup2(log.Fd.Get(), STDOUT_FILENO) < 0 ||
        ::dup2(log.Fd.Get(), STDERR_FILENO) < 0) {
      report(errno);
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    report(errno);
    ::_exit(127);
  }
  // Set from both sides, so that the group exists whichever runs first.
  ::setpgid(pid, pid);
  pid_ = pid;
  reportWrite.Close();
  int error = 0;
  size_t got = 0;
  ReadOn(reportRead.Get(), std::span(reinterpret_cast<char*>(&error), sizeof error), got);
  reportRead.Close();
  if (got == sizeof error) {
    WaitEnded(std::chrono::milliseconds(1000));
    Kill();
    return "cannot run QEMU " + Quoted(OneLine(program)) + ": " + ErrorText(error);
  }
  return std::nullopt;
}

std::optional<std::string> StartQemu(QemuProcess& process, QemuWatchdog& watchdog,
                                     const std::string& program, const QemuSetup& setup) {
  if (std::optional<std::string> problem = watchdog.Start(setup.Folder)) return problem;
  return process.Start(program, QemuArguments(setup), QemuLog(setup), &watchdog);
}

std::optional<int> QemuProcess::Ended() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_) status_ = status;
  return status_;
}

std::optional<int> QemuProcess::WaitEnded(std::chrono::milliseconds wait) {
  const Clock::time_point until = Clock::now() + wait;
  while (!Ended() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return status_;
}

void QemuProcess::Kill() {
  if (pid_ <= 0) return;
  // The whole group, while QEMU is not reaped and its number still names
  // it: whatever QEMU may have started goes with it.
  if (!status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  pid_ = -1;
}

struct QemuMonitor::State {
  Descriptor Socket;
  std::string Buffer;  // read but not yet taken, up to the next line

  // The next line that is not an event; nullopt when the monitor went
  // quiet for `wait` or closed.
  std::optional<json> Answer(std::chrono::milliseconds wait) {
    const Clock::time_point until = Clock::now() + wait;
    while (true) {
      for (size_t end; (end = Buffer.find('\n')) != std::string::npos;) {
        const std::string line = Buffer.substr(0, end);
        Buffer.erase(0, end + 1);
        json message = json::parse(line, nullptr, false);
        if (message.is_discarded() || message.contains("event")) continue;
        return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{Socket.Get(), POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) return std::nullopt;  // a signal: let the caller look
      if (polled <= 0) return std::nullopt;
      char chunk[4096];
      size_t got = 0;
      if (ReadOn(Socket.Get(), chunk, got) != 0 || got == 0) return std::nullopt;
      Buffer.append(chunk, got);
    }
  }

  std::optional<json> Execute(const json& command, std::chrono::milliseconds wait) {
    const std::string line = command.dump() + "\n";
    size_t sent = 0;
    if (SendOn(Socket.Get(), line, sent) != 0) return std::nullopt;
    return Answer(wait);
  }
};

QemuMonitor::QemuMonitor() : state_(std::make_unique<State>()) {}
QemuMonitor::~QemuMonitor() = default;

bool QemuMonitor::Connected() const { return state_->Socket.Ok(); }

std::optional<std::string> QemuMonitor::Connect(const std::string& path, QemuProcess& process,
                                                Clock::time_point deadline,
                                                const std::function<bool()>& giveUp) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return "the monitor's socket path " + Quoted(path) + " is too long for a socket";
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int lastError = ENOENT;
  while (true) {
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Ok()) return "cannot make a socket: " + ErrorText(errno);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      state_->Socket = std::move(socket);
      break;
    }
    lastError = errno;
    if (process.Ended()) return "QEMU ended before its monitor could be reached";
    if (giveUp && giveUp()) return "stopped before QEMU's monitor answered";
    if (Clock::now() >= deadline) {
      return "QEMU's monitor did not answer at " + Quoted(path) + ": " + ErrorText(lastError);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(100),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  const std::optional<json> greeting = state_->Answer(left());
  if (!greeting || !greeting->contains("QMP")) return "QEMU's monitor did not greet";
  const std::optional<json> ready = state_->Execute({{"execute", "qmp_capabilities"}}, left());
  if (!ready || !ready->contains("return")) return "QEMU's monitor refused to start talking";
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> QemuMonitor::ReadMemory(uint32_t address, size_t size,
                                                             const std::string& file) {
  if (!Connected()) return std::nullopt;
  const std::optional<json> answer = state_->Execute(
      {{"execute", "pmemsave"},
       {"arguments", {{"val", address}, {"size", size}, {"filename", file}}}},
      std::chrono::milliseconds(2000));
  if (!answer || !answer->contains("return")) return std::nullopt;
  Opened saved = OpenPath(file, O_RDONLY);
  if (!saved.Fd.Ok()) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  size_t got = 0;
  if (ReadAt(saved.Fd.Get(), 0, bytes, got) != 0) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> QemuMonitor::Screenshot(const std::string& file) {
  if (!Connected()) return "QEMU's monitor is not connected";
  const std::optional<json> answer = state_->Execute(
      {{"execute", "screendump"}, {"arguments", {{"filename", file}, {"format", "png"}}}},
      std::chrono::milliseconds(5000));
  if (!answer) return "QEMU's monitor did not answer";
  if (!answer->contains("return")) {
    const json& error = (*answer)["error"];
    return "QEMU said: " + (error.contains("desc") ? error["desc"].get<std::string>()
                                                   : answer->dump());
  }
  return std::nullopt;
}

void QemuMonitor::Quit() {
  if (!Connected()) return;
  state_->Execute({{"execute", "quit"}}, std::chrono::milliseconds(200));
  state_->Socket = Descriptor();
}

}  // namespace sectorsmith
