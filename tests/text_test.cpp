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

TEST(FileNameOf, TakesTheLastComponent) {
  EXPECT_EQ(FileNameOf("/a/b/boot.bin"), "boot.bin");
  EXPECT_EQ(FileNameOf("boot.bin"), "boot.bin");
  EXPECT_EQ(FileNameOf("/a/b/"), "");
}

}  // namespace
}  // namespace sectorsmith
