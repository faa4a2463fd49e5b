/*
 * Works out the target names, paths, attribute letters and refusal texts for files put into a
 * disk's file system, from strings and flags alone. TargetName feeds TargetPath, which feeds
 * DiskPathOf. The two problem checks give nullopt for a usable name or folder, otherwise the words
 * to show.
 */
#include "layout/file_system.h"

#include <algorithm>
#include <cctype>

#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {

namespace {

constexpr std::string_view kAttributeLetters = "RHSA";
// Paired with kAttributeLetters by position, so both must keep the same order and length.
constexpr uint8_t kAttributeBits[] = {kPutReadOnly, kPutHidden, kPutSystem, kPutArchive};

}  // namespace

std::string PutFile::TargetName() const {
  if (!Name.empty()) return Name;
  const size_t slash = Source.find_last_of('/');
  return slash == std::string::npos ? Source : Source.substr(slash + 1);
}

std::string PutFile::TargetPath() const {
  // An empty Folder counts as the root, which also keeps back() from being called on an empty
  // string.
  std::string path = Folder.empty() ? "/" : Folder;
  if (path.back() != '/') path += '/';
  return path + TargetName();
}

void PutFirst(LayoutFileSystem& fileSystem, size_t at) {
  std::vector<PutFile>& files = fileSystem.Files;
  if (at >= files.size()) return;
  files[at].First = true;
  // Rotating only the range up to and including `at` shifts the earlier puts back by one: with at
  // = 2, A B C D becomes C A B D.
  std::rotate(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(at),
              files.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

std::optional<uint8_t> ParsePutAttributes(std::string_view letters) {
  uint8_t bits = 0;
  for (const char letter : letters) {
    // toupper is not defined for a negative char, hence the cast. A repeated letter sets the same
    // bit again, and no letters give 0.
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

std::optional<std::string> PutNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return Quoted(name) + " names no file or folder of its own";
  if (name.find('/') != std::string_view::npos) return Quoted(name) + " holds a \"/\"";
  if (name.find('\0') != std::string_view::npos) return "the name holds a zero byte";
  return std::nullopt;
}

std::optional<std::string> PutFolderProblem(std::string_view folder) {
  if (folder.empty() || folder.front() != '/') {
    return "the folder " + Quoted(Printable(folder)) + " does not begin with \"/\", the root";
  }
  if (folder.find('\0') != std::string_view::npos) return "the folder holds a zero byte";
  std::string_view rest = folder.substr(1);
  if (rest.empty()) return std::nullopt;
  // Only one closing slash is dropped, so "//" still leaves an empty name for the loop to refuse.
  if (rest.back() == '/') rest.remove_suffix(1);
  for (size_t begin = 0;;) {
    const size_t slash = rest.find('/', begin);
    // With no slash left, slash - begin is larger than what remains, and substr stops at the end
    // of `rest`.
    const std::string_view name = rest.substr(begin, slash - begin);
    if (name.empty()) return "the folder " + Quoted(folder) + " has an empty name in it";
    if (name == "." || name == "..") {
      return "the folder " + Quoted(folder) + " goes through " + Quoted(name) +
             ": give the folder by its names from the root";
    }
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  return std::nullopt;
}

std::string PutFolderText(std::string_view folder) {
  std::string text(folder);
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string ClaimText(const FileSystemClaim& claim) {
  if (!claim.What.empty() && claim.What.front() == '/') {
    return Quoted(claim.What) + " of the file system";
  }
  return claim.What;
}

std::string DiskPathOf(const PutFile& put) {
  std::string clean;
  // The added slash covers a Folder that lacks one; a doubled slash is cut to one, so
  // "//BOOT//K.BIN" becomes "/BOOT/K.BIN".
  for (const char c : "/" + put.TargetPath()) {
    if (c == '/' && !clean.empty() && clean.back() == '/') continue;
    clean += c;
  }
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

std::string DiskPathKey(std::string_view path) { return UpperLetters(path); }

}  // namespace sectorsmith
