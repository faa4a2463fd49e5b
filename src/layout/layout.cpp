#include "layout/layout.h"

#include <algorithm>
#include <iterator>

#include "layout/file_probe.h"
#include "layout/text.h"

namespace sectorsmith {
namespace {

PlaceResult Refuse(Refusal why, std::string text) {
  return {why, ErrorMessage(std::move(text)), 0, {}};
}

PlaceResult NoSpace() { return Refuse(Refusal::NoSpace, std::string(kNoSpaceText)); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

// Row of the sector that starts at an offset from PartsToTotal. Such an
// offset is a whole number of sectors, so the rounding of TotalToParts
// would never change it, and the division is exact.
int RowOfOffset(int32_t offset) { return offset / kBytesPerSector + 1; }

int32_t OffsetOfRow(int row) { return (row - 1) * kBytesPerSector; }

}  // namespace

std::string_view ChosenName(std::string_view file, std::string_view fileName) {
  if (!IsBlank(fileName)) return fileName;
  const size_t slash = file.find_last_of('/');
  const std::string_view last = slash == file.npos ? file : file.substr(slash + 1);
  return IsBlank(last) ? file : last;
}

std::string FileEntry::DisplayName() const { return TrimRight(FileName); }

std::string FileEntry::Path() const { return Trim(File); }

void Layout::BuildSectorMap() { occupant_.fill(0); }

void Layout::Reset() {
  if (spare_.empty()) {
    files_.swap(spare_);
  } else {
    spare_.insert(spare_.end(), std::make_move_iterator(files_.begin()),
                  std::make_move_iterator(files_.end()));
    files_.clear();
  }
  BuildSectorMap();
}

PlaceResult Layout::AddFile(const std::string& file, const std::string& fileName, int32_t head,
                            int32_t cylinder, int32_t sector) {
  // The entry is filled where it lies among the spares and moves into the
  // table only once placed: a refusal leaves it a spare. The name goes
  // straight into its field, cut and padded; the map shows it unpadded.
  if (spare_.empty()) spare_.emplace_back();
  FileEntry& entry = spare_.back();
  FixedWidth(ChosenName(file, fileName), kFileNameWidth, entry.FileName);
  const auto name = [&] { return TrimRight(entry.FileName); };
  // The path goes in the same way; one that does not fit whole is refused.
  if (FixedWidth(file, kFilePathWidth, entry.File) < file.size()) {
    return Refuse(Refusal::PathTooLong,
                  "Cannot place " + Quoted(name()) + ": its path is " +
                      std::to_string(CharCount(file)) +
                      " characters long, and a layout holds paths of at most " +
                      std::to_string(kFilePathWidth) + ".");
  }
  // Stored paths are padded with spaces and read back trimmed, so such a
  // path would name another file when the image is written or loaded.
  if (!file.empty() && (file.front() == ' ' || file.back() == ' ')) {
    return Refuse(Refusal::EdgeSpace,
                  "Cannot place " + Quoted(file) +
                      ": its path begins or ends with a space, which a layout cannot keep. "
                      "Rename the file.");
  }
  if (files_.size() >= kMaxFileCount) {
    return Refuse(Refusal::TableFull,
                  "Cannot place " + Quoted(name()) + ": the layout already holds " +
                      std::to_string(kMaxFileCount) +
                      " entries, the most it can hold. Save the layout and load it again to drop "
                      "the removed ones.");
  }
  const SectorAddress start{head, cylinder, sector};
  if (!IsOnDisk(start)) {
    return Refuse(Refusal::OutsideDisk,
                  "The location " + AddressText(start) + " of " + Quoted(name()) +
                      " is outside the disk: the head is 0 or 1, the cylinder 0 to " +
                      std::to_string(kCylinders - 1) + " and the sector 1 to " +
                      std::to_string(kSectorsPerTrack) + ".");
  }
  const FileProbe probe = ProbeFile(file);
  if (!probe.Ok()) {
    return Refuse(Refusal::Unmeasurable,
                  "Cannot place " + Quoted(file) + ": " + probe.Reason + ".");
  }

  if (probe.Size > INT32_MAX) return NoSpace();
  const int64_t sectorCount = (probe.Size + kBytesPerSector - 1) / kBytesPerSector;
  if (sectorCount > INT16_MAX) return NoSpace();
  const std::optional<int32_t> offset = PartsToTotal(head, cylinder, sector);
  if (!offset) return NoSpace();
  const int first = RowOfOffset(*offset);
  const RowRange rows{first, first + static_cast<int>(sectorCount) - 1};
  if (rows.Last > kSectorsOnDisk) return NoSpace();
  for (int row = rows.First; row <= rows.Last; ++row) {
    if (!IsFree(row)) return NoSpace();
  }

  entry.Size = static_cast<int32_t>(probe.Size);
  entry.SectorCount = static_cast<int16_t>(sectorCount);
  entry.Head = head;
  entry.Cylinder = cylinder;
  entry.Sector = sector;
  entry.InUse = true;
  files_.push_back(std::move(entry));
  spare_.pop_back();
  const auto slot = static_cast<uint16_t>(files_.size());
  std::fill(occupant_.begin() + (rows.First - 1), occupant_.begin() + rows.First - 1 + rows.Count(),
            slot);
  return {Refusal::None, std::nullopt, slot, rows};
}

RowRange Layout::RemoveFile(std::optional<int> selectedRow) {
  if (!selectedRow) return {};
  const int slot = OccupantAt(*selectedRow);
  if (slot == 0) return {};
  const RowRange run = RunOf(slot);
  for (int row = run.First; row <= run.Last; ++row) occupant_[static_cast<size_t>(row - 1)] = 0;
  files_[static_cast<size_t>(slot - 1)].InUse = false;
  return run;
}

int Layout::OccupantAt(int row) const {
  if (row < 1 || row > kSectorsOnDisk) return 0;
  return occupant_[static_cast<size_t>(row - 1)];
}

const FileEntry* Layout::EntryAt(int row) const {
  const int slot = OccupantAt(row);
  return slot == 0 ? nullptr : &Entry(slot);
}

RowRange Layout::RunOf(int slot) const {
  if (slot < 1 || slot > FileCount()) return {};
  const FileEntry& entry = Entry(slot);
  if (!entry.InUse) return {};
  // Placement checked the address and the run, so neither can fail here.
  const int first = RowOfOffset(*PartsToTotal(entry.Head, entry.Cylinder, entry.Sector));
  return {first, first + entry.SectorCount - 1};
}

std::string Layout::CellText(int row, MapColumn column, std::string_view groupSeparator) const {
  if (row < 1 || row > kSectorsOnDisk) return {};
  const FileEntry* entry = EntryAt(row);
  int32_t total = OffsetOfRow(row), head = 0, cylinder = 0, sector = 0;
  switch (column) {
    case MapColumn::Position:
      return std::to_string(row);
    case MapColumn::Offset:
      // The number pattern shows zero as empty text; the first row says "0".
      return row == 1 ? "0" : OffsetText(total, groupSeparator);
    case MapColumn::Filename:
      return entry ? entry->DisplayName() : std::string();
    case MapColumn::H:
    case MapColumn::C:
    case MapColumn::S:
      break;
    case MapColumn::Count:
      return {};
  }
  if (!entry) return {};
  TotalToParts(total, head, cylinder, sector);
  const int32_t value = column == MapColumn::H ? head : column == MapColumn::C ? cylinder : sector;
  return std::to_string(value);
}

}  // namespace sectorsmith
