// boot: the disk run in QEMU with nobody watching, judged by the text it
// shows on its screen or sends down its serial line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/boot/boot_disk.h"
#include "files/boot/boot_verdict.h"
#include "files/boot/qemu.h"
#include "files/disk/disk_checks.h"
#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "layout/base/text.h"
#include "layout/geometry.h"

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
  struct sigaction old_[std::size(kSignals)]{};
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

// The screen as printed: its lines, without the blank ones at the bottom.
std::string ScreenShown(const std::vector<std::string>& lines) {
  size_t used = lines.size();
  while (used > 0 && lines[used - 1].empty()) --used;
  std::string text;
  for (size_t i = 0; i < used; ++i) text += lines[i] + "\n";
  return text;
}

// Keeps `bytes` (the serial line's output, the screenshot: `what`) at
// `path`: a file is replaced whole, as any file of ours; a pipe or a
// terminal (/dev/stdout) is written to.
std::optional<std::string> KeepOutput(const std::string& path, std::span<const uint8_t> bytes,
                                      const std::string& what) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    Opened out = OpenPath(path, O_WRONLY);
    size_t put = 0;
    const int error = out.Fd.Ok() ? WriteOn(out.Fd.Get(), bytes, put) : out.Error;
    if (error != 0) {
      return "cannot write the " + what + " to " + Quoted(OneLine(path)) + ": " + ErrorText(error);
    }
    return std::nullopt;
  }
  const WriteResult written = WriteFileAtomically(path, bytes);
  if (written.Outcome == WriteOutcome::Failed)
    return "the " + what + " was not kept: " + written.Problem;
  return std::nullopt;
}

