#pragma once

// Texts as the program keeps and words them. A "character" of a field is
// one Unicode code point of the UTF-8 text, so a field cut to 64 characters
// never splits one, and each character becomes one byte in the layout
// file's 8-bit code page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sectorsmith {

// Number of characters in `text`. Bytes that are not valid UTF-8 count as
// one character each.
size_t CharCount(std::string_view text);

// The first `width` characters of `text`, padded on the right with spaces
// to exactly `width` characters.
std::string FixedWidth(std::string_view text, size_t width);

// How many bytes at the start of `text` are ASCII (below 0x80): a run of
// characters that are a byte each, and their own UTF-8 and Windows-1252.
size_t AsciiPrefix(std::string_view text);

// `text` without trailing spaces, as a view into it: a fixed-width field
// without its padding.
std::string_view WithoutPadding(std::string_view text);

// `text` without leading and trailing spaces.
std::string Trim(std::string_view text);

// `text` without trailing spaces: a fixed-width field with its padding gone.
std::string TrimRight(std::string_view text);

// `text` as a message can show it: a zero byte, which would end the text
// early, reads "\0".
std::string Printable(std::string_view text);

// `text` as one line of a listing or a message can show it: Printable, and
// every other control character as its escape, so that a name holding a
// newline cannot break the line nor a terminal take it for a command:
// "\n", "\r", "\t", else "\x1b" (two hex digits). The C1 controls,
// U+0080 to U+009F, read the same ("\x9b" for U+009B). Every other byte,
// UTF-8 included and bytes that are no UTF-8, is kept.
std::string OneLine(std::string_view text);

// Appends the UTF-8 bytes of the code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& text, char32_t c);

// `text` in double quotes, as messages set off a name or a path.
std::string Quoted(std::string_view text);

// "A", "A and B", "A, B and C": `items` as a sentence lists them.
std::string Listed(const std::vector<std::string>& items);

// "1 sector", "3 sectors": `count` and `noun`, in the plural unless one.
std::string CountText(int64_t count, std::string_view noun);

// "1,474,560": decimal digits grouped in threes from the right with
// `groupSeparator` between groups, a minus sign before a negative value.
std::string GroupedDigits(int64_t value, std::string_view groupSeparator);

// "1,300 bytes", "1 byte": GroupedDigits and the noun.
std::string ByteCountText(int64_t bytes, std::string_view groupSeparator);

}  // namespace sectorsmith
