#include "files/image/file_system_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "files/disk/disk_reads.h"
#include "files/disk/fat12_entries.h"
#include "files/disk/fat12_format.h"
#include "files/disk/fat12_write.h"
#include "files/io/file_io.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// 1980-01-01 00:00:00, the first time a folder entry holds: the label's
// and an empty folder's time on a disk that holds no file to take one from.
constexpr int64_t kFirstEntryTime = 315532800;

std::string Shown(const std::string& path) { return Quoted(OneLine(path)); }

// A sentence of the writer's ("no room on the disk for /A.BIN: ...") as
// one a box shows.
Message Sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  if (text.empty() || text.back() != '.') text += '.';
  return ErrorMessage(std::move(text));
}

// The folders `path` lies in, from the root down: "/A/B/C" gives "/A" and
// "/A/B".
std::vector<std::string> FoldersOf(const std::string& path) {
  std::vector<std::string> folders;
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    if (at > 1 && path[at - 1] != '/') folders.push_back(path.substr(0, at));
  }
  return folders;
}

// One put file's input, read whole.
struct Input {
  std::vector<uint8_t> Bytes;
  int64_t Time = 0;  // its modification time, seconds since 1970
};

bool SameLook(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Reads the input at `path` (put at `target`) whole, when it can fit on a
// disk of `diskBytes`; nullopt with `refusal` set, naming both, when it
// cannot be used.
std::optional<Input> ReadInput(const std::string& path, const std::string& target,
                               int64_t diskBytes, std::optional<Message>& refusal) {
  const std::string named = "The file " + Shown(path) + " put at " + target;
  // Non-blocking, so that a FIFO put where the file was cannot hang us.
  const Opened in = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  const FileProbe probe = in.Fd.Ok() ? ProbeOpened(in.Fd.Get()) : ProbeFailure(in.Error);
  struct stat before {};
  if (probe.Ok() && ::fstat(in.Fd.Get(), &before) != 0) {
    refusal = ErrorMessage(named + " cannot be read: " + ErrorText(errno) + ".");
    return std::nullopt;
  }
  if (!probe.Ok()) {
    refusal = ErrorMessage(named + " cannot be read: " + probe.Reason + ".");
    return std::nullopt;
  }
  // Told before it is read: a file of any size may be named.
  if (probe.Size > diskBytes) {
    refusal = ErrorMessage(named + " is " + ByteCountText(probe.Size, ",") +
                           ", more than the whole disk holds (" + ByteCountText(diskBytes, ",") +
                           ").");
    return std::nullopt;
  }
  Input input;
  input.Time = before.st_mtim.tv_sec;
  // One byte more than it holds is asked for: getting it means the file
  // grew while it was read.
  input.Bytes.resize(static_cast<size_t>(probe.Size) + 1);
  size_t got = 0;
  if (const int error = ReadAt(in.Fd.Get(), 0, std::span(input.Bytes), got); error != 0) {
    refusal = ErrorMessage(named + " cannot be read: " + ErrorText(error) + ".");
    return std::nullopt;
  }
  struct stat after {};
  if (got != static_cast<size_t>(probe.Size) || ::fstat(in.Fd.Get(), &after) != 0 ||
      !SameLook(before, after)) {
    refusal = ErrorMessage(named + " changed while it was read. Try again.");
    return std::nullopt;
  }
  input.Bytes.resize(got);
  return input;
}

// The clusters of the data area that the placed raw records' rows cover.
std::vector<int> RawClusters(const Layout& layout, const FatShape& shape) {
  std::vector<int> clusters;
  const int first = shape.FirstDataRow();
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const RowRange run = layout.RunOf(slot);
    for (int row = std::max(run.First, first); row <= run.Last; ++row) {
      const int cluster = (row - first) / shape.SectorsPerCluster + 2;
      if (cluster <= shape.ClusterCount + 1 &&
          (clusters.empty() || clusters.back() != cluster)) {
        clusters.push_back(cluster);
      }
    }
  }
  return clusters;
}

// The rows the file system takes, in disk order, each run of rows that
// holds one thing one claim: its FATs, its root folder, and each file's
// and folder's clusters. Row 1 and the reserved sectors after it are left
// to the raw records, and so are the clusters kept bad for them.
std::vector<FileSystemClaim> ClaimsOf(const DiskFileSystem& fileSystem) {
  std::vector<FileSystemClaim> claims;
  const int rows = fileSystem.Shape.Format.SectorsOnDisk();
  for (int row = 1; row <= rows; ++row) {
    const RowUse& use = fileSystem.At(row);
    std::string what;
    switch (use.Use) {
      case DiskUse::Fat:
        what = "the file system's FAT";
        break;
      case DiskUse::RootFolder:
        what = "the file system's root folder";
        break;
      case DiskUse::File:
      case DiskUse::Folder:
        what = ShownPath(fileSystem.Items.at(static_cast<size_t>(use.Item)));
        break;
      default:
        continue;
    }
    if (!claims.empty() && claims.back().Last == row - 1 && claims.back().What == what) {
      claims.back().Last = row;
    } else {
      claims.push_back({row, row, std::move(what)});
    }
  }
  return claims;
}

