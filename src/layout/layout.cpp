/*
 * Keeps the map of which file takes which sector row, and turns down placements that would not fit
 * or could not be stored. AddFile and PlaceHeld both go through Place, which calls Vet for the
 * texts, table and address, checks the measure, asks Collision about the rows, and changes state
 * only once all have passed. HoldUnbuilt shares Vet and Collision but ends in Hold, which takes no
 * rows. The tables refer to each other by slot number and index, so a removed file's slot stays in
 * files_, while dropping a held record renumbers the indexes in order_.
 */
#include "layout/layout.h"

#include <algorithm>
#include <stdexcept>

#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// Slot 0 and the default, empty row range go with each refusal, so a caller cannot mistake it for
// a placement.
PlaceResult Refuse(Refusal why, std::string text, std::string reason) {
  return {why, ErrorMessage(std::move(text)), std::move(reason), 0, {}};
}

PlaceResult NoSpace(std::string reason) {
  return Refuse(Refusal::NoSpace, std::string(kNoSpaceText), std::move(reason));
}

// An empty text counts as blank too; tabs and other white space do not.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

// Both ends are inclusive, so 5 to 9 and 9 to 12 meet at row 9. The Empty tests matter because the
// comparisons alone would let a range such as 5 to 3 meet 1 to 9.
bool Meet(const RowRange& a, const RowRange& b) {
  return !a.Empty() && !b.Empty() && a.First <= b.Last && b.First <= a.Last;
}

// The first of `claims` (in their order) that takes a row of `rows`.
const FileSystemClaim* FirstClaimMet(const std::vector<FileSystemClaim>& claims,
                                     const RowRange& rows) {
  for (const FileSystemClaim& claim : claims) {
    if (Meet({claim.First, claim.Last}, rows)) return &claim;
  }
  return nullptr;
}

}  // namespace

std::string RowsText(const RowRange& rows) {
  if (rows.Count() == 1) return "row " + std::to_string(rows.First);
  return "rows " + std::to_string(rows.First) + " to " + std::to_string(rows.Last);
}

// For "boot/a.bin" and a blank name this gives "a.bin"; for "boot/" the last component is empty,
// so the whole path stands in. The result views an argument's text and must not outlive it.
std::string_view ChosenName(std::string_view file, std::string_view fileName) {
  if (!IsBlank(fileName)) return fileName;
  const size_t slash = file.find_last_of('/');
  const std::string_view last = slash == file.npos ? file : file.substr(slash + 1);
  return IsBlank(last) ? file : last;
}

// An address off the disk gives the default range, which is empty and so meets nothing.
RowRange ClaimedRows(const HeldRecord& record, const DiskFormat& format) {
  const std::optional<int> first = RowOfAddress(format, record.Start());
  if (!first) return {};
  const int64_t bytes = format.BytesPerSector;
  // Rounds up to whole sectors. With 512-byte sectors, a LastSize of 1,025 gives (1,025 + 511) /
  // 512 = 3; a LastSize of 0 gives 0, which max raises to the one row a record of unknown size
  // claims.
  const int64_t sectors = std::max<int64_t>(1, (record.LastSize + bytes - 1) / bytes);
  // The sum is made in 64 bits and capped at the last row before the cast, so a record measured
  // far larger than the disk still gives a range on the map.
  return {*first,
          static_cast<int>(std::min<int64_t>(*first + sectors - 1, format.SectorsOnDisk()))};
}

std::string FileEntry::DisplayName() const { return TrimRight(FileName); }

std::string FileEntry::Path() const { return Trim(File); }

bool FileEntry::GoesBy(std::string_view name) const {
  const std::string shown = DisplayName();
  if (name == shown) return true;
  const std::string path = Path();
  const std::string_view own = ChosenName(path, {});
  // The file's own name counts only if cutting it to the entry's width gives the name shown. An
  // entry placed under another name is therefore not found by its file name.
  return name == own && TrimRight(FixedWidth(own, kFileNameWidth)) == shown;
}

Layout::Layout(const DiskFormat& format) {
  if (!SetFormat(format)) {
    throw std::invalid_argument("no disk format a layout can lay out: " + FormatText(format));
  }
}

// The new layout is built before the assignment, so a format that makes the constructor throw
// leaves this one as it was. The assignment also clears the held records, the file system and its
// claims.
void Layout::Reset(const DiskFormat& format) { *this = Layout(format); }

