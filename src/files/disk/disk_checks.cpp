/*
 * Turns what is known of a disk image, and of the layout about to be written over it, into
 * warnings and sentences for the user. WriteDamageOf ties the parts together: it first decides
 * whether the image is cleared, then judges the boot sector and each run against whatever file
 * system stays. Rows are gathered into parts per file, folder, FAT copy or lost cluster, and the
 * text is built from those parts. Nothing here reads or writes a disk: the bytes and the parsed
 * file system come in as arguments, and no state is kept between calls.
 */
#include "files/disk/disk_checks.h"

#include <algorithm>

#include "files/disk/boot_sector.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

constexpr uint8_t kSignature[] = {0x55, 0xAA};

std::string RowsListed(const std::vector<RowRange>& rows) {
  std::string text;
  for (const RowRange& range : rows) text += (text.empty() ? "" : ", ") + RowsText(range);
  return text;
}

bool OfItem(DiskUse use) { return use == DiskUse::File || use == DiskUse::Folder; }

// Clusters among `rows`: a cluster may span several rows.
int ClustersIn(const DiskFileSystem& fileSystem, const std::vector<RowRange>& rows) {
  // Counts changes of cluster from row to row, so rows must come in ascending order: clusters 5,
  // 5, 6, 6 give 2. `last` carries over from one range to the next, so a cluster split by a gap in
  // the rows still counts once.
  int count = 0, last = 0;
  for (const RowRange& range : rows) {
    for (int row = range.First; row <= range.Last; ++row) {
      const int cluster = fileSystem.At(row).Cluster;
      if (cluster != last) ++count;
      last = cluster;
    }
  }
  return count;
}

// Adds `row` to `rows`, ascending, each range as long as it can be.
void AddRow(std::vector<RowRange>& rows, int row) {
  // Looks at the last range alone, so callers must add rows in ascending order: 40, 41, 43 become
  // 40 to 41 and 43 to 43.
  if (!rows.empty() && rows.back().Last == row - 1) {
    rows.back().Last = row;
  } else {
    rows.push_back({row, row});
  }
}

// A run over a cluster two items share overwrites both: the row joins
// the part of the one that runs on through it (`use.SharedWith`), made
// when the run meets it first.
void AddSharedRow(const DiskFileSystem& fileSystem, std::vector<OverwrittenPart>& items,
                  const RowUse& use, int row) {
  if (use.SharedWith < 0) return;
  const DiskUse kind = fileSystem.Items.at(static_cast<size_t>(use.SharedWith)).IsFolder
                           ? DiskUse::Folder
                           : DiskUse::File;
  auto part = std::find_if(items.begin(), items.end(), [&](const OverwrittenPart& p) {
    return p.Use == kind && p.Item == use.SharedWith;
  });
  // `insert` hands back an iterator to the new part; the old `part` may dangle once the vector has
  // grown.
  if (part == items.end()) part = items.insert(items.end(), {kind, 0, use.SharedWith, {}});
  AddRow(part->Rows, row);
}

}  // namespace

std::string_view BootWarningText(BootWarning warning) {
  switch (warning) {
    case BootWarning::NoSignature:
      return kNoBootSignatureText;
    case BootWarning::ReplacesParameterBlock:
      return kParameterBlockReplacedText;
    case BootWarning::TakesSerialAndLabel:
      return kSerialAndLabelText;
    case BootWarning::KeptBlockOverCode:
      return kKeptBlockOverCodeText;
  }
  return {};
}

bool IsNote(BootWarning warning) { return warning == BootWarning::TakesSerialAndLabel; }

std::vector<BootWarning> CheckBootSector(std::span<const uint8_t> placed,
                                         const std::optional<DiskFileSystem>& fileSystem) {
  std::vector<BootWarning> warnings;
  // The size is tested first, so the comparison of the last two bytes cannot run past a short
  // file.
  if (placed.size() < static_cast<size_t>(kBytesPerSector) ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  placed.begin() + kBootSignatureAt)) {
    warnings.push_back(BootWarning::NoSignature);
  }
  if (!fileSystem) return warnings;
  // Whether the bytes of [first, end) that the file puts there are the
  // image's own.
  const auto same = [&](size_t first, size_t end) {
    // Clamps to what the file really supplies. A 20-byte file is compared over bytes 11 to 19 of
    // the parameter block; an 11-byte one leaves an empty stretch, which counts as the same.
    end = std::min(placed.size(), end);
    return first >= end ||
           std::equal(placed.begin() + static_cast<std::ptrdiff_t>(first),
                      placed.begin() + static_cast<std::ptrdiff_t>(end),
                      fileSystem->BootSector.begin() + static_cast<std::ptrdiff_t>(first));
  };
  // The two warnings exclude each other: once the block that places the files differs, a changed
  // serial number or label adds nothing worth saying.
  if (!same(kParameterBlockFirst, kPlacingEnd)) {
    warnings.push_back(BootWarning::ReplacesParameterBlock);
  } else if (!same(kSerialAndLabelFirst, kSerialAndLabelEnd)) {
    warnings.push_back(BootWarning::TakesSerialAndLabel);
  }
  return warnings;
}

