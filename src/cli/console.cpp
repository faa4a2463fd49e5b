#include "cli/console.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/io/file_io.h"
#include "layout/base/text.h"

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
  // A name or a path within the line may hold a line break or an escape;
  // shown escaped, it can neither start a line of its own nor reach the
  // terminal as a command.
  text += OneLine(line);
  text += "\n";
  // One write a line, so that lines of two programs sharing a log never mix.
  Write(stderr, text);
}

void Say(std::string_view file, std::string_view text, const std::vector<std::string>& named) {
  // Each path as the core writes it, quoted or bare, is shown escaped
  // before the text is cut into lines: a line break within a path must
  // not end a line, nor a text that follows it read as a line of ours.
  struct Form {
    std::string Written, Shown;
  };
  std::vector<Form> forms;
  std::vector<std::string_view> paths{file};
  paths.insert(paths.end(), named.begin(), named.end());
  for (const std::string_view path : paths) {
    if (path.empty()) continue;
    forms.push_back({Quoted(path), Quoted(OneLine(path))});
    forms.push_back({Quoted(Printable(path)), Quoted(OneLine(path))});
    forms.push_back({std::string(path), OneLine(path)});
  }
  std::string whole;
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const auto form = std::find_if(forms.begin(), forms.end(),
                                   [&](const Form& f) { return rest.starts_with(f.Written); });
    if (form == forms.end()) {
      whole += text[at++];
    } else {
      whole += form->Shown;
      at += form->Written.size();
    }
  }

  // A line names the file when it begins with it as "<file>: ", which is
  // then quoted, or holds it quoted; any other line is told as
  // ""<file>": <line>". A bare mention elsewhere (a word that happens to
  // be the file's name) is no naming.
  const std::string shown = Quoted(OneLine(file));
  const std::string bare = OneLine(file) + ": ";
  size_t start = 0;
  while (start <= whole.size()) {
    const size_t end = std::min(whole.find('\n', start), whole.size());
    const std::string line = whole.substr(start, end - start);
    if (!line.empty()) {
      if (file.empty()) {
        Say(line);
      } else if (line.starts_with(bare)) {
        Say(shown + ": " + line.substr(bare.size()));
      } else if (line.find(shown) != std::string::npos) {
        Say(line);
      } else {
        Say(shown + ": " + line);
      }
    }
    start = end + 1;
  }
}

void Say(std::string_view file, const Message& message, const std::vector<std::string>& named) {
  Say(file, message.Text, named);
}

bool FlushOut() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno;
  Say(std::string("standard output: ") + ErrorText(error));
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

void PrintTable(const std::vector<std::vector<std::string>>& table, size_t firstNumber,
                size_t endNumber) {
  std::vector<size_t> widths(table.front().size(), 0);
  for (const auto& row : table) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], CharCount(row[c]));
  }
  for (const auto& row : table) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - CharCount(row[c]), ' ');
      if (c > 0) line += "  ";
      const bool number = c >= firstNumber && c < endNumber;
      line += number ? pad + row[c] : c + 1 < row.size() ? row[c] + pad : row[c];
    }
    // An empty last cell leaves only padding at the end of the line.
    if (!row.empty() && row.back().empty()) line.erase(line.find_last_not_of(' ') + 1);
    Out(line);
  }
}

}  // namespace sectorsmith::cli
