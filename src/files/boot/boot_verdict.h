#pragma once

// The verdict of a boot nobody watches, as a function of what was seen:
// the text screen, the video mode, the serial line, how QEMU ended and the
// time. No process, no file: `boot` feeds it each look it takes at a
// running QEMU, and a test feeds it looks made up by hand.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sectorsmith {

// The byte of the BIOS data area that holds the current video mode.
inline constexpr uint32_t kVideoModeAddress = 0x449;

// Whether the BIOS video mode `mode` is one of the PC's text modes (0 to 3
// and 7), in which the screen is the cells at 0xB8000 (0xB0000 for 7).
bool IsTextMode(uint8_t mode);

// "13h": a video mode as the BIOS's manuals write it.
std::string VideoModeText(uint8_t mode);

// Whether the screen holds `text`: within one of `lines` (or across them
// when `text` holds line breaks), or in the cells read on from one row to
// the next, as the BIOS wraps a line at column 80.
bool ScreenHolds(std::span<const uint8_t> cells, const std::string& text);

// The line in which the BIOS says it would not boot the floppy
// ("Boot failed: not a bootable disk" after "Booting from Floppy..."); empty
// when the screen shows none.
std::string BiosRefusal(const std::vector<std::string>& lines);

// What a boot is asked to look for.
struct BootAsk {
  std::vector<std::string> Expect;  // all must appear
  std::vector<std::string> FailOn;  // any one fails it
  bool DebugExit = false;           // QEMU's exit status is the guest's code
  double Timeout = 30;              // seconds
};

// One look at the running boot.
struct BootLook {
  double Seconds = 0;  // since QEMU started
  // The text screen's cells as last read; unset when not read this time
  // (QEMU has ended, or its monitor did not answer).
  std::optional<std::vector<uint8_t>> Screen;
  std::optional<uint8_t> VideoMode;  // unset when not read this time
  std::string Serial;                // all the serial line has said so far
  std::optional<int> Ended;          // QEMU's wait status, once it has ended
  bool TimeUp = false;               // the timeout has passed
  int Signal = 0;                    // a signal that stops the boot; 0 none
};

// One text looked for, and where it was first seen.
struct Watched {
  std::string Text;
  std::string Where;  // "screen" or "serial"; empty while unseen
  double Seconds = 0;
};

struct BootVerdict {
  bool Passed = false;
  int Code = 1;        // the exit status boot gives: 0, 1, or the guest's code
  std::string Reason;  // why it failed, or what passed
  // QEMU ended by itself (an error, a reset), not through the guest's
  // code: what it said in its log is worth adding.
  bool QemuEnded = false;
};

// Judges a boot look by look: each text counts from the first look that
// saw it, whatever later looks show.
class BootJudge {
 public:
  explicit BootJudge(const BootAsk& ask);

  // Takes in `look`; the verdict once it is known, else nullopt (look again).
  std::optional<BootVerdict> Look(const BootLook& look);

  const std::vector<Watched>& Expected() const { return expected_; }
  const std::vector<Watched>& FailOn() const { return failOn_; }
  // The screen's 25 lines as last seen in a text mode; blank lines while
  // the guest is in a graphics mode, since the cells then hold no text.
  const std::vector<std::string>& Screen() const { return screen_; }
  // The video mode last seen; 3, the mode a PC starts in, before any.
  uint8_t VideoMode() const { return mode_; }
  // The guest's code under --debug-exit, once QEMU has exited.
  std::optional<int> GuestCode() const { return guestCode_; }
  // Said beside the verdict when the guest left text mode; empty otherwise.
  std::string ModeNote() const;

 private:
  BootAsk ask_;
  std::vector<Watched> expected_, failOn_;
  std::vector<std::string> screen_;
  std::vector<uint8_t> cells_;
  std::string lastRefusal_;  // the BIOS's refusal as the last look showed it
  uint8_t mode_ = 3;
  std::optional<int> guestCode_;
};

// "1.25 s".
std::string SecondsText(double seconds);

}  // namespace sectorsmith
