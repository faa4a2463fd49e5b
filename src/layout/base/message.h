#pragma once

// What an operation has to tell the user. The core never shows anything:
// it hands one of these to the window, which shows it as a message box.

#include <string>

namespace sectorsmith {

enum class MessageIcon { Information, Critical };

struct Message {
  std::string Text;
  MessageIcon Icon = MessageIcon::Information;
  std::string Title;

  friend bool operator==(const Message&, const Message&) = default;
};

inline Message ErrorMessage(std::string text) {
  return {std::move(text), MessageIcon::Critical, "Error"};
}

}  // namespace sectorsmith
