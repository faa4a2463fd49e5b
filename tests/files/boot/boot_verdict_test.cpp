// boot's verdict from what it saw, without QEMU: screens made up cell by
// cell, the serial line, the video mode and how QEMU ended, look by look.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/boot/boot_verdict.h"
#include "files/boot/qemu.h"

namespace sectorsmith {
namespace {

using ::testing::HasSubstr;

// A text screen whose rows, from the top, are `rows` (a row longer than 80
// runs on into the next, as the BIOS's teletype output wraps it); the rest
// is blank.
std::vector<uint8_t> Cells(const std::vector<std::string>& rows) {
  std::vector<uint8_t> cells(kTextScreenBytes);
  for (size_t at = 0; at < cells.size(); at += 2) {
    cells[at] = ' ';
    cells[at + 1] = 0x07;
  }
  size_t rowStart = 0;
  for (const std::string& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) cells[(rowStart + i) * 2] = static_cast<uint8_t>(row[i]);
    const size_t rowsUsed = std::max<size_t>(1, (row.size() + kScreenColumns - 1) / kScreenColumns);
    rowStart += rowsUsed * kScreenColumns;
  }
  return cells;
}

// QEMU's wait status for an exit with `code`.
int Exited(int code) { return code << 8; }

const std::string kBootingFloppy = "Booting from Floppy...";
const std::string kRefused = "Boot failed: not a bootable disk";
const std::string kLongLine = std::string(70, '.') + "Sectorsmith wraps at column 80";

struct VerdictCase {
  const char* Name;
  BootAsk Ask;
  std::vector<BootLook> Looks;  // the verdict is taken at the first that gives one
  bool Passed;
  int Code;
  const char* Reason;   // within the verdict's reason
  const char* Note;     // within the mode note; "" when there is none
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.Name; }

BootLook Screen(double seconds, const std::vector<std::string>& rows, uint8_t mode = 3) {
  BootLook look;
  look.Seconds = seconds;
  look.Screen = Cells(rows);
  look.VideoMode = mode;
  return look;
}

BootLook TimeUp(double seconds) {
  BootLook look;
  look.Seconds = seconds;
  look.TimeUp = true;
  return look;
}

BootLook Ended(double seconds, int status, std::string serial = {}) {
  BootLook look;
  look.Seconds = seconds;
  look.Ended = status;
  look.Serial = std::move(serial);
  return look;
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FollowFromWhatWasSeen) {
  const VerdictCase& c = GetParam();
  BootJudge judge(c.Ask);
  std::optional<BootVerdict> verdict;
  for (const BootLook& look : c.Looks) {
    if ((verdict = judge.Look(look))) break;
  }
  ASSERT_TRUE(verdict.has_value()) << "no verdict after the last look";
  EXPECT_EQ(verdict->Passed, c.Passed) << verdict->Reason;
  EXPECT_EQ(verdict->Code, c.Code) << verdict->Reason;
  EXPECT_THAT(verdict->Reason, HasSubstr(c.Reason));
  if (*c.Note == '\0') {
    EXPECT_EQ(judge.ModeNote(), "");
  } else {
    EXPECT_THAT(judge.ModeNote(), HasSubstr(c.Note));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boots, Verdicts,
    ::testing::Values(
        VerdictCase{"ExpectedOnTheScreen",
                    {{"hello"}, {}, false, 20},
                    {Screen(0.1, {"SeaBIOS"}), Screen(0.5, {"SeaBIOS", "hello there"})},
                    true, 0, "every expected text appeared after 0.50 s", ""},
        // The BIOS wraps at column 80: the text runs on into the next row.
        VerdictCase{"ExpectedWrappedAtColumn80",
                    {{"Sectorsmith wraps"}, {}, false, 20},
                    {Screen(0.2, {kLongLine})},
                    true, 0, "every expected text appeared", ""},
        VerdictCase{"ExpectedOverALineBreak",
                    {{"first\nsecond"}, {}, false, 20},
                    {Screen(0.2, {"first", "second"})},
                    true, 0, "every expected text appeared", ""},
        // Seen once is seen: a text the guest cleared later still counts.
        VerdictCase{"EachTextCountsFromItsFirstLook",
                    {{"one", "two"}, {}, false, 20},
                    {Screen(0.1, {"one"}), Screen(0.2, {"two"})},
                    true, 0, "every expected text appeared after 0.20 s", ""},
        VerdictCase{"ExpectedMissingAtTheTimeout",
                    {{"hello", "world"}, {}, false, 3},
                    {Screen(0.1, {"hello"}), TimeUp(3.0)},
                    false, 1, "\"world\" did not appear within 3.00 s", ""},
        VerdictCase{"FailOnFromTheSerialLine",
                    {{"never"}, {"panic"}, false, 20},
                    {Ended(0.3, Exited(0), "kernel panic\n")},
                    false, 1, "\"panic\" appeared on the serial after 0.30 s", ""},
        VerdictCase{"NothingExpectedPassesInItsTime",
                    {{}, {"error"}, false, 1},
                    {Screen(0.5, {"fine"}), TimeUp(1.0)},
                    true, 0, "no --fail-on text appeared in 1.00 s", ""},
        // The BIOS's refusal is a failed boot, with no --expect as with one,
        // and as soon as its line stands whole (the same on two looks): no
        // need to wait out the time, and no line quoted while it is written.
        VerdictCase{"BiosRefusalWithNothingExpected",
                    {{}, {}, false, 20},
                    {Screen(0.1, {"SeaBIOS", kBootingFloppy, "Boot failed:"}),
                     Screen(0.15, {"SeaBIOS", kBootingFloppy, kRefused}),
                     Screen(0.2, {"SeaBIOS", kBootingFloppy, kRefused})},
                    false, 1, "the BIOS did not boot the disk after 0.20 s: it said \"Boot failed: not a bootable disk\"", ""},
        VerdictCase{"BiosRefusalWithATextExpected",
                    {{"Kernel"}, {}, false, 20},
                    {Screen(0.1, {kBootingFloppy, kRefused, "No bootable device."}),
                     Screen(0.15, {kBootingFloppy, kRefused, "No bootable device."})},
                    false, 1, "the BIOS did not boot the disk", ""},
        VerdictCase{"BiosRefusalAsQemuEnds",
                    {{}, {}, false, 20},
                    {Screen(0.1, {kBootingFloppy, kRefused}), Ended(0.12, Exited(0), "")},
                    false, 1, "the BIOS did not boot the disk after 0.12 s", ""},
        // A guest of its own that says the same words on some other line
        // is no refusal by the BIOS.
        VerdictCase{"GuestTextLikeARefusalIsNone",
                    {{}, {}, false, 1},
                    {Screen(0.1, {kBootingFloppy, "loader 1.0", kRefused}), TimeUp(1.0)},
                    true, 0, "no --fail-on text appeared", ""},
        // In a graphics mode the old cells at 0xB8000 are no screen: their
        // text is not taken, and the mode is said.
        VerdictCase{"GraphicsModeIsNoText",
                    {{"hello"}, {}, false, 2},
                    {Screen(0.1, {"hello"}, 0x13), TimeUp(2.0)},
                    false, 1, "\"hello\" did not appear within 2.00 s", "video mode 13h"},
        VerdictCase{"BackInTextModeIsText",
                    {{"hello"}, {}, false, 2},
                    {Screen(0.1, {}, 0x13), Screen(0.2, {"hello"}, 0x03)},
                    true, 0, "every expected text appeared after 0.20 s", ""},
        VerdictCase{"DebugExitCodeIsTheStatus",
                    {{}, {}, true, 20},
                    {Screen(0.1, {"exiting"}), Ended(0.2, Exited((42 << 1) | 1))},
                    false, 42, "the guest exited with code 42 after 0.20 s", ""},
        VerdictCase{"DebugExitZeroWithATextMissing",
                    {{"done"}, {}, true, 20},
                    {Ended(0.2, Exited(1))},
                    false, 1, "the guest exited with code 0 after 0.20 s, but \"done\" never appeared", ""},
        // A disk that shows nothing and never exits through the port has
        // given no verdict of its own: its time runs out.
        VerdictCase{"SilentDiskWithDebugExitTimesOut",
                    {{}, {}, true, 2},
                    {Screen(0.1, {}), TimeUp(2.0)},
                    false, 1, "the guest did not exit within 2.00 s", ""},
        // isa-debug-exit's statuses are odd: QEMU's own 0 is a guest that
        // reset or powered off, not its code 0.
        VerdictCase{"SilentDiskWithDebugExitResets",
                    {{}, {}, true, 20},
                    {Screen(0.1, {}), Ended(0.3, Exited(0))},
                    false, 1, "QEMU ended (exit status 0) after 0.30 s: the guest reset", ""},
        VerdictCase{"QemuEndingUnaskedFails",
                    {{"hello"}, {}, false, 20},
                    {Ended(0.4, Exited(0))},
                    false, 1, "QEMU ended (exit status 0) after 0.40 s: the guest reset", ""},
        VerdictCase{"StoppedBySignal",
                    {{"hello"}, {}, false, 20},
                    {[] {
                      BootLook look;
                      look.Signal = 15;
                      return look;
                    }()},
                    false, 1, "stopped by signal 15", ""}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.Name); });

TEST(Verdicts, QemuEndedUnaskedIsMarkedForItsLog) {
  BootJudge judge({{}, {}, false, 20});
  const std::optional<BootVerdict> verdict = judge.Look(Ended(0.1, Exited(1)));
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(verdict->QemuEnded);
}

struct ModeCase {
  uint8_t Mode;
  bool Text;
  const char* Shown;
};

TEST(VideoModes, TextModesAreTheBiosOwn) {
  for (const ModeCase c : {ModeCase{0x00, true, "00h"}, ModeCase{0x03, true, "03h"},
                           ModeCase{0x07, true, "07h"}, ModeCase{0x04, false, "04h"},
                           ModeCase{0x12, false, "12h"}, ModeCase{0x13, false, "13h"},
                           ModeCase{0xFF, false, "FFh"}}) {
    EXPECT_EQ(IsTextMode(c.Mode), c.Text) << c.Shown;
    EXPECT_EQ(VideoModeText(c.Mode), c.Shown);
  }
}

}  // namespace
}  // namespace sectorsmith