std::array<uint8_t, kBytesPerSector> KeepParameterBlock(
    std::span<const uint8_t> placed, std::span<const uint8_t, kBytesPerSector> own) {
  std::array<uint8_t, kBytesPerSector> sector;
  std::copy(own.begin(), own.end(), sector.begin());
  const auto fromPlaced = [&](size_t first, size_t end) {
    // Both limits hold at once: a `placed` of 100 bytes gives bytes 0 to 2 and 62 to 99, and bytes
    // 100 to 511 stay as copied from `own`.
    for (size_t i = first; i < std::min(placed.size(), end); ++i) sector[i] = placed[i];
  };
  fromPlaced(0, kKeptFirst);
  fromPlaced(kParameterBlockEnd, sector.size());
  return sector;
}

std::optional<RunOverwrite> FindOverwrite(const Layout& layout, int slot,
                                          const DiskFileSystem& fileSystem) {
  const RowRange run = layout.RunOf(slot);
  // Kept apart, then put in the order the text names them.
  std::vector<OverwrittenPart> items, lost, system;
  for (int row = run.First; row <= run.Last; ++row) {
    const RowUse& use = fileSystem.At(row);
    if (!DamagedByOverwrite(use.Use)) continue;
    std::vector<OverwrittenPart>& group = OfItem(use.Use)            ? items
                                          : use.Use == DiskUse::Lost ? lost
                                                                     : system;
    // Rows of no file or folder get -1, the default of OverwrittenPart::Item, so they are grouped
    // by use and FAT copy alone.
    const int item = OfItem(use.Use) ? use.Item : -1;
    // Searches the whole group, not just its last part, because a fragmented file can come back
    // later in the run: rows 40 and 42 of one file, with another file's row 41 between them, still
    // make a single part.
    auto part = std::find_if(group.begin(), group.end(), [&](const OverwrittenPart& p) {
      return p.Use == use.Use && p.Copy == use.Copy && p.Item == item;
    });
    if (part == group.end()) part = group.insert(group.end(), {use.Use, use.Copy, item, {}});
    AddRow(part->Rows, row);
    // Must follow the AddRow above: `part` may point into `items`, and this call can insert there
    // and leave it dangling.
    AddSharedRow(fileSystem, items, use, row);
  }
  if (items.empty() && lost.empty() && system.empty()) return std::nullopt;
  // Parts are joined as items, then lost clusters, then system areas, the order RunOverwrite
  // promises; the text is made last because it needs them all.
  RunOverwrite overwrite{slot, std::move(items), {}};
  overwrite.Parts.insert(overwrite.Parts.end(), lost.begin(), lost.end());
  overwrite.Parts.insert(overwrite.Parts.end(), system.begin(), system.end());
  overwrite.Text = OverwriteText(fileSystem, overwrite.Parts);
  return overwrite;
}

std::vector<RunOverwrite> FindOverwrites(const Layout& layout, const DiskFileSystem& fileSystem) {
  std::vector<RunOverwrite> overwrites;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (std::optional<RunOverwrite> overwrite = FindOverwrite(layout, slot, fileSystem)) {
      overwrites.push_back(std::move(*overwrite));
    }
  }
  return overwrites;
}