// The year of `seconds` since 1970, UTC.
int64_t YearOf(int64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  struct tm parts {};
  if (::gmtime_r(&at, &parts) == nullptr) return seconds < 0 ? 1969 : 9999;
  return int64_t{parts.tm_year} + 1900;
}

PlannedDisk Refused(Message refusal) {
  PlannedDisk planned;
  planned.Refusal = std::move(refusal);
  return planned;
}

// The disk to put into when the layout formats none: the output's own.
std::optional<DiskBytes> StartingDisk(const Layout& layout, int outputFd,
                                      const std::string& output, std::optional<Message>& refusal) {
  const std::string none =
      "Files are put only into a FAT12 file system: the layout formats none, and ";
  const std::string act =
      " Give the layout a format, or choose an image that holds a FAT12 file system.";
  if (outputFd < 0) {
    refusal = ErrorMessage(none + "there is no image at " + Shown(output) + " to put them into." +
                           act);
    return std::nullopt;
  }
  DiskBytes disk = ReadDiskBytes(outputFd, output, layout.Format());
  if (disk.Read.Outcome == ImageReadOutcome::Unreadable) {
    refusal = ErrorMessage("The image cannot be read to put files into it: " + disk.Read.Problem +
                           ".");
    return std::nullopt;
  }
  if (disk.Read.Outcome != ImageReadOutcome::FileSystem) {
    refusal = ErrorMessage(none + "the image " + Shown(output) + " holds none." + act);
    return std::nullopt;
  }
  if (disk.Read.FileSystem->Shape.Format != layout.Format()) {
    refusal = ErrorMessage("The image " + Shown(output) + " holds the file system of a " +
                           FormatText(disk.Read.FileSystem->Shape.Format) +
                           " disk, and the layout lays out a " + FormatText(layout.Format()) +
                           " disk. Lay the layout out as the image's, or give it a format.");
    return std::nullopt;
  }
  return disk;
}


// The put asked to be first in the root folder, if any, or why none can
// be: two ask, or the one that asks is a folder or goes into one.
std::optional<size_t> FirstPut(const std::vector<PutFile>& puts, std::optional<Message>& refusal) {
  std::optional<size_t> first;
  for (size_t i = 0; i < puts.size(); ++i) {
    if (!puts[i].First) continue;
    const std::string path = DiskPathOf(puts[i]);
    const std::string cannot = path + " cannot be the root folder's first entry: ";
    if (first) {
      refusal = ErrorMessage(DiskPathOf(puts[*first]) + " and " + path +
                             " both ask to be the root folder's first entry, and only one can be. "
                             "Leave one of them unmarked.");
    } else if (puts[i].What == PutFile::Kind::Folder) {
      refusal = ErrorMessage(cannot + "it is a folder, and only a file can be.");
    } else if (const std::vector<std::string> folders = FoldersOf(path); !folders.empty()) {
      refusal = ErrorMessage(cannot + "it goes into " + folders.back() +
                             "/, and only a file put into the root folder can be.");
    }
    if (refusal) return std::nullopt;
    first = i;
  }
  return first;
}

// Why a put before the first one (`puts` up to `first`) would take a root
// entry ahead of it, a file or folder in the root or a folder it makes
// there (one not among `made`, by DiskPathKey); nullopt when none does.
std::optional<Message> AheadOfFirst(const std::vector<PutFile>& puts, size_t first,
                                    const std::set<std::string>& made) {
  const std::string path = DiskPathOf(puts[first]);
  for (size_t i = 0; i < first; ++i) {
    const std::string earlier = DiskPathOf(puts[i]);
    const std::vector<std::string> folders = FoldersOf(earlier);
    std::string takes;
    if (folders.empty()) {
      takes = " goes into the root folder";
    } else if (!made.contains(DiskPathKey(folders.front()))) {
      takes = " makes the folder " + folders.front() + " there";
    } else {
      continue;
    }
    return ErrorMessage(path + " cannot be the root folder's first entry: " + earlier +
                        ", before it in the layout," + takes + ". Put " + path +
                        " first in the layout.");
  }
  return std::nullopt;
}
}  // namespace

