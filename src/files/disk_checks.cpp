/*
 * Finds what writing a layout's files over a disk's contents would damage, and words it for the
 * user. The first sector has its own path: ReadPlacedFirstSector reads the bytes of the file
 * placed there, CheckBootSector compares them with the disk's own boot sector, and
 * KeepParameterBlock merges the two. For all other damage, FindOverwrites takes each slot's run
 * through FindOverwrite, which groups the damaged rows into parts, and OverwriteText turns those
 * parts into one sentence. Nothing here writes to a disk, and the functions share no state but
 * their arguments.
 */
#include "files/disk_checks.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_io.h"
#include "layout/text.h"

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
  // Counts changes of cluster from one row to the next, so the rows must be ascending. Starting
  // from 0 makes the first row count, clusters being numbered from 2. With two rows to a cluster,
  // rows 40 to 43 give 2.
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
  // Rows 5, 6 and 8 added in turn give 5 to 6, then 8 alone. Only the last range is looked at, so
  // a row out of order, or given twice, would start a range of its own.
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
  // The kind comes from the other item itself: `use.Use` tells only of the first one, and a file
  // and a folder may share a cluster.
  const DiskUse kind = fileSystem.Items.at(static_cast<size_t>(use.SharedWith)).IsFolder
                           ? DiskUse::Folder
                           : DiskUse::File;
  auto part = std::find_if(items.begin(), items.end(), [&](const OverwrittenPart& p) {
    return p.Use == kind && p.Item == use.SharedWith;
  });
  // The insertion may move the whole vector, so `part` has to be taken anew from what it returns.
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
  }
  return {};
}

bool IsNote(BootWarning warning) { return warning == BootWarning::TakesSerialAndLabel; }

std::vector<BootWarning> CheckBootSector(std::span<const uint8_t> placed,
                                         const std::optional<DiskFileSystem>& fileSystem) {
  std::vector<BootWarning> warnings;
  // The size is tested first, so that the signature is not looked for past the end of a short
  // file, which counts as having none.
  if (placed.size() < static_cast<size_t>(kBytesPerSector) ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  placed.begin() + kBootSignatureAt)) {
    warnings.push_back(BootWarning::NoSignature);
  }
  // With no file system there is no boot sector to compare with, and the signature is all that can
  // be checked.
  if (!fileSystem) return warnings;
  // Whether the bytes of [first, end) that the file puts there are the
  // image's own.
  const auto same = [&](size_t first, size_t end) {
    // Bytes the file doesn't reach are left out. For `first` 10 and `end` 50, a file of 30 bytes
    // is compared on bytes 10 to 29, and one of 10 bytes or fewer counts as the same.
    end = std::min(placed.size(), end);
    return first >= end ||
           std::equal(placed.begin() + static_cast<std::ptrdiff_t>(first),
                      placed.begin() + static_cast<std::ptrdiff_t>(end),
                      fileSystem->BootSector.begin() + static_cast<std::ptrdiff_t>(first));
  };
  // At most one of these two is given: the lesser one is looked for only when the parameter block
  // stays as it is.
  if (!same(kParameterBlockFirst, kPlacingEnd)) {
    warnings.push_back(BootWarning::ReplacesParameterBlock);
  } else if (!same(kSerialAndLabelFirst, kSerialAndLabelEnd)) {
    warnings.push_back(BootWarning::TakesSerialAndLabel);
  }
  return warnings;
}

// Starts from the disk's own sector and lays the placed bytes over it on both sides of the kept
// range. Where the file ends early, the disk's own bytes stay.
std::array<uint8_t, kBytesPerSector> KeepParameterBlock(
    std::span<const uint8_t> placed, std::span<const uint8_t, kBytesPerSector> own) {
  std::array<uint8_t, kBytesPerSector> sector;
  std::copy(own.begin(), own.end(), sector.begin());
  const auto fromPlaced = [&](size_t first, size_t end) {
    for (size_t i = first; i < std::min(placed.size(), end); ++i) sector[i] = placed[i];
  };
  fromPlaced(0, kKeptFirst);
  fromPlaced(kParameterBlockEnd, sector.size());
  return sector;
}

// Slot 0 means that no file lies on row 1. Otherwise either Problem is set and Bytes is empty, or
// Bytes holds up to one sector, less for a shorter file.
PlacedFirstSector ReadPlacedFirstSector(const Layout& layout) {
  PlacedFirstSector first;
  first.Slot = layout.OccupantAt(1);
  if (first.Slot == 0) return first;
  const std::string path = layout.InputPath(first.Slot);
  // Non-blocking, so that a FIFO put where the file was cannot hang us.
  const Opened input = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  // The open descriptor is probed, not the path, so the file checked is the one read below, even
  // if the path changes meanwhile.
  const FileProbe probe = input.Fd.Ok() ? ProbeOpened(input.Fd.Get()) : ProbeFailure(input.Error);
  if (!probe.Ok()) {
    first.Problem = path + ": " + probe.Reason;
    return first;
  }
  first.Bytes.resize(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (const int error = ReadAt(input.Fd.Get(), 0, std::span(first.Bytes), got); error != 0) {
    first.Problem = path + ": " + ErrorText(error);
  }
  // Cut to what was read; a failed read leaves nothing, not a partly filled sector.
  first.Bytes.resize(first.Problem.empty() ? got : 0);
  return first;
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
    // Outside files and folders the item plays no part in the match, so the rows of one FAT copy
    // gather in one part.
    const int item = OfItem(use.Use) ? use.Item : -1;
    auto part = std::find_if(group.begin(), group.end(), [&](const OverwrittenPart& p) {
      return p.Use == use.Use && p.Copy == use.Copy && p.Item == item;
    });
    if (part == group.end()) part = group.insert(group.end(), {use.Use, use.Copy, item, {}});
    // Must come before AddSharedRow, which may grow `items` and so leave `part` dangling.
    AddRow(part->Rows, row);
    AddSharedRow(fileSystem, items, use, row);
  }
  if (items.empty() && lost.empty() && system.empty()) return std::nullopt;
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
      // `named` holds only files and folders until the loop ends, so the limit never hides lost
      // clusters or the file system's own areas.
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
      // Every use not handled above is worded as the root folder; another kind that
      // DamagedByOverwrite accepts needs its own branch before this one.
      system.push_back("the root folder");
    }
  }
  // Two files and one folder past the limit become "3 other files and folders"; with one kind
  // alone, that kind is named.
  if (otherFiles > 0 && otherFolders > 0) {
    named.push_back(std::to_string(otherFiles + otherFolders) + " other files and folders");
  } else if (otherFiles + otherFolders > 0) {
    named.push_back(otherFiles > 0 ? CountText(otherFiles, "other file")
                                   : CountText(otherFolders, "other folder"));
  }
  named.insert(named.end(), lost.begin(), lost.end());
  // Added to the last area alone, so it is said once for all of them.
  if (!system.empty()) system.back() += " of the disk's file system";
  named.insert(named.end(), system.begin(), system.end());
  if (named.empty()) return {};
  return "Create will overwrite " + Listed(named) + ".";
}

}  // namespace sectorsmith
