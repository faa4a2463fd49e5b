#include "layout/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sectorsmith {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the character that starts at `at`. A lead byte takes its
// continuation bytes along, but never more than it announces, so stray
// continuation bytes count on their own.
size_t CharBytes(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0xC0) return 1;
  const size_t expected = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  size_t bytes = 1;
  while (bytes <= expected && at + bytes < text.size() && IsContinuationByte(text[at + bytes])) {
    ++bytes;
  }
  return bytes;
}

}  // namespace

size_t AsciiPrefix(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080;
  size_t at = 0;
  for (uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & kHighBits) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

size_t CharCount(std::string_view text) {
  size_t bytes = AsciiPrefix(text), chars = bytes;
  for (; bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  return chars;
}

std::string FixedWidth(std::string_view text, size_t width) {
  std::string field;
  FixedWidth(text, width, field);
  return field;
}

size_t FixedWidth(std::string_view text, size_t width, std::string& field) {
  size_t bytes = std::min(AsciiPrefix(text), width), chars = bytes;
  for (; chars < width && bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  // Sized first, then written over: a reused field usually has that size
  // already, so nothing is cleared or grown.
  field.resize(bytes + width - chars);
  std::memcpy(field.data(), text.data(), bytes);
  std::memset(field.data() + bytes, ' ', width - chars);
  return bytes;
}

std::string_view TrimRightView(std::string_view text) {
  // Fields are mostly padding: step over it a word at a time.
  constexpr uint64_t kSpaces = 0x2020202020202020;
  size_t end = text.size();
  for (uint64_t word = 0; end >= sizeof word; end -= sizeof word) {
    std::memcpy(&word, text.data() + end - sizeof word, sizeof word);
    if (word != kSpaces) break;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string_view TrimView(std::string_view text) {
  text = TrimRightView(text);
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string CountText(int64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string TrimRight(std::string_view text) { return std::string(TrimRightView(text)); }

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace sectorsmith
