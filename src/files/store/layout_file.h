#pragma once

// The layout file (.dlf): the output image path and, for each placed file
// still in use and each record kept without a place, its path, display
// name and start address. A flat run of
// fixed-width fields with no signature, version or checksum:
//
//   header, 258 bytes:  int16 N, then the output path (256 characters)
//   N records of 332 bytes: File (256 characters), FileName (64),
//                           int32 Head, int32 Cylinder, int32 Sector
//
// Integers are little-endian. Text is one Windows-1252 byte per character
// (see layout/base/codepage.h), padded on the right with spaces, with no
// terminator. A reader stops after record N; whatever follows is not part
// of the layout. Whole records after it are most often an older, longer
// layout that a save wrote over from the start without cutting the file
// short: they are ignored, and said to be. A negative count before a whole
// record is taken for a damaged count: no writer makes one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/io/file_lock.h"
#include "files/store/stored_paths.h"
#include "layout/layout.h"
#include "layout/base/message.h"

namespace sectorsmith {

inline constexpr std::string_view kLayoutFilter = "Sectorsmith (*.DLF)|*.dlf";
inline constexpr std::string_view kSavedText = "File saved!";
inline constexpr std::string_view kSavedTitle = "Saved";

constexpr size_t kOutputPathWidth = 256;  // characters of the header's output path
constexpr size_t kLayoutHeaderSize = 258;
constexpr size_t kLayoutRecordSize = 332;
constexpr int kMaxLayoutRecords = INT16_MAX;

// Bytes a file of `count` records takes; a count of 0 or less takes the
// header alone.
constexpr size_t LayoutFileSize(int count) {
  return kLayoutHeaderSize + kLayoutRecordSize * static_cast<size_t>(count > 0 ? count : 0);
}
// The longest layout file there can be: nothing past it is ever read.
constexpr size_t kMaxLayoutFileSize = LayoutFileSize(kMaxLayoutRecords);

// The whole records that a file of `fileSize` bytes holds after record N
// (every one for N = 0); 0 for a negative count, whose records are damage,
// not left over.
constexpr size_t RecordsAfterCount(int16_t count, size_t fileSize) {
  const size_t end = LayoutFileSize(count);
  return count < 0 || fileSize <= end ? 0 : (fileSize - end) / kLayoutRecordSize;
}

// One record, in UTF-8. Decoded text has no padding on its right: the
// encoder puts it back.
struct LayoutRecord {
  std::string File;      // full path of the input
  std::string FileName;  // display name
  int32_t Head = 0;
  int32_t Cylinder = 0;
  int32_t Sector = 1;  // counts from 1

  friend bool operator==(const LayoutRecord&, const LayoutRecord&) = default;
};

struct LayoutContent {
  std::string OutputPath;
  std::vector<LayoutRecord> Records;

  friend bool operator==(const LayoutContent&, const LayoutContent&) = default;
};

struct EncodedLayout {
  std::vector<uint8_t> Bytes;  // the whole file, when Error is unset
  // Which field cannot be written and why, e.g. "the display name "Łódź"
  // holds the character "Ł" (U+0141), which Windows-1252 cannot hold".
  std::optional<std::string> Error;
};

// Packs `content`: N = the number of records, then each record in order.
// Text is cut to its field's width in characters, then padded with spaces.
// Fails, with no bytes, at the first text that Windows-1252 cannot hold
// (checked after the cut) or when there are more than 32767 records.
EncodedLayout EncodeLayoutFile(const LayoutContent& content);

struct DecodedLayout {
  bool HeaderComplete = false;  // false: fewer than 258 bytes, and nothing else is set
  int16_t Count = 0;            // N as stored: it may be 0, negative, or more than are there
  LayoutContent Content;        // the output path and every complete record up to N
  // Why the bytes are no layout that any save could have written, e.g.
  // "the path of record 2 holds a zero byte (byte 600 of the file), which
  // a layout's text never does"; empty when they may be one. The format
  // has no signature, so only what no saved layout ever holds counts: a
  // zero byte in the output path or in a text field of one of the records
  // looked at (every complete record up to N, or for N <= 0 the record
  // after the header), or a location on the disk in none of those records.
  // A damaged layout that still has a record worth loading is not called
  // foreign.
  std::string NotALayout;
  // N is negative, yet a complete record follows the header: a damaged
  // count, which would hide every record the file holds.
  bool HidesRecords = false;
  // The complete records after record N, not part of the layout (see
  // RecordsAfterCount).
  size_t IgnoredRecords = 0;

