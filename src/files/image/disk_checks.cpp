#include "files/image/disk_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/image/boot_sector.h"
#include "files/io/file_io.h"
#include "files/io/inputs.h"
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
  if (placed.size() < static_cast<size_t>(kBytesPerSector) ||
      !std::equal(std::begin(kSignature), std::end(kSignature),
                  placed.begin() + kBootSignatureAt)) {
    warnings.push_back(BootWarning::NoSignature);
  }
  if (!fileSystem) return warnings;
  // Whether the bytes of [first, end) that the file puts there are the
  // image's own.
  const auto same = [&](size_t first, size_t end) {
    end = std::min(placed.size(), end);
    return first >= end ||
           std::equal(placed.begin() + static_cast<std::ptrdiff_t>(first),
                      placed.begin() + static_cast<std::ptrdiff_t>(end),
                      fileSystem->BootSector.begin() + static_cast<std::ptrdiff_t>(first));
  };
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
    for (size_t i = first; i < std::min(placed.size(), end); ++i) sector[i] = placed[i];
  };
  fromPlaced(0, kKeptFirst);
  fromPlaced(kParameterBlockEnd, sector.size());
  return sector;
}

PlacedFirstSector ReadPlacedFirstSector(const Layout& layout) {
  PlacedFirstSector first;
  first.Slot = layout.OccupantAt(1);
  if (first.Slot == 0) return first;
  const std::string path = layout.InputPath(first.Slot);
  // Non-blocking, so that a FIFO put where the file was cannot hang us.
  const Opened input = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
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
    const int item = OfItem(use.Use) ? use.Item : -1;
    auto part = std::find_if(group.begin(), group.end(), [&](const OverwrittenPart& p) {
      return p.Use == use.Use && p.Copy == use.Copy && p.Item == item;
    });
    if (part == group.end()) part = group.insert(group.end(), {use.Use, use.Copy, item, {}});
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
  if (otherFiles > 0 && otherFolders > 0) {
    named.push_back(std::to_string(otherFiles + otherFolders) + " other files and folders");
  } else if (otherFiles + otherFolders > 0) {
    named.push_back(otherFiles > 0 ? CountText(otherFiles, "other file")
                                   : CountText(otherFolders, "other folder"));
  }
  named.insert(named.end(), lost.begin(), lost.end());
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

// The byte ranges [first, end) of the image that the placed files write,
// each as long as its file is now (no longer than its run), in disk order.
std::vector<std::pair<int64_t, int64_t>> WrittenBytes(const Layout& layout, PlacedLengths lengths) {
  std::vector<std::pair<int64_t, int64_t>> written;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot == 0) continue;
    const RowRange run = layout.RunOf(slot);
    int64_t size = layout.Entry(slot).Size;
    if (lengths == PlacedLengths::MeasuredNow) {
      if (const FileProbe probe = ProbeFile(layout.InputPath(slot)); probe.Ok()) size = probe.Size;
    }
    const int64_t first = OffsetOfRow(run.First);
    written.emplace_back(first, first + std::min(size, int64_t{run.Count()} * kBytesPerSector));
    row = run.Last;
  }
  return written;
}

// The first byte from `length` bytes of `fd` that is not zero and lies
// outside `written`; nullopt when none, or when the image cannot be read
// (Create then says itself why it cannot copy or write it).
std::optional<int64_t> FirstLostByte(int fd, int64_t length,
                                     const std::vector<std::pair<int64_t, int64_t>>& written) {
  constexpr size_t kChunk = size_t{64} * 1024;
  std::vector<uint8_t> chunk(kChunk);
  auto next = written.begin();  // the first range that ends after `at`
  for (int64_t start = 0; start < length; start += static_cast<int64_t>(kChunk)) {
    // A hole reads as zeros: a large sparse image is passed over where it
    // has none. A disk, or a file system that cannot say, is read whole.
    if (const off_t data = ::lseek(fd, start, SEEK_DATA); data > start) {
      start = data;
    } else if (data < 0 && errno == ENXIO) {
      break;
    }
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - start, kChunk));
    if (ReadAt(fd, start, std::span(chunk).first(want), got) != 0) return std::nullopt;
    // The chunk's stretches between the files' bytes, each searched whole.
    const int64_t end = start + static_cast<int64_t>(got);
    for (int64_t at = start; at < end;) {
      while (next != written.end() && next->second <= at) ++next;
      if (next != written.end() && next->first <= at) {
        at = next->second;
        continue;
      }
      const int64_t stop = next == written.end() ? end : std::min(end, next->first);
      const auto first = chunk.begin() + (at - start);
      const auto found = std::find_if(first, chunk.begin() + (stop - start),
                                      [](uint8_t byte) { return byte != 0; });
      if (found != chunk.begin() + (stop - start)) return at + (found - first);
      at = stop;
    }
    if (got < want) break;
  }
  return std::nullopt;
}

