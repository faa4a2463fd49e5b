#pragma once

// The tables the text layout's tests share, and the one check of each:
// a text refused at a line and column, an edit of a fixture that must
// change only what differs, and an edit of a text that must add what it
// lacks. Each edit reads back as the layout asked for.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "files/store/text_layout.h"

namespace sectorsmith {

inline void PrintTo(const TextLayoutError& e, std::ostream* os) {
  *os << e.Line << ":" << e.Column << ": " << e.Text;
}

struct BadCase {
  const char* Name;
  std::string_view Text;
  TextLayoutError Error;
};

inline void ExpectRefusals(std::span<const BadCase> cases) {
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ParsedTextLayout parsed = ParseTextLayout(c.Text);
    EXPECT_FALSE(parsed.Layout);
    ASSERT_TRUE(parsed.Error);
    EXPECT_EQ(*parsed.Error, c.Error);
  }
}

// `text` with its first `from` made `to`, failing when there is none.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return text;
  return text.replace(at, from.size(), to);
}

// An edit of `fixture`, which reads as the layout given: its change, and
// the text it must give.
struct EditCase {
  const char* Name;
  std::function<void(TextLayout&)> Change;
  std::string Want;
};

inline void ExpectEdits(const std::string& fixture, const TextLayout& read,
                        std::span<const EditCase> cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TextLayout layout = read;
    c.Change(layout);
    const UpdatedText updated = UpdateTextLayout(fixture, layout);
    ASSERT_FALSE(updated.Error);
    EXPECT_EQ(updated.Text, c.Want);
    const ParsedTextLayout back = ParseTextLayout(updated.Text);
    ASSERT_FALSE(back.Error) << back.Error->Text;
    EXPECT_EQ(*back.Layout, layout);
  }
}

// An edit of a text of its own.
struct TextEditCase {
  const char* Name;
  const char* Original;
  std::function<void(TextLayout&)> Change;
  const char* Want;
};

inline void ExpectTextEdits(std::span<const TextEditCase> cases) {
  for (const TextEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ParsedTextLayout parsed = ParseTextLayout(c.Original);
    ASSERT_FALSE(parsed.Error) << parsed.Error->Text;
    TextLayout layout = *parsed.Layout;
    c.Change(layout);
    const UpdatedText updated = UpdateTextLayout(c.Original, layout);
    EXPECT_EQ(updated.Text, c.Want);
    EXPECT_EQ(ParseTextLayout(updated.Text).Layout, layout);
  }
}

}  // namespace sectorsmith