PlannedDisk PlanFileSystem(const Layout& layout, int outputFd, const std::string& outputPath,
                           const PlanOptions& options) {
  const LayoutFileSystem& wanted = layout.FileSystem();
  if (wanted.Empty()) return {};
  std::optional<Message> refusal;
  const std::optional<size_t> first = FirstPut(wanted.Files, refusal);
  if (refusal) return Refused(std::move(*refusal));

  // Every input is read before anything is laid, so that a bad one is told
  // before the disk is judged.
  // Once the inputs read hold more bytes than the disk, one of them does
  // not fit: the rest are not read (memory stays within twice the disk),
  // and the writer names the first that does not fit among those read.
  std::vector<std::optional<Input>> inputs;
  int64_t readBytes = 0;
  for (const PutFile& put : wanted.Files) {
    if (readBytes > layout.Format().Bytes()) break;
    if (put.What != PutFile::Kind::File) {
      inputs.emplace_back();
      continue;
    }
    inputs.push_back(ReadInput(layout.Resolve(put.Source), DiskPathOf(put),
                               layout.Format().Bytes(), refusal));
    if (refusal) return Refused(std::move(*refusal));
    // A time a folder entry cannot hold is the input's, which the user may
    // not know of: say whose, and what to do.
    if (!options.FixedTime && !EntryTimeOf(inputs.back()->Time)) {
      return Refused(ErrorMessage("The file " + Shown(layout.Resolve(put.Source)) + " put at " +
                                  DiskPathOf(put) + " was last changed in " +
                                  std::to_string(YearOf(inputs.back()->Time)) +
                                  ", outside 1980 to 2107, the years a folder entry holds. Give "
                                  "it another time (touch), or set SOURCE_DATE_EPOCH."));
    }
    readBytes += static_cast<int64_t>(inputs.back()->Bytes.size());
  }
  const size_t count = inputs.size();
  if (options.FixedTime && !EntryTimeOf(*options.FixedTime)) {
    return Refused(ErrorMessage("SOURCE_DATE_EPOCH is " + std::to_string(*options.FixedTime) +
                                ", a time in " + std::to_string(YearOf(*options.FixedTime)) +
                                ", outside 1980 to 2107, the years a folder entry holds."));
  }

  // Times: one for all, or each file its own and each folder the newest of
  // what it holds, so that the same inputs always give the same disk.
  int64_t newest = kFirstEntryTime;
  bool anyFile = false;
  std::map<std::string, int64_t> folderTimes;  // by DiskPathKey
  for (size_t i = 0; i < count; ++i) {
    if (!inputs[i]) continue;
    const int64_t time = options.FixedTime.value_or(inputs[i]->Time);
    newest = anyFile ? std::max(newest, time) : time;
    anyFile = true;
    for (const std::string& folder : FoldersOf(DiskPathOf(wanted.Files[i]))) {
      int64_t& at = folderTimes.try_emplace(DiskPathKey(folder), time).first->second;
      at = std::max(at, time);
    }
  }
  if (options.FixedTime) newest = *options.FixedTime;
  const auto folderTime = [&](const std::string& folder) {
    const auto found = folderTimes.find(DiskPathKey(folder));
    return found == folderTimes.end() ? newest : found->second;
  };

  // The changes, in the layout's order, each folder made before the first
  // file that needs it, with its own time. A folder already there is kept.
  std::vector<FatChange> changes;
  std::vector<SerialPart> serialParts;
  std::set<std::string> made;  // folders there by now, by DiskPathKey
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back(DiskPathOf(wanted.Files[i]));
  const auto makeFolder = [&](const std::string& folder) {
    if (!made.insert(DiskPathKey(folder)).second) return;
    FatChange change;
    change.What = FatChange::Kind::Folder;
    change.Path = folder;
    change.Time = folderTime(folder);
    changes.push_back(std::move(change));
  };

  std::vector<uint8_t> bytes;
  std::vector<uint8_t> label;  // the label's entry, moved after the first file's
  if (wanted.Format) {
    FatFormatOptions format = FormatOptionsOf(*wanted.Format, newest);
    const FatLayout shape = LayFat12(layout.Format(), format);
    if (!shape.Error.empty()) return Refused(Sentence(shape.Error));
    if (!format.Serial) {
      for (size_t i = 0; i < count; ++i) {
        serialParts.push_back(
            {paths[i], inputs[i] ? inputs[i]->Bytes.size() : 0,
             inputs[i] ? options.FixedTime.value_or(inputs[i]->Time) : folderTime(paths[i])});
      }
      format.Serial = FormatSerial(shape, format, serialParts);
    }
    FormattedDisk formatted = FormatFat12(layout.Format(), format);
    if (!formatted.Error.empty()) return Refused(Sentence(formatted.Error));
    bytes = std::move(formatted.Bytes);
    if (first && !format.Label.empty()) {
      // The label's entry gives the first slot up to the first file and
      // follows it, as when the disk is labelled once that file is on it.
      const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(
                                        shape.Shape.OffsetOf(shape.Shape.RootFolder().First));
      label.assign(at, at + fat12_entries::kEntryBytes);
      std::fill_n(at, fat12_entries::kEntryBytes, uint8_t{0});
    }
  } else {
    std::optional<DiskBytes> disk = StartingDisk(layout, outputFd, outputPath, refusal);
    if (!disk) return Refused(std::move(*refusal));
    for (const DiskItem& item : disk->Read.FileSystem->Items) {
      if (!item.IsFolder) continue;
      made.insert(DiskPathKey(item.Path));
      if (!item.LongPath.empty()) made.insert(DiskPathKey(item.LongPath));
    }
    bytes = std::move(disk->Bytes);
  }

  if (first) {
    if (std::optional<Message> ahead = AheadOfFirst(wanted.Files, *first, made)) {
      return Refused(std::move(*ahead));
    }
  }

  // The clusters under raw records are marked bad before any file is
  // written, so that no file lands on sectors a raw record writes over, and
  // no tool that writes the disk later puts one there either.
  const std::optional<FatShape> shape =
      ReadImageParameterBlock(bytes, static_cast<int64_t>(bytes.size()), layout.Format());
  if (!shape) return Refused(ErrorMessage("The disk's file system cannot be read."));
  if (const std::vector<int> kept = RawClusters(layout, *shape); !kept.empty()) {
    MarkClustersBad(bytes, kept);
  }

  for (size_t i = 0; i < count; ++i) {
    const PutFile& put = wanted.Files[i];
    for (const std::string& folder : FoldersOf(paths[i])) makeFolder(folder);
    if (put.What == PutFile::Kind::Folder) {
      makeFolder(paths[i]);
      continue;
    }
    FatChange change;
    change.What = FatChange::Kind::File;
    change.Path = paths[i];
    change.Bytes = std::move(inputs[i]->Bytes);
    change.Time = options.FixedTime.value_or(inputs[i]->Time);
    change.Attributes = put.Attributes;
    change.Contiguous = put.Contiguous;
    change.First = put.First;
    changes.push_back(std::move(change));
    if (put.First && !label.empty()) {
      FatChange labelled;
      labelled.What = FatChange::Kind::Label;
      labelled.Bytes = std::move(label);
      changes.push_back(std::move(labelled));
    }
  }
  if (std::string problem = WriteFat12(bytes, changes, OnRefusal::Dropped); !problem.empty()) {
    return Refused(Sentence(std::move(problem)));
  }

  PlannedDisk planned;
  planned.FileSystem = ReadFat12(bytes, layout.Format());
  if (planned.FileSystem) planned.Claims = ClaimsOf(*planned.FileSystem);
  planned.Bytes = std::move(bytes);
  return planned;
}

