#pragma once

// The code page of a layout's text: Windows-1252, the 8-bit code page of
// Western systems, from a table of our own so that neither the locale of
// the moment nor the C library decides what a byte means. The model asks
// it what a layout can keep; the layout file writes and reads with it.
//
// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) read as the C1 control characters of the same number (U+0081 ...)
// and write back as those bytes, so every byte survives a load and a save
// unchanged, whatever program wrote the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sectorsmith {

// Where and why text could not be put into Windows-1252.
struct CodePageError {
  size_t Offset = 0;         // byte offset of the culprit in the UTF-8 text
  char32_t CodePoint = 0;    // the character, when the text is valid UTF-8 there
  bool InvalidUtf8 = false;  // the bytes at Offset are no UTF-8 at all
  unsigned char Byte = 0;    // the first bad byte, when InvalidUtf8

  // "the character "ł" (U+0142), which Windows-1252 cannot hold", or
  // "the byte 0xC3, which is not valid UTF-8": what the caller puts after
  // "<field> holds ".
  std::string Describe() const;

  friend bool operator==(const CodePageError&, const CodePageError&) = default;
};

// Windows-1252 bytes to UTF-8 text, one character per byte. Never fails:
// every one of the 256 bytes reads as some character.
std::string DecodeWindows1252(std::string_view bytes);

// Why `utf8` cannot be written in Windows-1252, or nullopt when every
// character of it can: the first character it cannot hold, or the first
// byte that is not part of well-formed UTF-8.
std::optional<CodePageError> CheckWindows1252(std::string_view utf8);

// Puts the first field.size() characters of `utf8` into `field` as
// Windows-1252, one byte each, padded with spaces: a fixed-width text
// field, written in place. Fails at the first character Windows-1252
// cannot hold and at the first byte that is not part of well-formed UTF-8
// (overlong forms and surrogates included), among the characters that fit.
std::optional<CodePageError> EncodeWindows1252Field(std::string_view utf8,
                                                    std::span<uint8_t> field);

// Code page 437, the PC's own, as the text screen shows its bytes: the
// glyphs of the ROM font, so 0x01 is "☺" and 0xB3 "│", not control
// characters. 0x00 reads as a space, as a blank cell looks.
std::string DecodeCodePage437(std::string_view bytes);

}  // namespace sectorsmith
