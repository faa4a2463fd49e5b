#include "layout/text.h"

namespace sectorsmith {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the character that starts at `at`. A lead byte takes its
// continuation bytes along, but never more than it announces, so stray
// continuation bytes count on their own.
size_t CharBytes(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0xC0) return 1;
  // Continuation bytes the lead byte announces, not the whole length: E2 82 AC gives 2 here and 3
  // in the end. If the text stops after E2 82, the result is 2, so a caller never steps past the
  // end.
  const size_t expected = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  size_t bytes = 1;
  while (bytes <= expected && at + bytes < text.size() && IsContinuationByte(text[at + bytes])) {
    ++bytes;
  }
  return bytes;
}

}  // namespace

size_t CharCount(std::string_view text) {
  size_t chars = 0;
  // CharBytes returns at least 1, so malformed text cannot stall the loop.
  for (size_t at = 0; at < text.size(); ++chars) at += CharBytes(text, at);
  return chars;
}

std::string FixedWidth(std::string_view text, size_t width) {
  size_t bytes = 0, chars = 0;
  for (; chars < width && bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  std::string field(text.substr(0, bytes));
  field.append(width - chars, ' ');
  return field;
}

// Plain loops: a field is mostly padding, which these step over several
// times faster than find_last_not_of.
std::string Trim(std::string_view text) {
  size_t first = 0, end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  while (first < end && text[first] == ' ') ++first;
  return std::string(text.substr(first, end - first));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string CountText(int64_t count, std::string_view noun) {
  // Zero and negative counts take the plural too, and the plural is a bare "s", so the noun must
  // form it that way.
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string GroupedDigits(int64_t value, std::string_view groupSeparator) {
  // Through unsigned, so that the most negative value has digits too.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  const std::string digits = std::to_string(magnitude);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes where a multiple of three digits remains: in 1474560, before index 1 (6
    // left) and index 4 (3 left). Skipping index 0 keeps one from leading a number such as 512.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
    text += digits[i];
  }
  return text;
}

std::string ByteCountText(int64_t bytes, std::string_view groupSeparator) {
  return GroupedDigits(bytes, groupSeparator) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace sectorsmith
