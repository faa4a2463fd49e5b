// boot: the disk run in QEMU with nobody watching, judged by the text it
// shows on its screen or sends down its serial line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "files/atomic_write.h"
#include "files/boot_disk.h"
#include "files/file_io.h"
#include "files/layout_file.h"
#include "files/qemu.h"
#include "layout/geometry.h"
#include "layout/text.h"

namespace sectorsmith::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often the screen and the serial line are looked at: often enough
// that a text is seen within a few hundredths of a second of appearing.
constexpr std::chrono::milliseconds kPollEvery(20);
// How long QEMU is given to quit when asked before its group is killed.
constexpr std::chrono::milliseconds kQuitWait(300);

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

// Ctrl+C, kill and a closed terminal end the boot, and QEMU with it, and
// remove the private folder, instead of ending us at once.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &old_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)] {};
};

// One text looked for, and where it was first seen.
struct Watched {
  std::string Text;
  std::string Where;  // "screen" or "serial"; empty while unseen
  double Seconds = 0;
};

// The serial line's output as QEMU writes it into the private folder,
// read as far as it has gone.
class SerialReader {
 public:
  explicit SerialReader(std::string path) : path_(std::move(path)) {}

  const std::string& Text() {
    if (!file_.Ok()) file_ = OpenPath(path_, O_RDONLY).Fd;
    if (!file_.Ok()) return text_;
    char chunk[65536];
    for (size_t got = sizeof chunk; got == sizeof chunk;) {
      if (ReadAt(file_.Get(), static_cast<int64_t>(text_.size()), std::span(chunk, sizeof chunk),
                 got) != 0) {
        break;
      }
      text_.append(chunk, got);
    }
    return text_;
  }

 private:
  std::string path_;
  Descriptor file_;
  std::string text_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The screen as printed: its lines, without the blank ones at the bottom.
std::string ScreenShown(const std::vector<std::string>& lines) {
  size_t used = lines.size();
  while (used > 0 && lines[used - 1].empty()) --used;
  std::string text;
  for (size_t i = 0; i < used; ++i) text += lines[i] + "\n";
  return text;
}

// The last lines QEMU said about itself, for when it ends unasked.
std::string QemuSaid(const std::string& logPath) {
  Opened log = OpenPath(logPath, O_RDONLY);
  if (!log.Fd.Ok()) return {};
  std::string text(4096, '\0');
  size_t got = 0;
  struct stat status {};
  const int64_t from = ::fstat(log.Fd.Get(), &status) == 0 && status.st_size > 4096
                           ? status.st_size - 4096
                           : 0;
  if (ReadAt(log.Fd.Get(), from, std::span(text.data(), text.size()), got) != 0) return {};
  text.resize(got);
  return Trim(text);
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// Keeps the serial line's output at `path`: a file is replaced whole, as
// any file of ours; a pipe or a terminal (/dev/stdout) is written to.
std::optional<std::string> KeepSerial(const std::string& path, const std::string& text) {
  const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    Opened out = OpenPath(path, O_WRONLY);
    size_t put = 0;
    const int error = out.Fd.Ok() ? WriteAt(out.Fd.Get(), 0, bytes, put) : out.Error;
    if (error != 0) return "cannot write the serial output to " + Quoted(OneLine(path)) + ": " + ErrorText(error);
    return std::nullopt;
  }
  const WriteResult written = WriteFileAtomically(path, bytes);
  if (written.Outcome == WriteOutcome::Failed) {
    return "the serial output was not kept: " + written.Problem;
  }
  return std::nullopt;
}

struct Verdict {
  bool Passed = false;
  int Code = kExitFailed;
  std::string Reason;  // why it failed, or what passed
};

}  // namespace

