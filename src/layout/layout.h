#pragma once

// The layout model: the sector map (one row per sector of the disk, saying
// which placed file occupies it) and the file table (one FileEntry per
// placement, in the order they were made). The two always agree; every
// change goes through AddFile, RemoveFile or Reset. Beside them, the records
// kept without a place (Held()), so that no record of a layout is lost.
//
// A layout lays out one disk format (Format(), 1.44M unless made otherwise):
// it has one row per sector of that format. Rows count from 1 (row k is
// linear sector k - 1); slots of the file table count from 1 as well, 0
// meaning "no slot".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/disk_format.h"
#include "layout/file_system.h"
#include "layout/file_probe.h"
#include "layout/geometry.h"
#include "layout/base/message.h"

namespace sectorsmith {

constexpr size_t kFileNameWidth = 64;   // characters of FileEntry::FileName
constexpr size_t kFilePathWidth = 256;  // characters of FileEntry::File
constexpr int kMaxFileCount = INT16_MAX;

inline constexpr std::string_view kNoSpaceText =
    "There is no enough space to put this file at the selected location";

struct FileEntry {
  std::string FileName;  // display name, padded or cut to exactly 64 characters
  std::string File;      // full path of the input, padded or cut to exactly 256
  int32_t Size = 0;      // bytes, measured when placed
  int16_t SectorCount = 0;
  int32_t Head = 0;  // requested start address
  int32_t Cylinder = 0;
  int32_t Sector = 1;
  bool InUse = false;  // false once removed; the slot itself stays

  // The display name as the map shows it: FileName without its padding.
  std::string DisplayName() const;
  // The input path, trimmed.
  std::string Path() const;
  // Whether `name` names this entry: its display name, or the whole of the
  // file's own name when that was cut to fit, as a name the user did not
  // choose may be (see AddFile).
  bool GoesBy(std::string_view name) const;
  SectorAddress Start() const { return {Head, Cylinder, Sector}; }

  // Where the input was found when not at its stored path (see
  // files/store/stored_paths.h), as the system opens it, and the note that says
  // so; both empty when the stored path is where it lies. Not part of what
  // a layout file keeps.
  std::string FoundAt;
  std::string FoundNote;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// Where a stored path was found when not as stored: FileEntry::FoundAt and
// FoundNote.
struct FoundPath {
  std::string Path;
  std::string Note;
};

// The name a placement of `file` under `fileName` goes by, before it is cut
// to the entry's width: `fileName`, or when that is blank the path's last
// component, or when that is blank too the whole path. Never blank for a
// non-blank path, since a blank Filename cell reads as a free row. A view
// into one of the two arguments.
std::string_view ChosenName(std::string_view file, std::string_view fileName);

// `path` as the system opens it from `folder` (a layout's folder, absolute;
// empty for the current folder): against the folder when relative, as it
// stands when absolute or empty. Worked out on the texts alone.
std::string PathAgainst(const std::string& folder, std::string path);

// Rows First to Last, both inclusive. Empty when Last < First.
struct RowRange {
  int First = 1;
  int Last = 0;

  bool Empty() const { return Last < First; }
  int Count() const { return Empty() ? 0 : Last - First + 1; }
  bool Contains(int row) const { return row >= First && row <= Last; }
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

// "row 5", "rows 5 to 9": how messages name a run.
std::string RowsText(const RowRange& rows);

// Why a placement was refused. Callers that report in bulk (Load) tell an
// overlap, which the user must see at once, from the rest.
enum class Refusal {
  None,
  NoSpace,       // overlaps a placed file, runs past the last sector, or overflows
  OutsideDisk,   // the start address names no sector of the disk
  Unmeasurable,  // the input is missing, a folder, not a regular file or unreadable
  PathTooLong,   // the path does not fit the 256 characters a layout holds
  TableFull,     // the file table already holds kMaxFileCount slots
  EdgeSpace,     // the path begins or ends with a space, which a layout trims away
  NameTooLong,   // the display name given does not fit the 64 characters a layout holds
  Unencodable,   // the path or the name holds what a layout's text cannot: see AddFile
  EmptyFile,     // the input is empty: "is empty: there is nothing to place"
};

struct PlaceResult {
  Refusal Refused = Refusal::None;
  std::optional<Message> Report;  // set exactly when refused: the box to show
  std::string Reason;             // set exactly when refused: why, in a few words
  int Slot = 0;                   // the new slot, when placed
  RowRange Rows;                  // the rows filled, when placed

