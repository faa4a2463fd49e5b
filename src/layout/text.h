#pragma once

// Fixed-width text fields. A "character" is one Unicode code point of the
// UTF-8 text, so a field cut to 64 characters never splits one, and each
// character becomes one byte in the layout file's 8-bit code page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sectorsmith {

// Number of characters in `text`. Bytes that are not valid UTF-8 count as
// one character each.
size_t CharCount(std::string_view text);

// Length of the leading run of ASCII bytes of `text`: the usual text of
// names and paths, one byte a character.
size_t AsciiPrefix(std::string_view text);

// The first `width` characters of `text`, padded on the right with spaces
// to exactly `width` characters.
std::string FixedWidth(std::string_view text, size_t width);
// The same into `field`, replacing what it held and keeping its storage.
// `text` must not view `field`. Returns the bytes of `text` that went in:
// fewer than text.size() exactly when `text` has more than `width`
// characters.
size_t FixedWidth(std::string_view text, size_t width, std::string& field);

// `text` as a message can show it: a zero byte, which would end the text
// early, reads "\0".
std::string Printable(std::string_view text);

// "1 sector", "3 sectors": `count` and `noun`, in the plural unless one.
std::string CountText(int64_t count, std::string_view noun);

// `text` without leading and trailing spaces.
std::string Trim(std::string_view text);

// `text` without trailing spaces: a fixed-width field with its padding gone.
std::string TrimRight(std::string_view text);

// The same as views into `text`, for callers that need no copy.
std::string_view TrimView(std::string_view text);
std::string_view TrimRightView(std::string_view text);

// The last component of a path: "/a/b/boot.bin" gives "boot.bin".
std::string FileNameOf(std::string_view path);

}  // namespace sectorsmith
