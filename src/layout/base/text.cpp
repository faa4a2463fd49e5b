#include "layout/base/text.h"

#include <algorithm>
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

size_t CharCount(std::string_view text) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size(); ++chars) at += CharBytes(text, at);
  return chars;
}

size_t AsciiPrefix(std::string_view text) {
  // Eight bytes at a time: paths and names are mostly ASCII, and a full
  // disk's layout has 5,760 fields to load.
  constexpr uint64_t kHighBits = 0x8080808080808080;
  size_t ascii = 0;
  for (uint64_t word = 0; ascii + sizeof word <= text.size(); ascii += sizeof word) {
    std::memcpy(&word, text.data() + ascii, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  return ascii;
}

std::string FixedWidth(std::string_view text, size_t width) {
  // ASCII, what paths and names mostly hold, is a byte a character.
  size_t bytes = std::min(AsciiPrefix(text), width), chars = bytes;
  for (; chars < width && bytes < text.size(); ++chars) bytes += CharBytes(text, bytes);
  std::string field;
  field.reserve(bytes + width - chars);
  field.append(text.substr(0, bytes)).append(width - chars, ' ');
  return field;
}

std::string_view WithoutPadding(std::string_view text) {
  // Eight spaces at a time: a field is mostly padding, and a full disk's
  // layout has 5,760 fields to save or load.
  constexpr uint64_t kSpaces = 0x2020202020202020;
  size_t end = text.size();
  for (uint64_t word = 0; end >= sizeof word; end -= sizeof word) {
    std::memcpy(&word, text.data() + end - sizeof word, sizeof word);
    if (word != kSpaces) break;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string Trim(std::string_view text) {
  text = WithoutPadding(text);
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) { return std::string(WithoutPadding(text)); }

std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escaped = [](unsigned char code) {
    return std::string{'\\', 'x', kHex[code >> 4], kHex[code & 0xF]};
  };
  std::string shown;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // A C1 control (U+0080 to U+009F, C2 80 to C2 9F in UTF-8) acts on a
      // UTF-8 terminal as a C0 one does: "\x9b" for U+009B.
      const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
      if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
        shown += escaped(next);
        ++at;
      } else {
        shown += c;
      }
    } else if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\0') {
      shown += "\\0";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += escaped(byte);
    }
  }
  return shown;
}

void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

std::string CountText(int64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string GroupedDigits(int64_t value, std::string_view groupSeparator) {
  // Through unsigned, so that the most negative value has digits too.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  const std::string digits = std::to_string(magnitude);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
    text += digits[i];
  }
  return text;
}

std::string ByteCountText(int64_t bytes, std::string_view groupSeparator) {
  return GroupedDigits(bytes, groupSeparator) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace sectorsmith