bool Layout::SetFormat(const DiskFormat& format) {
  // Runs are worked out from addresses through format_, so a new format under existing records
  // would move them away from what occupant_ says. Retired slots block the change too, as they
  // stay in files_.
  if (!files_.empty() || !held_.empty() || !WithinLimits(format)) return false;
  format_ = format;
  occupant_.assign(static_cast<size_t>(format.SectorsOnDisk()), 0);
  return true;
}

std::string Layout::InputPath(int slot) const {
  const FileEntry& entry = Entry(slot);
  return entry.FoundAt.empty() ? Resolve(entry.Path()) : entry.FoundAt;
}

std::string PathAgainst(const std::string& folder, std::string path) {
  if (path.empty() || path.front() == '/' || folder.empty()) return path;
  // A layout in "/" has a folder that already ends in one.
  if (folder.back() == '/') return folder + path;
  return folder + "/" + path;
}

std::string Layout::Resolve(std::string path) const { return PathAgainst(folder_, std::move(path)); }

// Fills the entry as it goes, even when it then refuses, so callers pass a fresh one and discard
// it on refusal. The first failing check decides which refusal is reported.
std::optional<PlaceResult> Layout::Vet(FileEntry& entry, const std::string& file,
                                      const std::string& fileName, const SectorAddress& start,
                                      size_t others) const {
  // Set before any check, because the messages below take the name from the entry.
  entry.FileName = FixedWidth(ChosenName(file, fileName), kFileNameWidth);
  // Worded only for a refusal: a full disk's layout places thousands.
  const auto name = [&] { return entry.DisplayName(); };
  // A character takes at least a byte, so a path of few bytes fits.
  if (file.size() > kFilePathWidth && CharCount(file) > kFilePathWidth) {
    return Refuse(Refusal::PathTooLong,
                  "Cannot place " + Quoted(name()) + ": its path is " +
                      std::to_string(CharCount(file)) +
                      " characters long, and a layout holds paths of at most " +
                      std::to_string(kFilePathWidth) + ".",
                  "its path is longer than " + std::to_string(kFilePathWidth) + " characters");
  }
  // A name the user chose would be cut without a word and then no longer
  // find its file; the file's own name, which nobody chose, is cut instead.
  const std::string_view chosen = ChosenName(file, fileName);
  // A given name equal to the file's own name counts as not chosen, so it is cut rather than
  // refused. The length is taken without padding, so trailing fill does not count against the
  // limit.
  if (const size_t length = CharCount(WithoutPadding(chosen));
      length > kFileNameWidth && chosen != ChosenName(file, {})) {
    return Refuse(
        Refusal::NameTooLong,
        "Cannot place " + Quoted(OneLine(file)) + ": its display name is " +
            std::to_string(length) + " characters long, and a layout holds names of at most " +
            std::to_string(kFileNameWidth) + ".",
        "its display name is longer than " + std::to_string(kFileNameWidth) + " characters");
  }
  // The length check above has passed, so this only pads the path and never cuts it.
  entry.File = FixedWidth(file, kFilePathWidth);
  // Stored paths are padded with spaces and read back trimmed, so such a
  // path would name another file when the image is written or loaded.
  if (!file.empty() && (file.front() == ' ' || file.back() == ' ')) {
    return Refuse(Refusal::EdgeSpace,
                  "Cannot place " + Quoted(file) +
                      ": its path begins or ends with a space, which a layout cannot keep. "
                      "Rename the file.",
                  "its path begins or ends with a space");
  }
  // Every record is saved, so the held ones take room in the table too.
  if (files_.size() + others >= kMaxFileCount) {
    return Refuse(Refusal::TableFull,
                  "Cannot place " + Quoted(name()) + ": the layout already holds " +
                      std::to_string(kMaxFileCount) +
                      " entries, the most it can hold. Save the layout and load it again to drop "
                      "the removed ones.",
                  "the layout already holds " + std::to_string(kMaxFileCount) + " entries");
  }
  // Place relies on this check when it reads the row of the start address without testing for a
  // missing value.
  if (!IsOnDisk(format_, start)) {
    const char* heads = format_.Heads == 1 ? "the head is 0" : "the head is 0 or 1";
    return Refuse(Refusal::OutsideDisk,
                  "The location " + AddressText(start) + " of " + Quoted(name()) +
                      " is outside the disk: " + heads + ", the cylinder 0 to " +
                      std::to_string(format_.Cylinders - 1) + " and the sector 1 to " +
                      std::to_string(format_.SectorsPerTrack) + ".",
                  "its location " + AddressText(start) + " is outside the disk");
  }
  // The system would read the path only up to the zero byte: another file.
  if (file.find('\0') != std::string::npos) {
    return Refuse(Refusal::Unmeasurable,
                  "Cannot place " + Quoted(Printable(file)) +
                      ": its path holds a zero byte, which no path can.",
                  "its path holds a zero byte, which no path can");
  }
  // A layout keeps its text in Windows-1252, so Save could not write these;
  // a zero byte in a name would make the saved layout read as no layout.
  if (const std::optional<CodePageError> error = CheckWindows1252(file)) {
    return Refuse(Refusal::Unencodable,
                  "Cannot place " + Quoted(OneLine(file)) + ": its path holds " +
                      error->Describe() + ", and a layout keeps its paths in Windows-1252. " +
                      "Rename the file.",
                  "its path holds " + error->Describe());
  }
  if (entry.FileName.find('\0') != std::string::npos) {
    return Refuse(Refusal::Unencodable,
                  "Cannot place " + Quoted(OneLine(file)) +
                      ": its display name holds a zero byte, which a layout cannot keep.",
                  "its display name holds a zero byte");
  }
  // Checks the name as it will be stored: a character that was cut off the end of a long file name
  // cannot cause a refusal.
  if (const std::optional<CodePageError> error = CheckWindows1252(WithoutPadding(entry.FileName))) {
    return Refuse(Refusal::Unencodable,
                  "Cannot place " + Quoted(OneLine(file)) + ": its display name " +
                      Quoted(OneLine(name())) + " holds " + error->Describe() +
                      ", and a layout keeps its names in Windows-1252. Choose another name.",
                  "its display name holds " + error->Describe());
  }
  return std::nullopt;
}

