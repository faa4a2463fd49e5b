/*
 * Compares a fresh probe of a placed file with the run reserved for it, and words what it finds.
 * JudgeInput makes the check, ChangeReason turns it into a phrase, and ChangeText wraps that
 * phrase for the map.
 */
#include "layout/input_check.h"

#include "layout/base/text.h"

namespace sectorsmith {

InputCheck JudgeInput(const FileEntry& entry, const FileProbe& probe) {
  // A failed probe is settled before Size is looked at, so Missing never passes for Emptied.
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
  // Two sectors give 1,024 bytes of room: a probe of 1,024 passes, 1,025 is Grown.
  const int64_t room = int64_t{entry.SectorCount} * kBytesPerSector;
  if (probe.Size == 0) return {InputChange::Emptied, 0, {}};
  if (probe.Size > room) return {InputChange::Grown, probe.Size, {}};
  return {};
}

std::string ChangeReason(const FileEntry& entry, const InputCheck& check,
                         std::string_view groupSeparator) {
  switch (check.Change) {
    case InputChange::None:
      return {};
    case InputChange::Missing:
      return "the file is gone";
    case InputChange::NotAFile:
      // Reason leads the phrase here, so it has to read as the start of a clause.
      return check.Reason + " now";
    case InputChange::Unreadable:
      return "it cannot be read now (" + check.Reason + ")";
    case InputChange::Emptied:
      return "it is empty now; it had " + ByteCountText(entry.Size, groupSeparator);
    case InputChange::Grown:
      return "it is " + ByteCountText(check.SizeNow, groupSeparator) + " now, more than the " +
             ByteCountText(int64_t{entry.SectorCount} * kBytesPerSector, groupSeparator) + " its " +
             std::to_string(entry.SectorCount) +
             (entry.SectorCount == 1 ? " sector holds" : " sectors hold");
  }
  // Reached only when Change holds a value outside the enumerators, since each case above returns.
  return {};
}

std::string ChangeText(const FileEntry& entry, const InputCheck& check,
                       std::string_view groupSeparator) {
  if (!check.Stale()) return {};
  return "Changed since it was placed: " + ChangeReason(entry, check, groupSeparator) +
         ".\nCreate will refuse it: remove it and add it again.";
}

}  // namespace sectorsmith