PlannedDisk PlanFileSystem(const Layout& layout, const std::string& outputPath,
                           const PlanOptions& options) {
  if (layout.FileSystem().Empty()) return {};
  if (layout.FileSystem().Format) return PlanFileSystem(layout, -1, outputPath, options);
  const std::string output = layout.Resolve(outputPath);
  // Non-blocking, so that a FIFO at the path cannot hang us.
  const Opened image = OpenPath(output, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!image.Fd.Ok() && image.Error != ENOENT) {
    return Refused(ErrorMessage("The image cannot be read to put files into it: " +
                                output + ": " + ErrorText(image.Error) + "."));
  }
  return PlanFileSystem(layout, image.Fd.Ok() ? image.Fd.Get() : -1, output, options);
}

JudgedDisk AsPlanned(const PlannedDisk& planned, DiskNow there, const WriteChoices& choices) {
  JudgedDisk judged{std::move(there), choices};
  if (planned.Refusal || !planned.FileSystem || planned.Bytes.size() < kBytesPerSector) {
    return judged;
  }
  judged.Disk.Read = {ImageReadOutcome::FileSystem, planned.FileSystem, {}};
  judged.Disk.Own.assign(planned.Bytes.begin(), planned.Bytes.begin() + kBytesPerSector);
  // Create lays the raw records over the planned disk whole: nothing of it
  // is cleared, and the file at row 1 keeps its parameter block.
  judged.Choices.Fresh = false;
  judged.Choices.KeepParameterBlock = true;
  return judged;
}

FixedTimeRead ReadSourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return {};
  const std::string value = text;
  errno = 0;
  char* end = nullptr;
  const long long seconds = std::strtoll(value.c_str(), &end, 10);
  if (errno != 0 || end == value.c_str() || *end != '\0' || value.front() == '-' ||
      value.front() == '+' || value.front() == ' ') {
    return {std::nullopt, "SOURCE_DATE_EPOCH is " + Shown(value) +
                              ", which is no number of seconds since 1970"};
  }
  return {seconds, {}};
}

}  // namespace sectorsmith