  bool Placed() const { return Refused == Refusal::None; }
};

// A record that a layout keeps without placing it: one a Load could not
// place (its file missing, grown past the disk, overlapping, empty, ...),
// or one stored for a file not built yet. It is kept as it was, so that
// Save writes it back in its place among the others, byte for byte.
struct HeldRecord {
  std::string File;      // the path as stored, trimmed
  std::string FileName;  // the display name as stored, trimmed
  int32_t Head = 0;
  int32_t Cylinder = 0;
  int32_t Sector = 1;
  // The record's bytes as the layout file held them; empty for a record
  // that no file held yet, which Save encodes from the fields.
  std::vector<uint8_t> Stored;
  Refusal Refused = Refusal::None;  // why it is not placed
  std::string Reason;               // in a few words, as PlaceResult::Reason
  // Bytes its input had when last measured: one refused while it was there
  // (grown onto another file or past the disk, emptied) was measured; 0
  // when it never was, as for a missing file or one not built yet, since a
  // layout file keeps no sizes. Not part of what a layout file keeps.
  int64_t LastSize = 0;

  SectorAddress Start() const { return {Head, Cylinder, Sector}; }
  friend bool operator==(const HeldRecord&, const HeldRecord&) = default;
};

// The rows that held record `record` keeps from new runs on a disk of
// `format` (a .dlf's when not given): from its start on, as many as
// LastSize needs and at least one, to the last row at most. Empty when its
// address is off the disk.
RowRange ClaimedRows(const HeldRecord& record, const DiskFormat& format = kFloppy144);

// Whether a placement keeps off the rows that held records claim
// (ClaimedRows). A file the user adds now does, so that no two records of a
// layout ever want one sector once their files exist. Load places a
// layout file's records in their order against the rows placed alone, as
// the file was made, and so does a held record being placed, which was in
// the layout before.
enum class Claims { Kept, Ignored };

// One of a layout's records, in the order Save writes them: a slot of the
// file table (Slot from 1) or a held record (Held, an index into
// Layout::Held()). Exactly one is set.
struct KeptRecord {
  int Slot = 0;
  int Held = -1;
  friend bool operator==(const KeptRecord&, const KeptRecord&) = default;
};

// A raw record in the way of the file system: what ClaimConflicts finds.
struct ClaimConflict {
  KeptRecord Record;     // a slot, or a held record
  std::string Name;      // the name it goes by
  RowRange Rows;         // its run, or the rows a held record claims
  FileSystemClaim Claim;  // the first claim its rows meet

  // "\"boot\" at rows 5 to 6 overlaps the file system's FAT at rows 2 to 10".
  std::string Text() const;
  friend bool operator==(const ClaimConflict&, const ClaimConflict&) = default;
};

class Layout {
 public:
  // The start state: an empty file table and 2880 free rows, a 1.44M disk.
  Layout() = default;
  // The start state of a layout of `format`: one free row per sector of it.
  // `format` must be WithinLimits; std::invalid_argument otherwise.
  explicit Layout(const DiskFormat& format);

  // The start state again, of `format` (1.44M when not given): the table
  // emptied (FileCount 0), every row free, and no folder.
  void Reset(const DiskFormat& format = kFloppy144);

  // The disk this layout lays out; every row, address and check follows it.
  const DiskFormat& Format() const { return format_; }
  // Lays out `format` from now on, keeping the folder: only while the
  // layout holds no record at all (no slot, even a retired one, and none
  // held), and only a format WithinLimits. False, changing nothing,
  // otherwise.
  bool SetFormat(const DiskFormat& format);
  // The rows of the map: one per sector of Format().
  int RowCount() const { return static_cast<int>(occupant_.size()); }

  // The folder that a relative input path is taken against: a loaded
  // layout's own folder. Empty means the current folder.
  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string folder) { folder_ = std::move(folder); }
  // `path` as the system must open it: PathAgainst(Folder(), path).
  // Taken by value, so that a path made for the call is moved through.
  std::string Resolve(std::string path) const;
  // The input of `slot` as the system opens it: where it was found
  // (FileEntry::FoundAt) when set, else its path resolved.
  std::string InputPath(int slot) const;

  // Places the input at `file` from the start address on, as `measured`
  // found it (a look at Resolve(file) now; files/io/inputs.h takes it):
  // reserves size / BytesPerSector sectors rounded up, and appends a slot.
  // The address and the run must lie on Format()'s disk. An empty or blank `fileName` is replaced by the path's
  // file name. A name longer than 64 characters is refused, unless it is
  // the file's own name, which the user did not choose: that one is cut to
  // 64 characters for map and entry alike. Refused too, since a layout
  // could not keep them: a path or a name holding a character that
  // Windows-1252 cannot hold or bytes that are not UTF-8, and a name
  // holding a zero byte. A refusal changes neither map nor table and says
  // why.
  // An empty input is refused (EmptyFile): it could take no row of the map.
  // `found`, when set, is where the file was found for a `file` that does
  // not lie at its stored path: it goes into the entry, and InputPath opens
  // it.
  // A run that reaches rows a held record claims is refused too (NoSpace,
  // naming the record), unless `claims` is Ignored, as Load asks.
  PlaceResult AddFile(const std::string& file, const std::string& fileName, int32_t head,
                      int32_t cylinder, int32_t sector, const FileProbe& measured,
                      const FoundPath& found = {}, Claims claims = Claims::Kept);

