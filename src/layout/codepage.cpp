#include "layout/codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "layout/text.h"

namespace sectorsmith {
namespace {

constexpr unsigned char kFirstSpecial = 0x80;

// Bytes 0x80 to 0x9F; every other byte is the code point of its own value.
// The undefined bytes keep their own value too (see the header).
constexpr std::array<char32_t, 32> kSpecial = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

char32_t CodePointOf(unsigned char byte) {
  if (byte >= kFirstSpecial && byte < kFirstSpecial + kSpecial.size()) {
    return kSpecial[byte - kFirstSpecial];
  }
  return byte;
}

std::optional<unsigned char> ByteOf(char32_t codePoint) {
  const bool special = codePoint >= kFirstSpecial && codePoint < kFirstSpecial + kSpecial.size();
  if (codePoint <= 0xFF && !special) return static_cast<unsigned char>(codePoint);
  for (size_t i = 0; i < kSpecial.size(); ++i) {
    if (kSpecial[i] == codePoint) return static_cast<unsigned char>(kFirstSpecial + i);
  }
  return std::nullopt;
}

struct Decoded {
  char32_t CodePoint = 0;
  size_t Length = 0;  // 0: not well-formed UTF-8
};

// One character of well-formed UTF-8 at the start of `text`. Overlong forms,
// surrogates and values past U+10FFFF are refused, so no two byte sequences
// can stand for the same character.
Decoded DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0, minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    c = (c << 6) | (next & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

struct Converted {
  unsigned char Byte = 0;
  size_t Length = 0;  // bytes of UTF-8 it took; 0 when Error is set
  std::optional<CodePageError> Error;
};

// The Windows-1252 byte of the character that starts at `at`, or why
// there is none.
Converted ByteAt(std::string_view utf8, size_t at) {
  const Decoded next = DecodeUtf8(utf8.substr(at));
  if (next.Length == 0) {
    return {0, 0, CodePageError{at, 0, true, static_cast<unsigned char>(utf8[at])}};
  }
  const std::optional<unsigned char> byte = ByteOf(next.CodePoint);
  if (!byte) return {0, 0, CodePageError{at, next.CodePoint, false, 0}};
  return {*byte, next.Length, std::nullopt};
}

}  // namespace

std::string CodePageError::Describe() const {
  char number[16];
  if (InvalidUtf8) {
    std::snprintf(number, sizeof number, "0x%02X", Byte);
    return "the byte " + std::string(number) + ", which is not valid UTF-8";
  }
  std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(CodePoint));
  std::string character;
  AppendUtf8(character, CodePoint);
  return "the character \"" + character + "\" (" + number + "), which Windows-1252 cannot hold";
}

std::string DecodeWindows1252(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    // ASCII, what paths and names mostly hold, is its own UTF-8: it goes
    // over a run at a time.
    size_t ascii = at;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    text.append(bytes.substr(at, ascii - at));
    if (ascii < bytes.size())
      AppendUtf8(text, CodePointOf(static_cast<unsigned char>(bytes[ascii++])));
    at = ascii;
  }
  return text;
}

std::optional<CodePageError> CheckWindows1252(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      continue;
    }
    const Converted next = ByteAt(utf8, at);
    if (next.Error) return next.Error;
    at += next.Length;
  }
  return std::nullopt;
}

std::optional<CodePageError> EncodeWindows1252Field(std::string_view utf8,
                                                    std::span<uint8_t> field) {
  // Spaces at the end come out as the padding would: the text is usually
  // a padded field already.
  utf8 = WithoutPadding(utf8);
  size_t at = 0, chars = 0;
  std::optional<CodePageError> error;
  while (at < utf8.size() && chars < field.size()) {
    // ASCII is its own byte: it goes over a run at a time.
    const size_t most = std::min(utf8.size() - at, field.size() - chars);
    size_t ascii = 0;
    while (ascii < most && static_cast<unsigned char>(utf8[at + ascii]) < 0x80) ++ascii;
    std::memcpy(field.data() + chars, utf8.data() + at, ascii);
    at += ascii;
    chars += ascii;
    if (at == utf8.size() || chars == field.size()) break;
    const Converted next = ByteAt(utf8, at);
    if (next.Error) {
      error = next.Error;
      break;
    }
    field[chars++] = next.Byte;
    at += next.Length;
  }
  std::fill(field.begin() + static_cast<ptrdiff_t>(chars), field.end(), uint8_t{' '});
  return error;
}

}  // namespace sectorsmith
