#include "layout/text.h"

namespace sectorsmith {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the first `count` characters of `text` (all of it when
// shorter).
size_t PrefixBytes(std::string_view text, size_t count) {
  size_t bytes = 0;
  for (size_t chars = 0; bytes < text.size(); ++chars) {
    if (chars == count) break;
    const size_t lead = bytes++;
    // A lead byte takes its continuation bytes along, but never more than
    // it announces, so stray continuation bytes count on their own.
    const auto c = static_cast<unsigned char>(text[lead]);
    const size_t expected = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    for (size_t k = 0; k < expected && bytes < text.size() && IsContinuationByte(text[bytes]);
         ++k) {
      ++bytes;
    }
  }
  return bytes;
}

}  // namespace

size_t CharCount(std::string_view text) {
  size_t chars = 0;
  for (size_t bytes = 0; bytes < text.size(); ++chars) bytes += PrefixBytes(text.substr(bytes), 1);
  return chars;
}

std::string FixedWidth(std::string_view text, size_t width) {
  std::string field(text.substr(0, PrefixBytes(text, width)));
  field.append(width - CharCount(field), ' ');
  return field;
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace sectorsmith
