#include "window/dialogs/add_refusal.h"

#include <cctype>
#include <string>

namespace sectorsmith {

Message AddRefusal(const PlaceResult& result) {
  Message box = *result.Report;
  if (result.Refused != Refusal::NoSpace || result.Reason.empty()) return box;
  // The reason is written to follow a colon: here it is a sentence.
  std::string why = result.Reason;
  why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  box.Text += "\n" + why + ".";
  return box;
}

}  // namespace sectorsmith