  // Records that N promises but the bytes end before (0 when N <= 0).
  size_t MissingRecords() const {
    return Count > 0 ? static_cast<size_t>(Count) - Content.Records.size() : 0;
  }
};

// Unpacks a layout file's bytes. Never fails and never reads past `bytes`:
// a short header gives HeaderComplete false, a short last record is left
// out, and bytes after record N are ignored but for NotALayout,
// HidesRecords and IgnoredRecords, which judge them too.
DecodedLayout DecodeLayoutFile(std::span<const uint8_t> bytes);

enum class SaveOutcome {
  NothingToDo,      // no slot and no held record at all: nothing written, nothing to show
  Saved,            // the file holds the layout, flushed to the device
  SavedNotFlushed,  // the file holds the layout, but its folder could not be flushed
  Failed,           // nothing written; the report says whether an old file is unchanged
};

struct SaveResult {
  SaveOutcome Outcome = SaveOutcome::NothingToDo;
  std::optional<Message> Report;  // set unless NothingToDo

  bool Saved() const {
    return Outcome == SaveOutcome::Saved || Outcome == SaveOutcome::SavedNotFlushed;
  }
};

// Saves the in-use entries and the held records of `layout`, in the order
// of Layout::Records(), with `outputPath`, to `target`, replacing it whole
// (see atomic_write.h); N counts them all, and a table whose entries are
// all removed, with nothing held, saves N = 0. A held record is written as
// the bytes it was loaded from, byte for byte (from its fields when it has
// none). Saved into the layout's own folder, paths are stored as they are;
// into another folder, a relative path is rewritten relative to that
// folder, so that it names the same file: a held record's path field is
// then all of it that changes, and a relative Windows path keeps its
// backslashes.
// Refuses, writing nothing: a layout of any format but 1.44M (which a
// .dlf cannot say) or with a file system (WhyNoLayoutFileFor), naming the
// text layout as the way, even when it has no record; an output path
// that begins or ends with a space, holds a zero byte or is too long, and
// text that Windows-1252 cannot hold. Success reports "File saved!" (information, "Saved").
// `options.EvenWhenEmpty` saves a table with no slot too, as a layout of
// N = 0: the window never does, a new layout file is just that.
// The write holds `target`'s lock (see file_lock.h): `options.Held`, when
// the caller holds it already from its load on, else one taken for the
// write, waiting LockWait() for another run to finish; after that it refuses.
struct SaveOptions {
  bool EvenWhenEmpty = false;
  const WriteLock* Held = nullptr;
};
SaveResult SaveLayout(const Layout& layout, const std::string& outputPath,
                      const std::string& target, const SaveOptions& options = {});

// The last step of a save, for a .dlf or a text layout: `bytes` replace
// `target` whole (WriteFileAtomically) under its lock, `held` when that
// covers it, else one taken for the write as SaveLayout says. Reports as
// SaveLayout: "File saved!", or why nothing (or not all) was done.
SaveResult WriteSavedLayout(const std::string& target, std::span<const uint8_t> bytes,
                            const WriteLock* held);

// Why a .dlf cannot hold `fileSystem` ("a .dlf layout cannot hold a file
// system, and this one formats one"); nullopt when it is Empty(). A .dlf
// holds its output and raw records alone.
std::optional<std::string> WhyNoLayoutFileFor(const LayoutFileSystem& fileSystem);

// Why a layout cannot keep `outputPath` as its output (it begins or ends
// with a space, or holds a zero byte); nullopt when it can.
std::optional<std::string> OutputPathProblem(const std::string& outputPath);

// How a save of `layout` to `target` stores its relative paths: as they
// are, in the layout's own folder (or for a layout that has none, made
// here); else rewritten from that folder to target's, so that each names
// the same file (see RebasedPath, layout_paths.h).
struct SavedPaths {
  SavedPaths(const Layout& layout, const std::string& target);
  std::string Output(const std::string& path) const;
  // A placed file's stored path, trimmed: a Windows path it was found by
  // stays one.
  std::string OfEntry(const FileEntry& entry) const;
  // A held record's stored path, taken for a Windows path when it is one.
  std::string OfHeld(const HeldRecord& record) const;
  // A put file's input (PutFile::Source), as the output path is taken.
  std::string OfPut(const std::string& source) const { return Output(source); }