// "its file system and the 2 files and 1 folder on it", by what it holds.
std::string FileSystemHolding(const DiskFileSystem& fileSystem) {
  int files = 0, folders = 0;
  for (const DiskItem& item : fileSystem.Items) ++(item.IsFolder ? folders : files);
  std::vector<std::string> held;
  if (files > 0) held.push_back(CountText(files, "file"));
  if (folders > 0) held.push_back(CountText(folders, "folder"));
  if (held.empty()) return "its file system";
  return "its file system and the " + Listed(held) + " on it";
}

std::string ClearedText(const DiskNow& disk, const CreateOptions& options) {
  const std::string cause =
      options.Fresh && !disk.IsDisk
          ? "a fresh image keeps nothing of the old one"
          : "the full-size image writes zeros on the disk wherever no file is written";
  if (disk.Read.FileSystem) {
    return "Create will empty the disk: " + cause + ", so " +
           FileSystemHolding(*disk.Read.FileSystem) + " will be gone.";
  }
  if (!disk.LostByte) return {};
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
  if (end <= kKeptFirst ||
      std::equal(placed.begin() + kKeptFirst, placed.begin() + static_cast<std::ptrdiff_t>(end),
                 own.begin() + kKeptFirst)) {
    return false;
  }
  // A jump to byte 1 or 2 lands inside itself (on 90, a no-op, for EB xx
  // 90) and runs on into byte 3; one to byte 0 is a halt that never does.
  const std::optional<int64_t> target = JumpTarget(placed);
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
  std::vector<BootWarning> warnings = CheckBootSector(kept, fileSystem);
  if (KeepingOverwritesCode(placed, fileSystem->BootSector)) {
    warnings.push_back(BootWarning::KeptBlockOverCode);
  }
  return warnings;
}

}  // namespace

bool ClearsImage(const DiskNow& disk, const CreateOptions& options) {
  if (!disk.Exists) return false;
  return disk.IsDisk ? options.FullDisk : options.Fresh;
}

DiskNow ReadDiskNow(const Layout& layout, const std::string& image, const CreateOptions& options,
                    bool survey, PlacedLengths lengths) {
  DiskNow disk;
  if (image.empty()) {
    disk.Read = ReadImageFileSystem(image);
    return disk;
  }
  // Non-blocking, so that a FIFO put at the path cannot hang us.
  const Opened in = OpenPath(image, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in.Fd.Ok()) {
    disk.Read = ReadImageFileSystem(image);
    return disk;
  }
  disk.Read = ReadImageFileSystem(in.Fd.Get(), image);
  struct stat info {};
  if (::fstat(in.Fd.Get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    return disk;
  }
  disk.Exists = true;
  disk.IsDisk = S_ISBLK(info.st_mode);
  disk.Own.resize(static_cast<size_t>(kBytesPerSector));
  size_t got = 0;
  if (ReadAt(in.Fd.Get(), 0, std::span(disk.Own), got) != 0) got = 0;
  disk.Own.resize(got);
  if (!survey || !ClearsImage(disk, options) || disk.Read.FileSystem) return disk;
  // A disk is cleared over the floppy's length alone; a fresh file loses
  // all of its own.
  const int64_t length = disk.IsDisk ? kDiskBytes : static_cast<int64_t>(info.st_size);
  disk.LostByte = FirstLostByte(in.Fd.Get(), length, WrittenBytes(layout, lengths));
  disk.Surveyed = true;
  return disk;
}

WriteDamage WriteDamageOf(const Layout& layout, const PlacedFirstSector& first, const DiskNow& disk,
                          const CreateOptions& options) {
  WriteDamage damage;
  const bool cleared = ClearsImage(disk, options);
  // What of the disk's file system stays to be harmed.
  static const std::optional<DiskFileSystem> kNone;
  const std::optional<DiskFileSystem>& stays = cleared ? kNone : disk.Read.FileSystem;
  const bool keep = options.KeepParameterBlock && !options.Fresh;
  if (first.Read()) {
    damage.BootSlot = first.Slot;
    damage.Boot = BootWarningsOf(first.Bytes, stays, keep);
    damage.TakesBootAway =
        std::ranges::find(damage.Boot, BootWarning::NoSignature) != damage.Boot.end() &&
        EndsWithSignature(disk.Own);
    const bool replaces =
        std::ranges::find(damage.Boot, BootWarning::ReplacesParameterBlock) != damage.Boot.end();
    damage.CanKeepBlock = replaces && !keep && !options.Fresh;
    if (damage.CanKeepBlock) {
      const std::vector<BootWarning> kept = BootWarningsOf(first.Bytes, stays, true);
      damage.KeepingBreaksBoot =
          std::ranges::find(kept, BootWarning::KeptBlockOverCode) != kept.end();
    }
  }
  if (stays) damage.Overwrites = FindOverwrites(layout, *stays);
  if (cleared) damage.Cleared = ClearedText(disk, options);
  return damage;
}

bool AskedBefore(const WriteDamage& damage, BootWarning warning) {
  if (IsNote(warning)) return false;
  if (warning == BootWarning::NoSignature) return damage.TakesBootAway;
  return true;
}

}  // namespace sectorsmith