  // The records kept without a place, in the order they were held.
  const std::vector<HeldRecord>& Held() const { return held_; }
  // Keeps `record` after every record placed or held so far.
  void Hold(HeldRecord record);
  // Places held record `index` through AddFile's checks, from `file` (its
  // stored path, or a new one the user chose for it) as `measured` found
  // it, against the placed rows alone (Claims::Ignored). Placed, the new
  // slot takes the record's place in Records() and the record leaves
  // Held(); refused, nothing changes.
  PlaceResult PlaceHeld(size_t index, const std::string& file, const FileProbe& measured,
                        const FoundPath& found = {});
  // Forgets held record `index`: the user removed it. For both, `index`
  // names a held record; std::out_of_range otherwise, as Entry's slot.
  void DropHeld(size_t index);
  // Keeps a record for `file`, which is not there (yet), at the start
  // address, as AddFile would place it once built: refused as AddFile
  // refuses for anything but its measuring (the name, the path, the table
  // and the address, which must be on the disk), and when its first row
  // is placed or claimed by another held record already (NoSpace), since
  // its size is not known. Held, it is Unmeasurable for `reason`, and the
  // result is not refused with Slot 0.
  PlaceResult HoldUnbuilt(const std::string& file, const std::string& fileName, int32_t head,
                          int32_t cylinder, int32_t sector, const std::string& reason);
  // Every slot and held record, in the order Save writes them: a loaded
  // layout's in its file's order, each later placement or hold after them.
  const std::vector<KeptRecord>& Records() const { return order_; }

  // Removes the file occupying `selectedRow` (none: nothing happens): frees
  // exactly that slot's run and retires the slot. A free row or a row off
  // the map does nothing. Returns the rows freed.
  RowRange RemoveFile(std::optional<int> selectedRow);
  // Retires `slot` and frees its run: for a caller that names the file by
  // its slot rather than by a row. Returns the rows freed.
  RowRange RemoveSlot(int slot);

  // Slots 1 to FileCount() are Files()[0] to Files()[FileCount() - 1].
  const std::vector<FileEntry>& Files() const { return files_; }
  int16_t FileCount() const { return static_cast<int16_t>(files_.size()); }
  const FileEntry& Entry(int slot) const { return files_.at(static_cast<size_t>(slot - 1)); }

  // The slot occupying `row`, 0 when the row is free or off the map.
  int OccupantAt(int row) const;
  bool IsFree(int row) const { return OccupantAt(row) == 0; }
  // The in-use entry whose run covers `row`, or nullptr.
  const FileEntry* EntryAt(int row) const;
  // The rows of `slot`'s run; empty for a retired slot.
  RowRange RunOf(int slot) const;

  // The FAT12 file system the layout fills beside its records
  // (file_system.h): none unless given.
  const LayoutFileSystem& FileSystem() const { return fileSystem_; }
  void SetFileSystem(LayoutFileSystem fileSystem) { fileSystem_ = std::move(fileSystem); }
  // The rows the planned file system takes (its areas and its files), as
  // the caller that planned it gives them; none until then. A raw run over
  // one is refused, naming it, as an overlap with a placed file is
  // (NoSpace: "its rows 20 to 21 overlap the file system's FAT at rows 2
  // to 10"), however the run is placed.
  const std::vector<FileSystemClaim>& FileSystemClaims() const { return claims_; }
  void SetFileSystemClaims(std::vector<FileSystemClaim> claims) { claims_ = std::move(claims); }
  // The raw records whose rows meet `claims` (a file system about to be
  // planned or changed): placed files by their runs, held records by
  // ClaimedRows, in Records() order, each with the first claim it meets.
  std::vector<ClaimConflict> ClaimConflicts(const std::vector<FileSystemClaim>& claims) const;

  friend bool operator==(const Layout&, const Layout&) = default;

 private:
  // AddFile's checks before it looks at the measure, filling `entry`'s
  // name and path; `others` records besides the slots count against the
  // table's size. A refusal, or nullopt.
  std::optional<PlaceResult> Vet(FileEntry& entry, const std::string& file,
                                 const std::string& fileName, const SectorAddress& start,
                                 size_t others) const;
  PlaceResult Place(const std::string& file, const std::string& fileName,
                    const SectorAddress& start, const FileProbe& probe, const FoundPath& found,
                    size_t others, Claims claims);
  // The refusal of a run over `rows` that reaches a placed file, or with
  // `claims` Kept a held record's claim; nullopt when there is room.
  std::optional<PlaceResult> Collision(const RowRange& rows, Claims claims) const;

  std::vector<FileEntry> files_;
  DiskFormat format_ = kFloppy144;
  // Slot occupying each row, 0 for free; index row - 1; RowCount() of them.
  std::vector<uint16_t> occupant_ = std::vector<uint16_t>(kSectorsOnDisk);
  std::string folder_;
  std::vector<HeldRecord> held_;
  std::vector<KeptRecord> order_;  // Records()
  LayoutFileSystem fileSystem_;
  std::vector<FileSystemClaim> claims_;
};

}  // namespace sectorsmith