int Boot(const BootArgs& args) {
  for (const std::string& text : args.Expect) {
    if (text.empty()) {
      Say("boot: an empty --expect text would be seen at once; give the text to wait for (see '" +
          std::string(kProgram) + " boot --help')");
      return kExitUsage;
    }
  }
  for (const std::string& text : args.FailOn) {
    if (text.empty()) {
      Say("boot: an empty --fail-on text would fail every boot (see '" + std::string(kProgram) +
          " boot --help')");
      return kExitUsage;
    }
  }
  const FoundQemu qemu = FindQemu(args.Qemu);
  if (!qemu.Problem.empty()) {
    Say(qemu.Problem + (args.Qemu.empty() ? "; or name it with --qemu PATH" : ""));
    return kExitFailed;
  }

  const StopSignals signals;
  const std::string shown = Quoted(OneLine(args.Disk));
  PrivateFolder folder;
  if (std::optional<std::string> problem = folder.Make()) {
    Say(*problem);
    return kExitFailed;
  }

  BootCopy copy;
  if (LooksLikeLayout(args.Disk)) {
    const std::optional<Loaded> loaded = LoadFor(args.Disk);
    if (!loaded) return kExitFailed;
    // A disk that silently lacks a file would boot as something else.
    if (!SayRefusals(args.Disk, *loaded)) {
      Say(shown + ": nothing was booted");
      return kExitFailed;
    }
    copy = BuildBootCopy(loaded->Map, args.Disk, folder);
    if (!copy.Made()) {
      std::vector<std::string> inputs;
      for (int slot = 1; slot <= loaded->Map.FileCount(); ++slot) {
        if (loaded->Map.Entry(slot).InUse) inputs.push_back(loaded->Map.InputPath(slot));
      }
      Say(args.Disk, copy.Problem->Text, inputs);
      Say(shown + ": nothing was booted");
      return kExitFailed;
    }
  } else {
    copy = CopyBootImage(args.Disk, folder);
    if (!copy.Made()) {
      Say(copy.Problem->Text);
      return kExitFailed;
    }
    if (copy.PaddedFrom) {
      Say(shown + ": " + ByteCountText(*copy.PaddedFrom, kGroupSeparator) +
          ", shorter than a floppy: booted with zeros after it, as " +
          ByteCountText(kDiskBytes, kGroupSeparator));
    }
  }

  QemuSetup setup;
  setup.Disk = copy.Path;
  setup.Folder = folder.Path();
  setup.DebugExit = args.DebugExit;
  // Tells this run's QEMU apart from any other in a process list.
  setup.Name = "sectorsmith-boot-" + std::to_string(::getpid());
  QemuProcess process;
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.Timeout));
  const std::string logPath = folder.In("qemu.log");
  if (std::optional<std::string> problem = process.Start(qemu.Program, QemuArguments(setup), logPath)) {
    Say(*problem);
    return kExitFailed;
  }
  QemuMonitor monitor;
  const std::optional<std::string> unreachable = monitor.Connect(
      MonitorSocket(setup), process, deadline, [] { return stopSignal != 0; });

  std::vector<Watched> expected, failOn;
  for (const std::string& text : args.Expect) expected.push_back({text, {}, 0});
  for (const std::string& text : args.FailOn) failOn.push_back({text, {}, 0});
  SerialReader serial(SerialLog(setup));
  const std::string screenFile = folder.In("screen.bin");
  std::vector<std::string> screen = ScreenLines({});
  std::optional<int> guestCode;
  Verdict verdict;

  // Marks each text that the screen or the serial line now holds.
  const auto look = [&](std::vector<Watched>& texts, const std::string& onScreen,
                        const std::string& onSerial, double seconds) {
    bool any = false;
    for (Watched& watched : texts) {
      if (!watched.Where.empty()) continue;
      if (onScreen.find(watched.Text) != std::string::npos) {
        watched.Where = "screen";
      } else if (onSerial.find(watched.Text) != std::string::npos) {
        watched.Where = "serial";
      } else {
        continue;
      }
      watched.Seconds = seconds;
      any = true;
    }
    return any;
  };
  const auto unseen = [&] {
    std::vector<std::string> missing;
    for (const Watched& watched : expected) {
      if (watched.Where.empty()) missing.push_back(Quoted(OneLine(watched.Text)));
    }
    return missing;
  };

  if (unreachable) {
    verdict.Reason = *unreachable;
  } else {
    while (true) {
      const std::optional<int> ended = process.Ended();
      // Read once more after QEMU has ended: the serial file holds what it
      // wrote last. The screen went with it.
      if (!ended) {
        if (std::optional<std::vector<uint8_t>> cells = monitor.ReadScreen(screenFile)) {
          screen = ScreenLines(*cells);
        }
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      const std::string onScreen = Joined(screen);
      const std::string& onSerial = serial.Text();
      look(expected, onScreen, onSerial, seconds);
      if (look(failOn, onScreen, onSerial, seconds)) {
        for (const Watched& watched : failOn) {
          if (watched.Where.empty()) continue;
          verdict.Reason = Quoted(OneLine(watched.Text)) + " appeared on the " + watched.Where +
                           " after " + SecondsText(watched.Seconds);
          break;
        }
        break;
      }
      if (ended) {
        if (args.DebugExit && WIFEXITED(*ended)) {
          guestCode = DebugExitCode(WEXITSTATUS(*ended));
          if (*guestCode != 0) {
            verdict.Code = *guestCode;
            verdict.Reason = "the guest exited with code " + std::to_string(*guestCode) +
                             " after " + SecondsText(seconds);
          } else if (const std::vector<std::string> missing = unseen(); !missing.empty()) {
            verdict.Reason = "the guest exited with code 0 after " + SecondsText(seconds) +
                             ", but " + Listed(missing) + " never appeared";
          } else {
            verdict = {true, kExitOk,
                       "the guest exited with code 0 after " + SecondsText(seconds)};
          }
          break;
        }
        // isa-debug-exit writes an odd status; QEMU's own errors exit 1.
        std::string how = WIFEXITED(*ended) ? "exit status " + std::to_string(WEXITSTATUS(*ended))
                                            : "signal " + std::to_string(WTERMSIG(*ended));
        verdict.Reason = "QEMU ended (" + how + ") after " + SecondsText(seconds) +
                         (WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0
                              ? ": the guest reset or powered off the machine"
                              : "");
        if (const std::string said = QemuSaid(logPath); !said.empty()) {
          verdict.Reason += "; QEMU said: " + OneLine(said);
        }
        break;
      }
      if (!args.DebugExit && !expected.empty() && unseen().empty()) {
        verdict = {true, kExitOk, "every expected text appeared after " + SecondsText(seconds)};
        break;
      }
      if (stopSignal != 0) {
        verdict.Reason = "stopped by signal " + std::to_string(stopSignal);
        break;
      }
      if (Clock::now() >= deadline) {
        if (expected.empty() && !args.DebugExit) {
          // Nothing to wait for: the boot passes if nothing failed it in
          // its time.
          verdict = {true, kExitOk, "no --fail-on text appeared in " + SecondsText(args.Timeout)};
        } else if (args.DebugExit && unseen().empty()) {
          verdict.Reason = "the guest did not exit within " + SecondsText(args.Timeout);
        } else {
          verdict.Reason = Listed(unseen()) + " did not appear within " + SecondsText(args.Timeout);
        }
        break;
      }
      std::this_thread::sleep_for(kPollEvery);
    }
  }

  // Ended before anything is said, so that nothing is left running should
  // the output block or the program be killed while it prints.
  if (!process.Ended()) {
    monitor.Quit();
    process.WaitEnded(kQuitWait);
  }
  process.Kill();
  const std::string serialText = serial.Text();
  folder.Remove();
  if (stopSignal != 0) {
    // Ended as the signal would have ended us, now that QEMU is gone.
    const int signal = stopSignal;
    Say(shown + ": " + verdict.Reason + "; QEMU was ended");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return kExitFailed;
  }

  bool serialKept = true;
  if (!args.Serial.empty()) {
    if (std::optional<std::string> problem = KeepSerial(args.Serial, serialText)) {
      Say(*problem);
      serialKept = false;
    }
  }

  if (args.Json) {
    nlohmann::json report;
    const auto texts = [](const std::vector<Watched>& watched) {
      nlohmann::json list = nlohmann::json::array();
      for (const Watched& each : watched) {
        nlohmann::json item = {{"text", each.Text}, {"seen", !each.Where.empty()}};
        if (!each.Where.empty()) {
          item["where"] = each.Where;
          item["seconds"] = each.Seconds;
        }
        list.push_back(item);
      }
      return list;
    };
    report["disk"] = args.Disk;
    report["passed"] = verdict.Passed;
    report["reason"] = verdict.Reason;
    report["expected"] = texts(expected);
    report["failOn"] = texts(failOn);
    report["exitCode"] = guestCode ? nlohmann::json(*guestCode) : nlohmann::json(nullptr);
    report["screen"] = screen;
    report["serial"] = serialText;
    Out(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (verdict.Passed) {
    Out(shown + " booted: " + verdict.Reason);
  }
  if (args.Screen && !args.Json) std::cout << ScreenShown(screen);
  if (!verdict.Passed) {
    Say(shown + ": " + verdict.Reason);
    Say("the screen at the end:");
    std::cerr << ScreenShown(screen) << std::flush;
  }
  if (!serialKept && verdict.Passed) return kExitFailed;
  return verdict.Code == kExitOk && !verdict.Passed ? kExitFailed : verdict.Code;
}

}  // namespace sectorsmith::cli
