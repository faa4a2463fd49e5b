#include "cli/console.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sectorsmith::cli {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

void Out(std::string_view line) {
  Write(stdout, line);
  Write(stdout, "\n");
}

void Say(std::string_view line) {
  std::string text(kProgram);
  text += ": ";
  text += line;
  text += "\n";
  // One write a line, so that lines of two programs sharing a log never mix.
  Write(stderr, text);
}

void Say(std::string_view file, std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (line.find(file) != std::string_view::npos) {
        Say(line);
      } else {
        Say(std::string(file) + ": " + std::string(line));
      }
    }
    start = end + 1;
  }
}

void Say(std::string_view file, const Message& message) { Say(file, message.Text); }

bool FlushOut() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno;
  Say(std::string("standard output: ") + std::strerror(error));
  return false;
}

Progress::Progress(std::string what)
    : what_(std::move(what)), terminal_(::isatty(STDERR_FILENO) == 1) {}

void Progress::Show(int row, int rows) {
  if (!terminal_ || rows <= 0) return;
  // Redrawn only when the figure changes: a write per row would cost more
  // than the rows themselves.
  const int percent = static_cast<int>(int64_t{row} * 100 / rows);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  Write(stderr, "\r" + std::string(kProgram) + ": " + what_ + ": " + std::to_string(percent) + "%");
}

void Progress::Done() {
  if (!terminal_ || shownPercent_ < 0) return;
  // Back to the start of the line and clear it.
  Write(stderr, "\r\x1b[K");
  shownPercent_ = -1;
}

}  // namespace sectorsmith::cli
