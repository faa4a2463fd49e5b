#include "layout/base/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "layout/base/codepage.h"

namespace sectorsmith {
namespace {

TEST(FixedWidth, PadsCutsAndNeverSplitsACharacter) {
  struct Case {
    std::string_view Text;
    size_t Width;
    std::string_view Field;
  };
  const Case cases[] = {
      {"", 4, "    "},
      {"ab", 4, "ab  "},
      {"abcd", 4, "abcd"},
      {"abcdef", 4, "abcd"},
      {"h\u00e9llo", 3, "h\u00e9l"},              // é is two bytes, one character
      {"\u20ac\u20ac\u20ac", 2, "\u20ac\u20ac"},  // € is three bytes
      {"\u00e9", 3, "\u00e9  "},
      {"a\x80\x80z", 3, "a\x80\x80"},  // stray continuation bytes count one each
      // U+1F4BE, a floppy disk, is four bytes and one character.
      {"\U0001F4BE", 3, "\U0001F4BE  "},
      {"a\U0001F4BE\U0001F4BEz", 2, "a\U0001F4BE"},
      {"\U0001F4BE\u00e9\u20ac!", 3, "\U0001F4BE\u00e9\u20ac"},
      {"\U0010FFFF\U0010FFFF", 1, "\U0010FFFF"},
      {"\xF0\x9F\x92", 2, "\xF0\x9F\x92 "},                 // cut short: one character still
      {"\xF0\x9F\x92\xBE\xBE", 2, "\xF0\x9F\x92\xBE\xBE"},  // and a stray byte after it
  };
  for (const Case& c : cases) {
    const std::string field = FixedWidth(c.Text, c.Width);
    EXPECT_EQ(field, c.Field) << "\"" << c.Text << "\" to " << c.Width;
    EXPECT_EQ(CharCount(field), c.Width);
  }
}

// Paths and names go over ASCII in steps of several bytes: a character
// that is not ASCII must be seen wherever it falls, at each step's first,
// middle and last byte and in the bytes after the last whole step.
TEST(AsciiRuns, ACharacterThatIsNotAsciiIsSeenAtEveryOffset) {
  for (size_t length = 1; length <= 20; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_EQ(AsciiPrefix(ascii), length);
    for (size_t at = 0; at < length; ++at) {
      const std::string before = ascii.substr(0, at), after = ascii.substr(at + 1);
      const std::string accented = before + "\u00e9" + after;  // two bytes, one character
      const std::string where = "length " + std::to_string(length) + ", at " + std::to_string(at);
      EXPECT_EQ(AsciiPrefix(accented), at) << where;
      EXPECT_EQ(AsciiPrefix(before + "\x7f" + after), length) << where;

      EXPECT_EQ(FixedWidth(accented, length), accented) << where;
      EXPECT_EQ(FixedWidth(accented, at + 1), before + "\u00e9") << where;
      EXPECT_EQ(FixedWidth(accented, at), before) << where;
      EXPECT_EQ(FixedWidth(accented, length + 2), accented + "  ") << where;

      EXPECT_EQ(DecodeWindows1252(before + "\xe9" + after), accented) << where;
      EXPECT_EQ(CheckWindows1252(accented), std::nullopt) << where;
      EXPECT_EQ(CheckWindows1252(before + "\u0142" + after), (CodePageError{at, 0x142, false, 0}))
          << where;
      EXPECT_EQ(CheckWindows1252(before + "\xff" + after), (CodePageError{at, 0, true, 0xFF}))
          << where;

      std::array<uint8_t, 24> field{};
      const std::span<uint8_t> wide = std::span(field).first(length + 2);
      EXPECT_EQ(EncodeWindows1252Field(accented, wide), std::nullopt) << where;
      std::string expected = before + "\xe9" + after + "  ";
      EXPECT_EQ(std::string(wide.begin(), wide.end()), expected) << where;
      const std::span<uint8_t> narrow = std::span(field).first(at + 1);
      EXPECT_EQ(EncodeWindows1252Field(before + "\u0142" + after, narrow),
                (CodePageError{at, 0x142, false, 0}))
          << where;
    }
  }
}

TEST(OneLine, EscapesEveryControlCharacterAndKeepsTheRest) {
  struct Case {
    std::string_view Text;
    std::string_view Shown;
  };
  const Case cases[] = {
      {"boot.bin", "boot.bin"},
      {"two\nlines", "two\\nlines"},
      {"a\r\tb", "a\\r\\tb"},
      {std::string_view("z\0z", 3), "z\\0z"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"h\u00e9llo \u20ac", "h\u00e9llo \u20ac"},
      {"a\x80z", "a\x80z"},  // not UTF-8, yet no control character
      // The C1 controls, which a terminal obeys as it does the C0 ones.
      {"a\u0080z", "a\\x80z"},
      {"\u009b31mred\u0085\u009f", "\\x9b31mred\\x85\\x9f"},
      // Their neighbours are characters, kept whole.
      {"\u007e\u00a0\u00c2\u0100", "~\u00a0\u00c2\u0100"},
      {"\u201b\u0c9b", "\u201b\u0c9b"},
      {"\xc2", "\xc2"},
      {"\U0001F4BE disk\x1b\U0001F4BE", "\U0001F4BE disk\\x1b\U0001F4BE"},
      {"\xF4\x8F\xBF\xBF\n", "\xF4\x8F\xBF\xBF\\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(OneLine(c.Text), c.Shown) << c.Shown;
}

TEST(Trim, RemovesOnlyOuterSpaces) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimRight("  a  "), "  a");
}

TEST(Trim, AnyLengthOfPaddingOnEitherSide) {
  const std::string_view contents[] = {"", "x", "a b", "\u00e9t\u00e9 . ", "12345678"};
  for (const std::string_view content : contents) {
    for (size_t before = 0; before <= 10; ++before) {
      for (size_t after = 0; after <= 20; ++after) {
        const std::string text =
            std::string(before, ' ') + std::string(content) + std::string(after, ' ');
        SCOPED_TRACE("\"" + text + "\"");
        const std::string_view kept = content.substr(0, content.find_last_not_of(' ') + 1);
        const std::string trimmed(kept.empty() ? std::string_view() : kept);
        EXPECT_EQ(Trim(text), trimmed);
        const std::string right = kept.empty() ? "" : std::string(before, ' ') + trimmed;
        EXPECT_EQ(TrimRight(text), right);
      }
    }
  }
}

TEST(GroupedDigits, GroupsInThreesFromTheRight) {
  EXPECT_EQ(GroupedDigits(0, ","), "0");
  EXPECT_EQ(GroupedDigits(999, ","), "999");
  EXPECT_EQ(GroupedDigits(1000, "\u202f"), "1\u202f000");
  EXPECT_EQ(GroupedDigits(-1474048, "."), "-1.474.048");
  EXPECT_EQ(GroupedDigits(INT64_MIN, ","), "-9,223,372,036,854,775,808");
  EXPECT_EQ(ByteCountText(1, ","), "1 byte");
  EXPECT_EQ(ByteCountText(5'000'000'000, ","), "5,000,000,000 bytes");
}

}  // namespace
}  // namespace sectorsmith
