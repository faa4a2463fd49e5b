#pragma once

// Whole texts through the layout file's code page, for checking the field
// encoder against the table: one field exactly as wide as the text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {

struct Windows1252Text {
  std::string Bytes;                   // one byte per character, when Error is unset
  std::optional<CodePageError> Error;  // the first character that does not fit

  bool Ok() const { return !Error; }
};

inline Windows1252Text EncodeWindows1252(std::string_view utf8) {
  std::vector<uint8_t> field(CharCount(utf8));
  const std::optional<CodePageError> error = EncodeWindows1252Field(utf8, field);
  if (error) return {{}, error};
  return {std::string(field.begin(), field.end()), std::nullopt};
}

}  // namespace sectorsmith
