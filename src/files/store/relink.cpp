/*
 * Finds moved inputs by name and works out the path each is then kept under. Held records of a
 * loaded layout go through SearchHeld, which lists candidates, and PlaceChosen, which hands the
 * chosen files to a callback. Records of a layout file go through RelinkRecords, which sets their
 * paths directly, and RelinkLayoutFile then copies the changed paths into the raw bytes. Both
 * routes take the new path from KeptPathFor, so a file below the layout's folder is stored
 * relative to it.
 */
#include "files/store/relink.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "files/store/layout_file.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {

namespace fs = std::filesystem;

namespace {

// Why a layout cannot keep `path` in a record's path field, which Add's
// checks would refuse too; empty when it can, with `encoded` the field.
std::string StoreProblem(const std::string& path, std::vector<uint8_t>& encoded) {
  if (CharCount(path) > kFilePathWidth) {
    return "it is " + std::to_string(CharCount(path)) + " characters long, and a layout holds " +
           std::to_string(kFilePathWidth);
  }
  // front() and back() need a path that is not empty. RelinkRecords trims a stored path before
  // looking for it, so a space at either end would be lost on the next read.
  if (path.front() == ' ' || path.back() == ' ') {
    return "it begins or ends with a space, which a layout cannot keep";
  }
  if (const std::optional<CodePageError> error = EncodeWindows1252Field(path, encoded)) {
    return "it holds " + error->Describe();
  }
  return {};
}

}  // namespace

std::string HeldSearch::Offered() const {
  return Matches.size() == 1 && NotTaken.empty() ? Matches.front() : std::string();
}

std::vector<HeldSearch> SearchHeld(const Layout& layout, const FolderSearch& search) {
  std::vector<HeldSearch> found;
  const std::vector<HeldRecord>& held = layout.Held();
  found.reserve(held.size());
  for (size_t index = 0; index < held.size(); ++index) {
    StoredPathLookup lookup = FindByName(held[index].File, search);
    // A sure find comes back in Path, not in Matches, so it is wrapped as the only match.
    if (lookup.How == Finding::Searched) {
      found.push_back({index, {std::move(lookup.Path)}, {}});
    } else {
      // Only a search cut short passes its note on. Several matches speak for themselves, and no
      // match leaves the list empty.
      const bool cut = lookup.How == Finding::SearchCutShort;
      found.push_back({index, std::move(lookup.Matches), cut ? std::move(lookup.Note) : ""});
    }
  }
  return found;
}

std::string KeptPathFor(const std::string& found, const std::string& folder) {
  // Normalised first, because the comparison below is on text alone: "/a/b/../c/x" must count as
  // lying in "/a/c".
  const fs::path file = fs::absolute(found).lexically_normal();
  if (folder.empty()) return file.string();
  const fs::path relative = file.lexically_relative(fs::path(folder).lexically_normal());
  // Empty means the two paths share no root. The first part is compared whole: from "/a/b",
  // "/a/c/x" gives "../c/x" and stays absolute, while "/a/b/..c/x" gives "..c/x" and stays
  // relative.
  if (relative.empty() || *relative.begin() == "..") return file.string();
  return relative.string();
}

RelinkResult PlaceChosen(const Layout& layout, std::vector<RelinkChoice> choices,
                         const std::function<PlaceResult(size_t, const std::string&)>& place) {
  RelinkResult result;
  // Ascending order makes the count of records placed so far equal to the shift of the next index.
  std::sort(choices.begin(), choices.end(),
            [](const RelinkChoice& a, const RelinkChoice& b) { return a.Held < b.Held; });
  for (const RelinkChoice& choice : choices) {
    // With choices 1, 3 and 4: once 1 is placed, 3 is found at 2; if that one is refused it stays
    // held, so 4 is found at 3.
    const size_t index = choice.Held - static_cast<size_t>(result.Placed);
    if (index >= layout.Held().size()) continue;
    // Copied before the call, since placing takes the record out of Held() and a refusal still has
    // to report it.
    HeldRecord record = layout.Held()[index];
    PlaceResult placed = place(index, KeptPathFor(choice.Found, layout.Folder()));
    if (placed.Placed()) {
      if (result.Placed++ == 0) result.FirstSlot = placed.Slot;
    } else {
      result.Refusals.push_back({std::move(record), choice.Found, std::move(placed)});
    }
  }
  return result;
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

LayoutRelink RelinkRecords(std::vector<LayoutRecord>& records, const std::string& folder,
                           const FolderSearch& search, RelinkInto into) {
  LayoutRelink relink;
  for (size_t i = 0; i < records.size(); ++i) {
    LayoutRecord& record = records[i];
    // Added before any outcome is known, so entry i describes record i whichever way the loop goes
    // on.
    RecordRelink& each = relink.Records.emplace_back();
    each.Record = i;
    each.Stored = Trim(record.File);
    each.Name = std::string(ChosenName(each.Stored, Trim(record.FileName)));
    each.Found = FindInput(each.Stored, folder, &search);
    if (each.Found.How == Finding::AsStored) {
      each.How = Relinked::AsStored;
      continue;
    }
    if (!each.Found.Found()) {
      each.How = Relinked::Missing;
      ++relink.Unfound;
      continue;
    }
    each.Kept = KeptPathFor(each.Found.Path, folder);
    // Stored as Add would store it: a path the layout's field can hold.
    if (into == RelinkInto::LayoutFile) {
      // Encoded only to learn whether the path fits; the bytes are dropped, as the record keeps
      // its path as text.
      std::vector<uint8_t> encoded(kFilePathWidth);
      each.Problem = StoreProblem(each.Kept, encoded);
    } else if (each.Kept.front() == ' ' || each.Kept.back() == ' ') {
      each.Problem = "it begins or ends with a space, which a layout cannot keep";
    }
    // Leaves before record.File is set, so a record that cannot be stored keeps its old path.
    if (!each.Problem.empty()) {
      each.How = Relinked::Unstorable;
      ++relink.Unfound;
      continue;
    }
    record.File = each.Kept;
    each.How = Relinked::Stored;
    ++relink.Rewritten;
  }
  return relink;
}

LayoutRelink RelinkLayoutFile(std::vector<uint8_t>& bytes, const std::string& folder,
                              const FolderSearch& search) {
  // The decoded records serve only to find the new paths; they are not encoded back, which leaves
  // all other bytes alone.
  DecodedLayout decoded = DecodeLayoutFile(bytes);
  LayoutRelink relink =
      RelinkRecords(decoded.Content.Records, folder, search, RelinkInto::LayoutFile);
  for (const RecordRelink& each : relink.Records) {
    if (each.How != Relinked::Stored) continue;
    std::vector<uint8_t> encoded(kFilePathWidth);
    // The answer is not needed: a Stored record has already passed this check in RelinkRecords.
    // The call is made for the encoded field.
    StoreProblem(each.Kept, encoded);
    // The path field opens each record, so record 2 has its field two record sizes past the
    // header.
    std::span<uint8_t> field(bytes.data() + kLayoutHeaderSize + kLayoutRecordSize * each.Record,
                             kFilePathWidth);
    std::copy(encoded.begin(), encoded.end(), field.begin());
  }
  return relink;
}

}  // namespace sectorsmith