std::string OverwriteText(const DiskFileSystem& fileSystem,
                          const std::vector<OverwrittenPart>& parts) {
  std::vector<std::string> named, lost, system;
  int otherFiles = 0, otherFolders = 0;
  for (const OverwrittenPart& part : parts) {
    const std::string rows = " (" + RowsListed(part.Rows) + ")";
    if (OfItem(part.Use)) {
      const DiskItem& item = fileSystem.Items.at(static_cast<size_t>(part.Item));
      // At this point `named` holds files and folders alone, since counts, lost clusters and
      // system areas are appended after the loop. With seven files the first five are named and
      // the other two counted.
      if (named.size() < kNamedParts) {
        // One pair of brackets: "/a long name.txt (/ALONGN~1.TXT, rows 40 to 44)".
        const std::string shown = ShownPath(item);
        const std::string name =
            shown == item.Path ? item.Path + rows
                               : shown + " (" + item.Path + ", " + RowsListed(part.Rows) + ")";
        named.push_back((item.IsFolder ? "the folder " : "") + name);
      } else {
        ++(item.IsFolder ? otherFolders : otherFiles);
      }
    } else if (part.Use == DiskUse::Lost) {
      lost.push_back((ClustersIn(fileSystem, part.Rows) == 1 ? "a cluster" : "clusters") +
                     std::string(" in use by no file found") + rows);
    } else if (part.Use == DiskUse::Fat) {
      system.push_back("FAT " + std::to_string(part.Copy));
    } else {
      system.push_back("the root folder");
    }
  }
  // With both kinds present the sum is at least 2, so the plural can be fixed: 2 files and 1
  // folder give "3 other files and folders".
  if (otherFiles > 0 && otherFolders > 0) {
    named.push_back(std::to_string(otherFiles + otherFolders) + " other files and folders");
  } else if (otherFiles + otherFolders > 0) {
    named.push_back(otherFiles > 0 ? CountText(otherFiles, "other file")
                                   : CountText(otherFolders, "other folder"));
  }
  named.insert(named.end(), lost.begin(), lost.end());
  // Done while `system` is still a list of its own, so that the phrase lands once, on its last
  // entry, and not on a file or a lost cluster.
  if (!system.empty()) system.back() += " of the disk's file system";
  named.insert(named.end(), system.begin(), system.end());
  if (named.empty()) return {};
  return "Create will overwrite " + Listed(named) + ".";
}

namespace {

bool EndsWithSignature(std::span<const uint8_t> sector) {
  return sector.size() >= static_cast<size_t>(kBytesPerSector) &&
         std::equal(std::begin(kSignature), std::end(kSignature),
                    sector.begin() + static_cast<std::ptrdiff_t>(kBootSignatureAt));
}

// "its file system and the 2 files and 1 folder on it", by what it holds.
std::string FileSystemHolding(const DiskFileSystem& fileSystem) {
  int files = 0, folders = 0;
  // The conditional picks which counter to increment, not a value.
  for (const DiskItem& item : fileSystem.Items) ++(item.IsFolder ? folders : files);
  std::vector<std::string> held;
  if (files > 0) held.push_back(CountText(files, "file"));
  if (folders > 0) held.push_back(CountText(folders, "folder"));
  if (held.empty()) return "its file system";
  return "its file system and the " + Listed(held) + " on it";
}

std::string ClearedText(const DiskNow& disk, const WriteChoices& choices) {
  // Follows the same split as ClearsImage: for a disk the cause is the full-size image even when
  // Fresh is set as well.
  const std::string cause =
      choices.Fresh && !disk.IsDisk
          ? "a fresh image keeps nothing of the old one"
          : "the full-size image writes zeros on the disk wherever no file is written";
  // A known file system takes precedence, since naming its files says more than the offset of one
  // byte.
  if (disk.Read.FileSystem) {
    return "Create will empty the disk: " + cause + ", so " +
           FileSystemHolding(*disk.Read.FileSystem) + " will be gone.";
  }
  if (!disk.LostByte) return {};
  // Rows count from 1, so with 512-byte sectors bytes 0 to 511 are row 1 and byte 1024 is in row
  // 3.
  const int64_t row = *disk.LostByte / kBytesPerSector + 1;
  const std::string where =
      row <= kSectorsOnDisk
          ? "from row " + std::to_string(row)
          : "from byte " + GroupedDigits(*disk.LostByte, ",") + ", past the disk's end";
  return "Create will empty the disk: " + cause +
         ", so what the image holds where no file is written (" + where + ") will be gone.";
}

// Whether keeping the disk's block in `placed` overwrites code of its own.
bool KeepingOverwritesCode(std::span<const uint8_t> placed,
                           std::span<const uint8_t, kBytesPerSector> own) {
  const size_t end = std::min(placed.size(), kParameterBlockEnd);
  // No code is lost when the file ends by byte 3, or when its bytes there already equal the
  // disk's.
  if (end <= kKeptFirst ||
      std::equal(placed.begin() + kKeptFirst, placed.begin() + static_cast<std::ptrdiff_t>(end),
                 own.begin() + kKeptFirst)) {
    return false;
  }
  // A jump to byte 1 or 2 lands inside itself (on 90, a no-op, for EB xx
  // 90) and runs on into byte 3; one to byte 0 is a halt that never does.
  const std::optional<int64_t> target = JumpTarget(placed);
  // No jump at all means that the code runs straight on into the block. A target of 62 clears it,
  // while 40 lands inside it.
  return !target || (*target > 0 && *target < static_cast<int64_t>(kParameterBlockEnd));
}

// The boot sector's warnings for `placed` written over `fileSystem`, its
// parameter block kept when `keep`.
std::vector<BootWarning> BootWarningsOf(std::span<const uint8_t> placed,
                                        const std::optional<DiskFileSystem>& fileSystem,
                                        bool keep) {
  if (!keep || !fileSystem) return CheckBootSector(placed, fileSystem);
  const std::array<uint8_t, kBytesPerSector> kept =
      KeepParameterBlock(placed, fileSystem->BootSector);
  // Judges the merged sector. Its bytes 3 to 61 are the disk's own, so neither block warning can
  // arise, and a short boot file inherits the disk's last two bytes, signature included if there
  // is one.
  std::vector<BootWarning> warnings = CheckBootSector(kept, fileSystem);
  // Needs the original `placed`: the merged sector already holds the disk's block and would
  // compare equal.
  if (KeepingOverwritesCode(placed, fileSystem->BootSector)) {
    warnings.push_back(BootWarning::KeptBlockOverCode);
  }
  return warnings;
}

}  // namespace