// The whole of a file QEMU wrote in the private folder.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
  Opened file = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat status {};
  if (!file.Fd.Ok() || ::fstat(file.Fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
  size_t got = 0;
  if (ReadAt(file.Fd.Get(), 0, bytes, got) != 0) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

// The boot signature of the copy, told before QEMU starts: without it the
// BIOS refuses the disk, and the verdict will say so.
void SayIfUnsigned(const std::string& shown, const std::string& copy) {
  Opened file = OpenPath(copy, O_RDONLY);
  std::vector<uint8_t> first(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (!file.Fd.Ok() || ReadAt(file.Fd.Get(), 0, first, got) != 0) return;
  first.resize(got);
  for (const BootWarning warning : CheckBootSector(first, std::nullopt)) {
    if (warning == BootWarning::NoSignature)
      Say(shown + ": " + std::string(BootWarningText(warning)));
  }
}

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

  std::optional<StopSignals> signals(std::in_place);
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
  }
  if (const std::string padded = PaddingNote(copy, kGroupSeparator); !padded.empty()) {
    Say(shown + ": " + padded);
  }

  SayIfUnsigned(shown, copy.Path);

  QemuSetup setup;
  setup.Disk = copy.Path;
  setup.Format = copy.Format;
  setup.Folder = folder.Path();
  setup.DebugExit = args.DebugExit;
  // Tells this run's QEMU apart from any other in a process list.
  setup.Name = "sectorsmith-boot-" + std::to_string(::getpid());
  QemuWatchdog watchdog;
  QemuProcess process;
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(args.Timeout));
  if (std::optional<std::string> problem = StartQemu(process, watchdog, qemu.Program, setup)) {
    Say(*problem);
    return kExitFailed;
  }
  QemuMonitor monitor;
  const std::optional<std::string> unreachable =
      monitor.Connect(MonitorSocket(setup), process, deadline, [] { return stopSignal != 0; });

  BootJudge judge({args.Expect, args.FailOn, args.DebugExit, args.Timeout});
  SerialReader serial(SerialLog(setup));
  const std::string screenFile = folder.In("screen.bin");
  const std::string modeFile = folder.In("mode.bin");
  BootVerdict verdict;
  if (unreachable) {
    verdict.Reason = *unreachable;
  } else {
    while (true) {
      BootLook look;
      look.Ended = process.Ended();
      // Read once more after QEMU has ended: the serial file holds what it
      // wrote last. The screen went with it.
      if (!look.Ended) {
        if (std::optional<std::vector<uint8_t>> mode =
                monitor.ReadMemory(kVideoModeAddress, 1, modeFile);
            mode && mode->size() == 1) {
          look.VideoMode = (*mode)[0];
        }
        look.Screen = monitor.ReadMemory(kTextScreenAddress, kTextScreenBytes, screenFile);
      }
      look.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
      look.Serial = serial.Text();
      look.Signal = stopSignal;
      look.TimeUp = Clock::now() >= deadline;
      if (std::optional<BootVerdict> judged = judge.Look(look)) {
        verdict = *judged;
        if (verdict.QemuEnded) {
          if (const std::string said = QemuSaid(QemuLog(setup)); !said.empty()) {
            verdict.Reason += "; QEMU said: " + OneLine(said);
          }
        }
        break;
      }
      std::this_thread::sleep_for(kPollEvery);
    }
  }

  // The screen at the verdict, while QEMU still shows it.
  std::optional<std::vector<uint8_t>> screenshot;
  std::string screenshotProblem;
  if (!args.Screenshot.empty()) {
    const std::string shot = folder.In("screen.png");
    if (process.Ended()) {
      screenshotProblem = "no screenshot was taken: QEMU had ended before the verdict";
    } else if (std::optional<std::string> problem = monitor.Screenshot(shot)) {
      screenshotProblem = "no screenshot was taken: " + *problem;
    } else if (!(screenshot = ReadWhole(shot))) {
      screenshotProblem = "no screenshot was taken: QEMU wrote none";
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
  watchdog.Release();
  if (stopSignal != 0) {
    // Ended as the signal would have ended us, now that QEMU is gone.
    const int signal = stopSignal;
    Say(shown + ": " + verdict.Reason + "; QEMU was ended");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return kExitFailed;
  }
  // Nothing is left to clean up: from here a signal ends us at once, even
  // while an output (a FIFO, a full pipe) holds us up.
  signals.reset();
  if (stopSignal != 0) std::raise(stopSignal);

  bool kept = true;
  if (!args.Serial.empty()) {
    const std::span bytes(reinterpret_cast<const uint8_t*>(serialText.data()), serialText.size());
    if (std::optional<std::string> problem = KeepOutput(args.Serial, bytes, "serial output")) {
      Say(*problem);
      kept = false;
    }
  }
  if (screenshot) {
    if (std::optional<std::string> problem =
            KeepOutput(args.Screenshot, *screenshot, "screenshot")) {
      Say(*problem);
      kept = false;
    }
  } else if (!screenshotProblem.empty()) {
    Say(shown + ": " + screenshotProblem);
  }

  const std::vector<std::string>& screen = judge.Screen();
  std::string modeNote = judge.ModeNote();
  if (!modeNote.empty() && args.Screenshot.empty())
    modeNote += "; --screenshot FILE keeps a picture of it";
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
    report["expected"] = texts(judge.Expected());
    report["failOn"] = texts(judge.FailOn());
    report["exitCode"] =
        judge.GuestCode() ? nlohmann::json(*judge.GuestCode()) : nlohmann::json(nullptr);
    report["videoMode"] = judge.VideoMode();
    report["textMode"] = IsTextMode(judge.VideoMode());
    report["screen"] = screen;
    report["serial"] = serialText;
    if (screenshot) report["screenshot"] = args.Screenshot;
    Out(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (verdict.Passed) {
    Out(shown + " booted: " + verdict.Reason);
  }
  if (args.Screen && !args.Json) std::cout << ScreenShown(screen);
  if (!verdict.Passed) Say(shown + ": " + verdict.Reason);
  if (!modeNote.empty()) {
    Say(shown + ": " + modeNote);
  } else if (!verdict.Passed) {
    Say("the screen at the end:");
    std::cerr << ScreenShown(screen) << std::flush;
  }
  if (!kept && verdict.Passed) return kExitFailed;
  return verdict.Code == kExitOk && !verdict.Passed ? kExitFailed : verdict.Code;
}

Command RegisterBoot(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "boot", "Run a disk in QEMU with no display and judge it by the text it shows");
  sub->footer(
      "A layout is built as create --fresh --full-disk builds it, into a private\n"
      "temporary folder: its own image is neither read nor written. An image is copied\n"
      "there first, so the guest never changes your file: an image of a floppy format's\n"
      "size (160K to 2.88M) boots as that format, in the drive it is written in; one\n"
      "shorter (a boot sector alone, say) is padded with zeros to 1.44 MB; one longer\n"
      "is refused. QEMU runs with no network and no display, its monitor on a\n"
      "socket in that folder, and is always ended: on success, failure, timeout, Ctrl+C\n"
      "or kill, and by a watchdog process, with its whole process group, if this\n"
      "program is killed outright.\n\n"
      "The text screen (80 x 25 at 0xB8000, code page 437), the video mode and the\n"
      "serial line (COM1) are looked at every 20 ms; a text may run across a line the\n"
      "BIOS wrapped at column 80. Exit 0 as soon as every --expect text has appeared;\n"
      "1 when a --fail-on text appears, the BIOS refuses the disk or the time runs\n"
      "out, with the last screen on standard error (or that the guest left text mode);\n"
      "2 for usage. With no --expect, the boot passes when no --fail-on text appears in\n"
      "its time. With --debug-exit the guest's own code is the exit\n"
      "status (it writes it to port 0xF4; QEMU exits with (code << 1) | 1), once\n"
      "every --expect text has appeared. QEMU is qemu-system-i386 or\n"
      "qemu-system-x86_64 on PATH (Debian package qemu-system-x86) unless --qemu.");
  const auto args = std::make_shared<BootArgs>();
  sub->add_option("DISK", args->Disk, "The image, or a layout (.dlf or text layout .toml) to build and boot")
      ->required()
      ->type_name("");
  sub->add_option("--expect", args->Expect,
                  "A text that must appear on the screen or the serial line (repeatable)")
      ->type_name("TEXT")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  sub->add_option("--fail-on", args->FailOn,
                  "A text that fails the boot when it appears (repeatable)")
      ->type_name("TEXT")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  sub->add_option("--timeout", args->Timeout, "Seconds to wait (default 30)")
      ->type_name("SECONDS")
      ->check([](const std::string& text) -> std::string {
        // Decimal, as every number here: "0x10", "1e3", "inf" and "+5"
        // are no numbers of seconds, though strtod takes them.
        const size_t point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
        const bool decimal = !whole.empty() && Digits(whole) &&
                             (point == std::string::npos || (!part.empty() && Digits(part)));
        const double seconds = decimal ? std::strtod(text.c_str(), nullptr) : 0;
        if (!decimal || !(seconds > 0) || seconds > 86400) {
          return "--timeout " + Quoted(OneLine(text)) +
                 " is no decimal number of seconds above 0 and up to 86400";
        }
        return {};
      });
  sub->add_flag("--debug-exit", args->DebugExit,
                "Give the guest an isa-debug-exit port at 0xF4; its code is the exit status");
  // A file to keep something in: an empty path names none.
  const auto fileNamed = [](const std::string& text) {
    return text.empty() ? std::string("an empty path names no file") : std::string();
  };
  sub->add_option("--serial", args->Serial, "Keep the serial line's output in FILE too")
      ->type_name("FILE")
      ->check(fileNamed);
  sub->add_flag("--screen", args->Screen, "Print the last text screen on standard output");
  sub->add_option("--screenshot", args->Screenshot,
                  "Keep a PNG of the screen at the verdict in FILE, text or graphics")
      ->type_name("FILE")
      ->check(fileNamed);
  sub->add_flag("--json", args->Json,
                "Print the verdict, the texts, the screen and the serial output as JSON");
  sub->add_option("--qemu", args->Qemu, "The QEMU program to run")->type_name("PATH");
  return {sub, [args] { return Boot(*args); }};
}

}  // namespace sectorsmith::cli