PlaceResult Layout::AddFile(const std::string& file, const std::string& fileName, int32_t head,
                            int32_t cylinder, int32_t sector, const FileProbe& probe,
                            const FoundPath& found, Claims claims) {
  // Each held record counts against the table, because none of them gives up its room to this
  // file.
  return Place(file, fileName, {head, cylinder, sector}, probe, found, held_.size(), claims);
}

// Expects rows that lie on the map, as OccupantAt reports a row past the end as free. Placed files
// are tested first, then held records, then the file system, so a run that meets several is
// refused for the first of these.
std::optional<PlaceResult> Layout::Collision(const RowRange& rows, Claims claims) const {
  const char* overlap = rows.Count() == 1 ? " overlaps " : " overlap ";
  for (int row = rows.First; row <= rows.Last; ++row) {
    // Going up row by row names the lowest file in the way, with its whole run rather than just
    // the shared rows.
    if (const int other = OccupantAt(row); other != 0) {
      return NoSpace("its " + RowsText(rows) + overlap + Quoted(Entry(other).DisplayName()) +
                     " at " + RowsText(RunOf(other)));
    }
  }
  if (claims == Claims::Kept) {
    for (const HeldRecord& record : held_) {
      // A held record whose address is off the disk claims an empty range, so it blocks nothing.
      const RowRange claimed = ClaimedRows(record, format_);
      if (!Meet(claimed, rows)) continue;
      return NoSpace("its " + RowsText(rows) + overlap +
                     Quoted(std::string(ChosenName(record.File, record.FileName))) + " at " +
                     RowsText(claimed) + ", which a record not placed keeps for its file " +
                     Quoted(record.File));
    }
  }
  // The file system's rows are no record's to give up, so no load or
  // placement of a held record passes over them either.
  if (const FileSystemClaim* claim = FirstClaimMet(claims_, rows)) {
    return NoSpace("its " + RowsText(rows) + overlap + ClaimText(*claim) + " at " +
                   RowsText({claim->First, claim->Last}));
  }
  return std::nullopt;
}

std::string ClaimConflict::Text() const {
  return Quoted(Name) + " at " + RowsText(Rows) + " overlaps " +
         ClaimText(Claim) + " at " + RowsText({Claim.First, Claim.Last});
}

