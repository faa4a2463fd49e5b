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
  size_t chars = 0;
  for (size_t bytes = 0; bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  return chars;
}

std::string FixedWidth(std::string_view text, size_t width) {
  size_t bytes = std::min(AsciiPrefix(text), width), chars = bytes;
  for (; chars < width && bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  std::string field;
  field.reserve(bytes + width - chars);
  field.append(text.substr(0, bytes)).append(width - chars, ' ');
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
