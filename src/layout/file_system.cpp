#include "layout/file_system.h"

#include <cctype>

namespace sectorsmith {

namespace {

constexpr std::string_view kAttributeLetters = "RHSA";
constexpr uint8_t kAttributeBits[] = {kPutReadOnly, kPutHidden, kPutSystem, kPutArchive};

}  // namespace

std::string PutFile::TargetName() const {
  if (!Name.empty()) return Name;
  const size_t slash = Source.find_last_of('/');
  return slash == std::string::npos ? Source : Source.substr(slash + 1);
}

std::string PutFile::TargetPath() const {
  std::string path = Folder.empty() ? "/" : Folder;
  if (path.back() != '/') path += '/';
  return path + TargetName();
}

std::string PutPathKey(std::string_view path) {
  std::string key = "/";
  for (const char c : path) {
    if (c == '/') {
      if (key.back() != '/') key += '/';
    } else {
      key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool PutPathWithin(std::string_view path, std::string_view folder) {
  const std::string key = PutPathKey(path);
  const std::string within = PutPathKey(folder);
  if (within == "/") return true;
  return key == within || (key.starts_with(within) && key[within.size()] == '/');
}

std::optional<uint8_t> ParsePutAttributes(std::string_view letters) {
  uint8_t bits = 0;
  for (const char letter : letters) {
    const size_t at = kAttributeLetters.find(
        static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (at == std::string_view::npos) return std::nullopt;
    bits |= kAttributeBits[at];
  }
  return bits;
}

std::string PutAttributesText(uint8_t attributes) {
  std::string letters;
  for (size_t i = 0; i < kAttributeLetters.size(); ++i) {
    if ((attributes & kAttributeBits[i]) != 0) letters += kAttributeLetters[i];
  }
  return letters;
}

}  // namespace sectorsmith