// Looks at the claims passed in, not at claims_, so a plan can be tried before it is set. A record
// that meets several claims is listed once.
std::vector<ClaimConflict> Layout::ClaimConflicts(const std::vector<FileSystemClaim>& claims) const {
  std::vector<ClaimConflict> conflicts;
  for (const KeptRecord& kept : order_) {
    RowRange rows;
    std::string name;
    if (kept.Slot != 0) {
      // A retired slot has an empty run, so it meets no claim and is left out of the result.
      rows = RunOf(kept.Slot);
      name = Entry(kept.Slot).DisplayName();
    } else {
      const HeldRecord& record = held_.at(static_cast<size_t>(kept.Held));
      rows = ClaimedRows(record, format_);
      name = std::string(ChosenName(record.File, record.FileName));
    }
    if (const FileSystemClaim* claim = FirstClaimMet(claims, rows)) {
      // The claim is copied into the result, which therefore does not depend on the caller's
      // vector afterwards.
      conflicts.push_back({kept, std::move(name), rows, *claim});
    }
  }
  return conflicts;
}

// Each check comes before the first change to a member, so a refusal leaves the layout untouched.
// Vet goes before the probe is looked at, so a bad name or address is reported even when the file
// is also missing.
PlaceResult Layout::Place(const std::string& file, const std::string& fileName,
                          const SectorAddress& start, const FileProbe& probe,
                          const FoundPath& found, size_t others, Claims claims) {
  FileEntry entry;
  if (std::optional<PlaceResult> refused = Vet(entry, file, fileName, start, others)) {
    return std::move(*refused);
  }
  const auto name = [&] { return entry.DisplayName(); };
  if (!probe.Ok()) {
    return Refuse(Refusal::Unmeasurable, "Cannot place " + Quoted(file) + ": " + probe.Reason + ".",
                  probe.Reason);
  }
  // No row could show it, select it or remove it.
  if (probe.Size == 0) {
    return Refuse(Refusal::EmptyFile,
                  "Cannot place " + Quoted(name()) + ": it is empty: there is nothing to place.",
                  "it is empty: there is nothing to place");
  }

  const int64_t sectorBytes = format_.BytesPerSector;
  // Rounds up: with 512-byte sectors, 1,024 bytes take 2 and 1,025 take 3.
  const int64_t sectorCount = (probe.Size + sectorBytes - 1) / sectorBytes;
  // Keeps the casts below from losing digits, since the entry stores its size in 32 bits and its
  // sector count in 16.
  if (probe.Size > INT32_MAX || sectorCount > INT16_MAX) {
    return NoSpace("it is " + CountText(probe.Size, "byte") + " long, more than the disk holds");
  }
  // Vet found it on the disk, so it has a row.
  const int first = *RowOfAddress(format_, start);
  // Last is inclusive, hence the minus one: 3 sectors from row 5 fill rows 5 to 7.
  const RowRange rows{first, first + static_cast<int>(sectorCount) - 1};
  // Has to come before Collision, which would take rows past the end for free ones, and before the
  // loop that writes to occupant_. On 2,880 rows, 3 sectors from row 2,879 would end at 2,881 and
  // are refused.
  if (rows.Last > RowCount()) {
    return NoSpace("its " + CountText(sectorCount, "sector") + " from " + AddressText(start) +
                   " would run past the last sector of the disk");
  }
  if (std::optional<PlaceResult> refused = Collision(rows, claims)) return std::move(*refused);

  // Nothing is refused from here on; the entry, its place in the order and its rows are now
  // recorded together.
  entry.Size = static_cast<int32_t>(probe.Size);
  entry.SectorCount = static_cast<int16_t>(sectorCount);
  entry.Head = start.Head;
  entry.Cylinder = start.Cylinder;
  entry.Sector = start.Sector;
  entry.InUse = true;
  entry.FoundAt = found.Path;
  entry.FoundNote = found.Note;
  files_.push_back(std::move(entry));
  // Read after the append, so the size is the new entry's number counted from 1.
  const auto slot = static_cast<uint16_t>(files_.size());
  order_.push_back({slot, -1});
  // Rows count from 1 and occupant_ from 0, hence the row - 1.
  for (int row = rows.First; row <= rows.Last; ++row)
    occupant_[static_cast<size_t>(row - 1)] = slot;
  return {Refusal::None, std::nullopt, {}, slot, rows};
}

