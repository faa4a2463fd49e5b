#include "layout/text.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    const std::string field = FixedWidth(c.Text, c.Width);
    EXPECT_EQ(field, c.Field) << "\"" << c.Text << "\" to " << c.Width;
    EXPECT_EQ(CharCount(field), c.Width);
  }
}

TEST(Trim, RemovesOnlyOuterSpaces) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimRight("  a  "), "  a");
}

// The padding is stepped over a word at a time, so every length of it
// around every word boundary has to come out the same.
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
        EXPECT_EQ(TrimView(text), trimmed);
        const std::string right = kept.empty() ? "" : std::string(before, ' ') + trimmed;
        EXPECT_EQ(TrimRight(text), right);
        EXPECT_EQ(TrimRightView(text), right);
      }
    }
  }
}

// Into a field that held a longer text; what comes back tells whether the
// whole text went in.
TEST(FixedWidth, IntoAFieldThatHeldALongerText) {
  std::string field = FixedWidth(std::string(300, 'z'), 256);
  EXPECT_EQ(FixedWidth("/a/b.bin", 64, field), 8u);
  EXPECT_EQ(field, "/a/b.bin" + std::string(56, ' '));
  EXPECT_EQ(FixedWidth("\u00e9", 3, field), 2u);
  EXPECT_EQ(field, "\u00e9  ");
  EXPECT_EQ(FixedWidth("abc\u00e9x", 4, field), 5u);  // cut after the two-byte é
  EXPECT_EQ(field, "abc\u00e9");
  EXPECT_EQ(FixedWidth("abcd", 4, field), 4u);
}

TEST(FileNameOf, TakesTheLastComponent) {
  EXPECT_EQ(FileNameOf("/a/b/boot.bin"), "boot.bin");
  EXPECT_EQ(FileNameOf("boot.bin"), "boot.bin");
  EXPECT_EQ(FileNameOf("/a/b/"), "");
}

}  // namespace
}  // namespace sectorsmith
