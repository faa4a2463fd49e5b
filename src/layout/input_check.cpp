#include "layout/input_check.h"

#include "layout/file_probe.h"
#include "layout/map_notes.h"

namespace sectorsmith {

InputCheck CheckInput(const FileEntry& entry) {
  const FileProbe probe = ProbeFile(entry.Path());
  switch (probe.Error) {
    case ProbeError::None:
      break;
    case ProbeError::Missing:
      return {InputChange::Missing, 0, {}};
    case ProbeError::Folder:
    case ProbeError::NotRegular:
      return {InputChange::NotAFile, 0, probe.Reason};
    case ProbeError::Unreadable:
      return {InputChange::Unreadable, 0, probe.Reason};
  }
  const int64_t room = int64_t{entry.SectorCount} * kBytesPerSector;
  if (probe.Size == 0 && room > 0) return {InputChange::Emptied, 0, {}};
  if (probe.Size > room) return {InputChange::Grown, probe.Size, {}};
  return {};
}

std::string ChangeText(const FileEntry& entry, const InputCheck& check,
                       std::string_view groupSeparator) {
  std::string what;
  switch (check.Change) {
    case InputChange::None:
      return {};
    case InputChange::Missing:
      what = "the file is gone";
      break;
    case InputChange::NotAFile:
      what = check.Reason + " now";
      break;
    case InputChange::Unreadable:
      what = "it cannot be read now (" + check.Reason + ")";
      break;
    case InputChange::Emptied:
      what = "it is empty now; it had " + ByteCountText(entry.Size, groupSeparator);
      break;
    case InputChange::Grown:
      what = "it is " + ByteCountText(check.SizeNow, groupSeparator) + " now, more than the " +
             ByteCountText(int64_t{entry.SectorCount} * kBytesPerSector, groupSeparator) + " its " +
             std::to_string(entry.SectorCount) +
             (entry.SectorCount == 1 ? " sector holds" : " sectors hold");
      break;
  }
  return "Changed since it was placed: " + what +
         ".\nCreate will refuse it: remove it and add it again.";
}

std::vector<int> InputWatch::Refresh(const Layout& layout) {
  checks_.resize(static_cast<size_t>(layout.FileCount()));
  std::vector<int> changed;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const FileEntry& entry = layout.Entry(slot);
    // A retired slot has no rows to mark, and an empty file none either.
    const bool shown = entry.InUse && entry.SectorCount > 0;
    InputCheck now = shown ? CheckInput(entry) : InputCheck{};
    InputCheck& last = checks_[static_cast<size_t>(slot - 1)];
    if (now == last) continue;
    last = std::move(now);
    if (shown) changed.push_back(slot);
  }
  return changed;
}

const InputCheck& InputWatch::Last(int slot) const {
  static const InputCheck kUnchanged;
  if (slot < 1 || static_cast<size_t>(slot) > checks_.size()) return kUnchanged;
  return checks_[static_cast<size_t>(slot - 1)];
}

}  // namespace sectorsmith
