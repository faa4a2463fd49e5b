#include "layout/base/codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "layout/base/text.h"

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

struct Converted {
  unsigned char Byte = 0;
  size_t Length = 0;  // bytes of UTF-8 it took; 0 when Error is set
  std::optional<CodePageError> Error;
};

// The Windows-1252 byte of the character that starts at `at`, or why
// there is none.
Converted ByteAt(std::string_view utf8, size_t at) {
  const DecodedUtf8 next = DecodeUtf8(utf8.substr(at));
  if (next.Length == 0) {
    return {0, 0, CodePageError{at, 0, true, static_cast<unsigned char>(utf8[at])}};
  }
  const std::optional<unsigned char> byte = ByteOf(next.CodePoint);
  if (!byte) return {0, 0, CodePageError{at, next.CodePoint, false, 0}};
  return {*byte, next.Length, std::nullopt};
}

}  // namespace

DecodedUtf8 DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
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
    size_t ascii = at + AsciiPrefix(bytes.substr(at));
    text.append(bytes.substr(at, ascii - at));
    if (ascii < bytes.size())
      AppendUtf8(text, CodePointOf(static_cast<unsigned char>(bytes[ascii++])));
    at = ascii;
  }
  return text;
}

std::optional<CodePageError> CheckWindows1252(std::string_view utf8) {
  for (size_t at = AsciiPrefix(utf8); at < utf8.size(); at += AsciiPrefix(utf8.substr(at))) {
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
    const size_t ascii = std::min(AsciiPrefix(utf8.substr(at)), most);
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

// Code page 437 by byte: the screen font's glyph for each.
constexpr char16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string DecodeCodePage437(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) AppendUtf8(text, kCodePage437[static_cast<unsigned char>(byte)]);
  return text;
}

// Code page 850's upper half by byte, a row for each 16 bytes from 0x80.
// clang-format off
constexpr char16_t kCodePage850[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'ø', u'£', u'Ø', u'×', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'®', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'Á', u'Â', u'À', u'©', u'╣', u'║', u'╗', u'╝', u'¢', u'¥', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'ã', u'Ã', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'¤',
    u'ð', u'Ð', u'Ê', u'Ë', u'È', u'ı', u'Í', u'Î', u'Ï', u'┘', u'┌', u'█', u'▄', u'¦', u'Ì', u'▀',
    u'Ó', u'ß', u'Ô', u'Ò', u'õ', u'Õ', u'µ', u'þ', u'Þ', u'Ú', u'Û', u'Ù', u'ý', u'Ý', u'¯', u'´',
    u'\u00AD', u'±', u'‗', u'¾', u'¶', u'§', u'÷', u'¸', u'°', u'¨', u'·', u'¹', u'³', u'²', u'■', u'\u00A0',
};
// clang-format on

namespace {

// Latin-1's letters in pairs: a capital from U+00C0 to U+00DE and its small
// letter 0x20 above, "×" and "÷" between them being no letters.
constexpr char32_t kLatinCapitals = 0xC0, kLastLatinCapital = 0xDE, kTimes = 0xD7;
constexpr char32_t kLatinCaseStep = 0x20;

bool IsLatinCapital(char32_t c) { return c >= kLatinCapitals && c <= kLastLatinCapital && c != kTimes; }
bool IsLatinSmall(char32_t c) { return c >= 0xE0 && c <= 0xFE && c != kTimes + kLatinCaseStep; }

// Small letters that have no capital of their own: kept as they are.
bool HasNoCapital(char32_t c) { return c == U'ß' || c == U'ª' || c == U'º'; }

}  // namespace

char32_t CodePage850Char(uint8_t byte) { return byte < 0x80 ? byte : kCodePage850[byte - 0x80]; }

bool IsLowerLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || IsLatinSmall(c) || HasNoCapital(c) || c == U'ÿ' || c == U'µ' ||
         c == U'ı' || c == U'ƒ';
}

bool IsUpperLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || IsLatinCapital(c); }

char32_t LowerLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return IsLatinCapital(c) ? c + kLatinCaseStep : c;
}

char32_t UpperLetter(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  return IsLatinSmall(c) ? c - kLatinCaseStep : c;
}

std::string UpperLetters(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const DecodedUtf8 next = DecodeUtf8(text.substr(at));
    if (next.Length == 0) {
      upper += text[at++];
      continue;
    }
    AppendUtf8(upper, UpperLetter(next.CodePoint));
    at += next.Length;
  }
  return upper;
}

std::optional<uint8_t> ShortNameByte(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(UpperLetter(c));
  // Small letters whose capital lies outside the code page ("ÿ", "µ", "ƒ")
  // or is another letter's ("ı", whose capital is "I").
  if (IsLowerLetter(c) && !IsLatinSmall(c) && !HasNoCapital(c)) return std::nullopt;
  const char32_t upper = UpperLetter(c);
  for (size_t i = 0; i < std::size(kCodePage850); ++i) {
    if (kCodePage850[i] == upper) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace sectorsmith