PlaceResult Layout::HoldUnbuilt(const std::string& file, const std::string& fileName,
                                int32_t head, int32_t cylinder, int32_t sector,
                                const std::string& reason) {
  FileEntry entry;
  const SectorAddress start{head, cylinder, sector};
  if (std::optional<PlaceResult> refused = Vet(entry, file, fileName, start, held_.size())) {
    return std::move(*refused);
  }
  // LastSize is left at 0, so ClaimedRows gives the start row alone and the collision test below
  // covers just that row.
  HeldRecord record{Trim(file), entry.DisplayName(), head, cylinder, sector, {},
                    Refusal::Unmeasurable, reason};
  if (std::optional<PlaceResult> refused =
          Collision(ClaimedRows(record, format_), Claims::Kept)) {
    return std::move(*refused);
  }
  Hold(std::move(record));
  // A default result counts as Placed() though its Slot is 0, so callers need the slot to tell a
  // held record from a placed one.
  return {};
}

// Checks neither the table's size nor the rows; HoldUnbuilt does both before it calls this.
void Layout::Hold(HeldRecord record) {
  held_.push_back(std::move(record));
  order_.push_back({0, static_cast<int>(held_.size() - 1)});
}

PlaceResult Layout::PlaceHeld(size_t index, const std::string& file, const FileProbe& measured,
                              const FoundPath& found) {
  // The reference stays valid through Place, which does not touch held_, and is not used after
  // DropHeld erases the record.
  const HeldRecord& record = held_.at(index);
  // The record gives up its own room in the table to the slot it becomes.
  PlaceResult placed = Place(file, record.FileName, record.Start(), measured, found,
                             held_.size() - 1, Claims::Ignored);
  if (!placed.Placed()) return placed;
  // Place has just put the new slot at the end of order_. That mark is taken off so the slot can
  // stand where the record stood: held 0, slot 1 becomes slot 2, slot 1.
  order_.pop_back();
  for (KeptRecord& kept : order_) {
    if (kept.Held == static_cast<int>(index)) kept = {placed.Slot, -1};
  }
  // Must follow the loop above. The record's mark already names the slot, so DropHeld finds no
  // mark to erase and only renumbers the later ones; called first, it would lose the position.
  DropHeld(index);
  return placed;
}

void Layout::DropHeld(size_t index) {
  // Tested before anything is erased, so a bad index changes nothing.
  if (index >= held_.size()) throw std::out_of_range("no held record " + std::to_string(index));
  held_.erase(held_.begin() + static_cast<ptrdiff_t>(index));
  const int dropped = static_cast<int>(index);
  std::erase_if(order_, [&](const KeptRecord& kept) { return kept.Held == dropped; });
  for (KeptRecord& kept : order_) {
    // Later records have moved down by one in held_. With records 0, 1 and 2, dropping 1 turns the
    // mark for 2 into 1. Marks for slots hold -1 and are never touched.
    if (kept.Held > dropped) --kept.Held;
  }
}

RowRange Layout::RemoveFile(std::optional<int> selectedRow) {
  if (!selectedRow) return {};
  const int slot = OccupantAt(*selectedRow);
  if (slot == 0) return {};
  return RemoveSlot(slot);
}

// Slots that do not exist or are already retired give an empty range, so a second removal is
// harmless. The entry stays in files_ and order_, which keeps the numbers of later slots valid.
RowRange Layout::RemoveSlot(int slot) {
  if (slot < 1 || slot > FileCount()) return {};
  // Taken before InUse is cleared, because RunOf gives an empty range for a retired slot and no
  // row would be freed.
  const RowRange run = RunOf(slot);
  for (int row = run.First; row <= run.Last; ++row) occupant_[static_cast<size_t>(row - 1)] = 0;
  files_[static_cast<size_t>(slot - 1)].InUse = false;
  return run;
}

int Layout::OccupantAt(int row) const {
  // A row off the map answers 0 just like a free one, so a caller that must tell them apart has to
  // check RowCount itself.
  if (row < 1 || row > RowCount()) return 0;
  return occupant_[static_cast<size_t>(row - 1)];
}

// The pointer leads into files_, so a later placement may leave it dangling.
const FileEntry* Layout::EntryAt(int row) const {
  const int slot = OccupantAt(row);
  return slot == 0 ? nullptr : &Entry(slot);
}

// Works the run out from the entry's address and sector count instead of searching occupant_, so
// it agrees with the map only while both are changed together, as Place and RemoveSlot do.
RowRange Layout::RunOf(int slot) const {
  if (slot < 1 || slot > FileCount()) return {};
  const FileEntry& entry = Entry(slot);
  if (!entry.InUse) return {};
  // Placement checked the address, so it is on the disk.
  const int first = *RowOfAddress(format_, entry.Start());
  return {first, first + entry.SectorCount - 1};
}

}  // namespace sectorsmith
