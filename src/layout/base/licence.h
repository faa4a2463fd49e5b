#pragma once

// The terms the program is given under, worded the GNU way, for --version
// of both programs and for the window's About box.

#include <string_view>

namespace sectorsmith {

// Three lines, with no newline after the last: the licence, then that
// the user may change and share the program, then that it has no warranty.
inline constexpr std::string_view kLicenceNotice =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

}  // namespace sectorsmith