  std::filesystem::path From;
  bool Moved = false;
  std::filesystem::path To;
};

// What became of one record of a loaded file.
struct LoadedRecord {
  int Number = 0;    // from 1, in file order
  std::string Name;  // the name it goes by: the display name, or its path's file name
  std::string Path;  // as stored, trimmed
  SectorAddress At;
  PlaceResult Result;  // AddFile's answer
  int Held = -1;       // refused: its index in Layout::Held(); -1 when placed
  // How the input was found when not at its stored path, in one line (see
  // files/store/stored_paths.h); empty when it lies there, or was not found.
  std::string Found;
  Finding FoundBy = Finding::AsStored;  // the rule that found it, when Found is set
};

struct LoadOutcome {
  bool Loaded = false;  // the layout was rebuilt from the file
  // The stored output path, trimmed, when Loaded: relative to the layout's
  // folder when relative, as Layout::Resolve takes it.
  std::string OutputPath;
  std::vector<LoadedRecord> Records;  // every complete record up to N
  std::vector<Message> Reports;       // to show, in this order
  // How many of the first Reports speak of refused records; the rest speak
  // of the file itself (that it ends before its records, an error; that
  // records follow its count, information).
  size_t RecordReports = 0;
  // Whole records after record N, not loaded (DecodedLayout::IgnoredRecords,
  // counted over the whole file). When there are any, the last of Reports
  // says so in one line, as information (IgnoredRecordsText).
  size_t IgnoredRecords = 0;

  // A file that gave no layout, and `why`.
  static LoadOutcome Refused(Message why);
  // A file whose layout is being rebuilt, storing `outputPath`.
  static LoadOutcome Loading(std::string outputPath);
};

// "\"disk.dlf\": 3 old records follow the count of 0 and are ignored.": how
// a load tells of the records after record N of the layout at `path`.
std::string IgnoredRecordsText(const std::string& path, int16_t count, size_t ignored);

// A layout file read and decoded, before any record is placed.
struct ReadLayoutOutcome {
  // Why the file gives no layout at all, naming it; the rest is then unset.
  std::optional<Message> Refusal;
  DecodedLayout Decoded;
  // The file ends before the records it announces: the error that says so.
  std::optional<Message> Short;
  size_t IgnoredRecords = 0;   // whole records after record N, counted over the whole file
  std::vector<uint8_t> Bytes;  // what was read: the layout, and no more
};

// Reads the layout file at `path` as LoadLayout does, refusing what it
// refuses in its words, for a caller that wants the records as stored.
ReadLayoutOutcome ReadLayoutContent(const std::string& path);

// Loads the layout file at `path` into `layout`. A file that cannot be
// read, is not a regular file, is shorter than its header, is no layout
// at all ("Cannot load the layout "x": not a Sectorsmith layout file:
// <why>.", see DecodedLayout::NotALayout) or hides its records behind a
// negative count leaves `layout` untouched, with Loaded false and one
// report naming the file.
// Otherwise `layout` is Reset, its folder set to the file's own, and every
// complete record up to N placed through AddFile in file order, path and
// name trimmed. A record that is refused, for any reason, is held with its
// 332 bytes (Layout::Hold), so that Save writes it back in its place.
// Reports: the first three overlap refusals' own messages; one listing the
// other refused records (the first 20, with name, path and reason) and the
// count and first of any further overlaps, saying that they are kept; one
// saying how
// many records are missing when the file ends before its N records; one,
// last, saying how many whole records follow record N and are ignored (a
// count of 0 before them loads an empty layout with its output path). At
// most LayoutFileSize(N) bytes are read (one record more for N = 0),
// however long the file is.
// Each record's input is looked for by FindInput (files/store/stored_paths.h),
// with `search` when given: one found elsewhere than at its stored path is
// placed from where it was found, its LoadedRecord::Found saying how.
LoadOutcome LoadLayout(const std::string& path, Layout& layout,
                       const FolderSearch* search = nullptr);

// The part of LoadLayout that places the records, for any layout that
// holds them: `layout` is Reset to `format`, its folder set to that of the
// layout at `path`, and each record placed in order (found and held as LoadLayout
// says), into `outcome`'s Records and, with the overlap boxes and the
// gathered report, its Reports. `stored` is the .dlf's bytes, from which a
// held record keeps its own; empty, a held record keeps none, and Save
// encodes it from its fields.
void PlaceRecords(const std::string& path, const DiskFormat& format,
                  std::vector<LayoutRecord> records, std::span<const uint8_t> stored,
                  Layout& layout, const FolderSearch* search, LoadOutcome& outcome);

// Whether `path`'s name ends in ".dlf", in any case (the name alone is
// not one).
bool HasLayoutFileName(const std::string& path);

// Whether the file at `path` is a layout rather than an image, for boot,
// info and dump: a name ending in ".dlf" (in any case), as the window takes
// a dropped file for one, a text layout's name (IsTextLayoutPath), or exactly the bytes of a layout that the decoder
// takes for one (a layout has no signature of its own). A floppy image
// (1,474,560 bytes) is never a layout's length. A file that cannot be read
// is taken for an image, whose reading then says why.
bool LooksLikeLayout(const std::string& path);

}  // namespace sectorsmith
