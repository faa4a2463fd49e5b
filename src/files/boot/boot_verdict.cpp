#include "files/boot/boot_verdict.h"

#include <sys/wait.h>

#include <cstdio>

#include "files/boot/qemu.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// The screen's lines one after another, a line break after each.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The cells' characters in reading order, with no break between rows:
// what the BIOS's teletype output wrote, lines wrapped at column 80 and all.
std::string ReadOn(std::span<const uint8_t> cells) {
  std::string characters;
  characters.reserve(cells.size() / 2);
  for (size_t at = 0; at < cells.size(); at += 2) characters += static_cast<char>(cells[at]);
  return DecodeCodePage437(characters);
}

}  // namespace

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

std::string VideoModeText(uint8_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", mode);
  return text;
}

bool ScreenHolds(std::span<const uint8_t> cells, const std::string& text) {
  return Joined(ScreenLines(cells)).find(text) != std::string::npos ||
         ReadOn(cells).find(text) != std::string::npos;
}

std::string BiosRefusal(const std::vector<std::string>& lines) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with("Booting from Floppy") && lines[i + 1].starts_with("Boot failed")) {
      return lines[i + 1];
    }
  }
  return {};
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

BootJudge::BootJudge(const BootAsk& ask) : ask_(ask), screen_(ScreenLines({})) {
  for (const std::string& text : ask_.Expect) expected_.push_back({text, {}, 0});
  for (const std::string& text : ask_.FailOn) failOn_.push_back({text, {}, 0});
}

std::string BootJudge::ModeNote() const {
  if (IsTextMode(mode_)) return {};
  return "the guest left text mode for video mode " + VideoModeText(mode_) +
         " (a graphics mode): its screen holds no text to read";
}

std::optional<BootVerdict> BootJudge::Look(const BootLook& look) {
  if (look.VideoMode) mode_ = *look.VideoMode;
  if (look.Screen) {
    // In a graphics mode the cells at 0xB8000 are no screen at all.
    cells_ = IsTextMode(mode_) ? *look.Screen : std::vector<uint8_t>{};
    screen_ = ScreenLines(cells_);
  }
  const auto mark = [&](std::vector<Watched>& texts) {
    bool any = false;
    for (Watched& watched : texts) {
      if (!watched.Where.empty()) continue;
      if (ScreenHolds(cells_, watched.Text)) {
        watched.Where = "screen";
      } else if (look.Serial.find(watched.Text) != std::string::npos) {
        watched.Where = "serial";
      } else {
        continue;
      }
      watched.Seconds = look.Seconds;
      any = true;
    }
    return any;
  };
  const auto unseen = [&] {
    std::vector<std::string> missing;
    for (const Watched& watched : expected_) {
      if (watched.Where.empty()) missing.push_back(Quoted(OneLine(watched.Text)));
    }
    return missing;
  };
  const std::string seconds = SecondsText(look.Seconds);

  mark(expected_);
  if (mark(failOn_)) {
    for (const Watched& watched : failOn_) {
      if (watched.Where.empty()) continue;
      return BootVerdict{false, 1,
                         Quoted(OneLine(watched.Text)) + " appeared on the " + watched.Where +
                             " after " + SecondsText(watched.Seconds),
                         false};
    }
  }
  // The BIOS's own refusal ends the boot whatever was expected: the guest
  // never ran. It is taken once two looks in a row show the same line (or
  // QEMU has ended), so that a line the BIOS is still writing is not quoted
  // cut short.
  const std::string refused = BiosRefusal(screen_);
  const bool refusalSettled = !refused.empty() && (refused == lastRefusal_ || look.Ended);
  lastRefusal_ = refused;
  if (refusalSettled) {
    return BootVerdict{
        false, 1,
        "the BIOS did not boot the disk after " + seconds + ": it said " + Quoted(refused), false};
  }
  if (look.Ended) {
    const int status = *look.Ended;
    // isa-debug-exit's statuses are odd; an even one is QEMU's own end (a
    // guest that reset or powered off gives 0), and no code of the guest.
    if (ask_.DebugExit && WIFEXITED(status) && (WEXITSTATUS(status) & 1) != 0) {
      guestCode_ = DebugExitCode(WEXITSTATUS(status));
      if (*guestCode_ != 0) {
        return BootVerdict{
            false, *guestCode_,
            "the guest exited with code " + std::to_string(*guestCode_) + " after " + seconds,
            false};
      }
      if (const std::vector<std::string> missing = unseen(); !missing.empty()) {
        return BootVerdict{false, 1,
                           "the guest exited with code 0 after " + seconds + ", but " +
                               Listed(missing) + " never appeared",
                           false};
      }
      return BootVerdict{true, 0, "the guest exited with code 0 after " + seconds, false};
    }
    // isa-debug-exit gives an odd status; QEMU's own errors exit 1.
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    return BootVerdict{false, 1,
                       "QEMU ended (" + how + ") after " + seconds +
                           (WIFEXITED(status) && WEXITSTATUS(status) == 0
                                ? ": the guest reset or powered off the machine"
                                : ""),
                       true};
  }
  if (!ask_.DebugExit && !expected_.empty() && unseen().empty()) {
    return BootVerdict{true, 0, "every expected text appeared after " + seconds, false};
  }
  if (look.Signal != 0) {
    return BootVerdict{false, 1, "stopped by signal " + std::to_string(look.Signal), false};
  }
  if (look.TimeUp) {
    const std::string timeout = SecondsText(ask_.Timeout);
    // Nothing to wait for: the boot passes if nothing failed it in its time.
    if (expected_.empty() && !ask_.DebugExit) {
      return BootVerdict{true, 0, "no --fail-on text appeared in " + timeout, false};
    }
    if (ask_.DebugExit && unseen().empty()) {
      return BootVerdict{false, 1, "the guest did not exit within " + timeout, false};
    }
    return BootVerdict{false, 1, Listed(unseen()) + " did not appear within " + timeout, false};
  }
  return std::nullopt;
}

}  // namespace sectorsmith