bool ClearsImage(const DiskNow& disk, const WriteChoices& choices) {
  // With nothing there, there is nothing to lose, whatever the choices are.
  if (!disk.Exists) return false;
  return disk.IsDisk ? choices.FullDisk : choices.Fresh;
}

std::optional<int64_t> FirstLostByteIn(std::span<const uint8_t> bytes, int64_t at,
                                       std::span<const ByteRange> written) {
  // Positions below are offsets in the image; subtracting `at` turns them into indexes into
  // `bytes`.
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  // The first range that ends after `at`.
  auto next = std::ranges::partition_point(written, [&](const ByteRange& r) { return r.End <= at; });
  // The stretches between the files' bytes, each searched whole.
  for (int64_t from = at; from < end;) {
    while (next != written.end() && next->End <= from) ++next;
    // Inside a written range: skip to its end, which may lie beyond `end` and so finish the loop.
    // For bytes 0 to 99 with 0 to 9 and 20 to 29 written, the stretches searched are 10 to 19 and
    // 30 to 99.
    if (next != written.end() && next->First <= from) {
      from = next->End;
      continue;
    }
    const int64_t stop = next == written.end() ? end : std::min(end, next->First);
    const auto first = bytes.begin() + (from - at);
    const auto found =
        std::find_if(first, bytes.begin() + (stop - at), [](uint8_t byte) { return byte != 0; });
    if (found != bytes.begin() + (stop - at)) return from + (found - first);
    from = stop;
  }
  return std::nullopt;
}

WriteDamage WriteDamageOf(const Layout& layout, const PlacedFirstSector& first, const DiskNow& disk,
                          const WriteChoices& choices) {
  WriteDamage damage;
  const bool cleared = ClearsImage(disk, choices);
  // What of the disk's file system stays to be harmed.
  static const std::optional<DiskFileSystem> kNone;
  // A reference, so the file system is not copied; `kNone` is static to give the other branch an
  // object to refer to.
  const std::optional<DiskFileSystem>& stays = cleared ? kNone : disk.Read.FileSystem;
  // A fresh image has no old block to keep, so Fresh overrides the choice.
  const bool keep = choices.KeepParameterBlock && !choices.Fresh;
  if (first.Read()) {
    damage.BootSlot = first.Slot;
    damage.Boot = BootWarningsOf(first.Bytes, stays, keep);
    damage.TakesBootAway =
        std::ranges::find(damage.Boot, BootWarning::NoSignature) != damage.Boot.end() &&
        EndsWithSignature(disk.Own);
    const bool replaces =
        std::ranges::find(damage.Boot, BootWarning::ReplacesParameterBlock) != damage.Boot.end();
    // Implies a file system that stays: on a cleared image ReplacesParameterBlock cannot arise, as
    // there is nothing to compare with.
    damage.CanKeepBlock = replaces && !keep && !choices.Fresh;
    if (damage.CanKeepBlock) {
      // A trial run with the block kept, used for KeepingBreaksBoot alone; `damage.Boot` still
      // describes the choices as made.
      const std::vector<BootWarning> kept = BootWarningsOf(first.Bytes, stays, true);
      damage.KeepingBreaksBoot =
          std::ranges::find(kept, BootWarning::KeptBlockOverCode) != kept.end();
    }
  }
  // Outside the test on `first`, so runs are checked even when the file at row 1 could not be
  // read.
  if (stays) damage.Overwrites = FindOverwrites(layout, *stays);
  if (cleared) damage.Cleared = ClearedText(disk, choices);
  return damage;
}

bool AskedBefore(const WriteDamage& damage, BootWarning warning) {
  if (IsNote(warning)) return false;
  if (warning == BootWarning::NoSignature) return damage.TakesBootAway;
  return true;
}

}  // namespace sectorsmith
