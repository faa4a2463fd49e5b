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

// One character of well-formed UTF-8 at the start of a text.
struct DecodedUtf8 {
  char32_t CodePoint = 0;
  size_t Length = 0;  // bytes it takes; 0: not well-formed UTF-8 there
};

// The character `text` starts with. Overlong forms, surrogates and values
// past U+10FFFF are refused (Length 0), so no two byte sequences stand for
// the same character; so is an empty text.
DecodedUtf8 DecodeUtf8(std::string_view text);

// Code page 850, the OEM code page the short (8.3) names of a FAT file
// system are kept in, for reading and writing alike. It is mtools' own
// default, so that a name such as "café.txt" is the same bytes whether it
// was put in here or by mcopy; its upper half holds every letter of
// Latin-1, where code page 437 lacks the capitals a short name needs for
// "à", "ó" or "ø". Bytes below 0x80 are ASCII.
char32_t CodePage850Char(uint8_t byte);

// The byte a character of a name takes in a short name: in upper case, as
// short names are kept ("é" as 0x90, "É"), or nullopt when code page 850
// has no byte for it, or none for its capital ("ł", "ÿ", "€"). Letters
// with no capital of their own ("ß", "ª") are kept as they are. ASCII is
// its own byte, a to z made A to Z.
std::optional<uint8_t> ShortNameByte(char32_t c);

// Whether `c` is a lower-case or an upper-case letter among those
// ShortNameByte can keep: what decides whether a part of a name is "in
// one case" and can be kept as a short name with the lower-case flags.
bool IsLowerLetter(char32_t c);
bool IsUpperLetter(char32_t c);

// The small letter of a capital the code page holds ("É" to "é", "A" to
// "a"); any other character as it is. What a short name's lower-case flags
// ask for.
char32_t LowerLetter(char32_t c);

// The capital of a small letter with one in the code page; any other
// character as it is. Names of a folder match without regard to case by it.
char32_t UpperLetter(char32_t c);

// `text` with each small letter that has a capital in the code page made
// that capital ("/boot/café.txt" as "/BOOT/CAFÉ.TXT"): a name or path as a
// FAT file system matches it, in any case. Bytes that are no UTF-8 stay as
// they are.
std::string UpperLetters(std::string_view text);

// Code page 437, the PC's own, as the text screen shows its bytes: the
// glyphs of the ROM font, so 0x01 is "☺" and 0xB3 "│", not control
// characters. 0x00 reads as a space, as a blank cell looks.
std::string DecodeCodePage437(std::string_view bytes);

}  // namespace sectorsmith
