#pragma once

// Where the command line's words go: results to standard output, messages
// to standard error, one line each, prefixed with the program's name as
// command-line tools do.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "layout/base/message.h"

namespace sectorsmith::cli {

inline constexpr std::string_view kProgram = "sectorsmith-cli";

// How the program ends. A comparison ends as cmp's does: 0 when everything
// matches, 1 when something differs, the reason said on standard error.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,  // refused or failed; the reason is on standard error
  kExitUsage = 2,   // the command line itself is wrong
};

// Digits in what the program prints are grouped the same way whatever the
// locale, so that logs and scripts read alike everywhere.
inline constexpr std::string_view kGroupSeparator = ",";

// A line of results on standard output.
void Out(std::string_view line);

// `table` on standard output, a line a row, its columns as wide as their
// widest cell: numbers (columns `firstNumber` to before `endNumber`) to
// the right, texts to the left, the last unpadded. The first row is the
// heading.
void PrintTable(const std::vector<std::vector<std::string>>& table, size_t firstNumber,
                size_t endNumber);

// "sectorsmith-cli: <line>" on standard error, control characters in the
// line escaped as OneLine shows them, so that it stays one line.
void Say(std::string_view line);

// One message of the core, line by line, each about `file`: a line that
// does not name the file already is told as ""<file>": <line>". The file,
// and each of `named` (other paths the text may hold as they are, such as
// a layout's inputs), is shown quoted and escaped, whole: a line break in
// a path does not cut the text there.
void Say(std::string_view file, std::string_view text, const std::vector<std::string>& named = {});
void Say(std::string_view file, const Message& message, const std::vector<std::string>& named = {});

// Whether standard output took everything: false, with the reason said on
// standard error, when a write failed (a full disk, a closed pipe).
bool FlushOut();

// A progress line on standard error, redrawn in place, and only when
// standard error is a terminal: a log or a pipe gets none.
class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Row `row` of `rows` is being worked on.
  void Show(int row, int rows);
  // Clears the line, so that what follows starts on a clean one.
  void Done();

 private:
  std::string what_;
  bool terminal_;
  int shownPercent_ = -1;
};

}  // namespace sectorsmith::cli
