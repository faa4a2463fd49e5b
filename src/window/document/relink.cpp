/*
 * Matches held records to files by name, works out the path a layout keeps for a found file, and
 * words the held records as text. SearchHeld hands each record's stored path to FindByName and
 * sorts the answer into one file to take, files to choose from, or a search cut short. The
 * functions share no state and only read the layout.
 */
#include "window/document/relink.h"

#include <filesystem>

#include "layout/base/text.h"

namespace sectorsmith {

namespace fs = std::filesystem;

std::vector<HeldSearch> SearchHeld(const Layout& layout, const FolderSearch& search) {
  std::vector<HeldSearch> found;
  const std::vector<HeldRecord>& held = layout.Held();
  found.reserve(held.size());
  for (size_t index = 0; index < held.size(); ++index) {
    StoredPathLookup lookup = FindByName(held[index].File, search);
    if (lookup.How == Finding::Searched) {
      found.push_back({index, {std::move(lookup.Path)}, {}});
    } else {
      const bool cut = lookup.How == Finding::SearchCutShort;
      found.push_back({index, std::move(lookup.Matches), cut ? std::move(lookup.Note) : ""});
    }
  }
  return found;
}

std::string KeptPathFor(const std::string& found, const std::string& folder) {
  const fs::path file = fs::absolute(found).lexically_normal();
  if (folder.empty()) return file.string();
  const fs::path relative = file.lexically_relative(fs::path(folder).lexically_normal());
  // With the layout in /a/c, /a/c/d/x.img is kept as d/x.img, while /a/b/x.img would need
  // ../b/x.img and stays absolute.
  if (relative.empty() || *relative.begin() == "..") return file.string();
  return relative.string();
}

std::string HeldRecordsText(const Layout& layout) {
  std::string text;
  for (const HeldRecord& record : layout.Held()) {
    if (!text.empty()) text += "\n";
    text += Quoted(std::string(ChosenName(record.File, record.FileName))) + " (" +
            Quoted(record.File) + " at " + AddressText(record.Start()) + "): " + record.Reason;
  }
  return text;
}

}  // namespace sectorsmith
