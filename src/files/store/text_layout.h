#pragma once

// The text layout (.toml): what a .dlf holds, and the disk's format and
// Create's choices besides, as a short TOML file a user keeps in git:
//
//   version = 1              # of this schema; required
//   format = "720K"          # a name of DiskFormats() or "C/H/S"; 1.44M when left out
//   output = "disk.img"      # the image, relative to the layout's folder
//
//   [create]                 # Create's choices, each false when left out
//   fresh = true             # nothing of an older image survives
//   full-disk = true         # the image is the format's whole size
//   keep-bpb = false         # keep the parameter block of the image there
//
//   [[file]]                 # one table a record, in the layout's order
//   path = "boot.bin"        # relative to the layout's folder
//   name = "boot"            # the display name; the path's file name when left out
//   at = "0/0/1"             # head/cylinder/sector, as the command line's --at
//
//   [[file]]
//   path = "kernel.bin"
//   seek = 1                 # or a sector counted from 0, as dd seek=
//
//   [filesystem]             # there: Create lays a fresh FAT12 file system
//   label = "BOOTDISK"       # each key the format's own when left out
//   serial = "1234-ABCD"     # derived from the layout when left out
//   oem = "MSWIN4.1"
//   root-entries = 224
//   cluster-sectors = 1
//   fats = 2
//   reserved = 1             # sectors from the boot sector on
//
//   [[put]]                  # one table a file put into the file system, in order
//   path = "kernel.bin"      # the input, relative to the layout's folder
//   to = "/BOOT/"            # the folder it goes into; "/" when left out
//   as = "KERNEL.BIN"        # its name there; the input's file name when left out
//   contiguous = true        # its clusters in one run; false when left out
//   first = true             # its entry the root folder's first; false when left out
//   attributes = "RS"        # any of R H S A; "A" when left out
//
//   [[put]]
//   folder = "EMPTY"         # an empty folder, made in to, instead of a path
//
// Without [filesystem], the [[put]] files go into the file system the
// output image already holds.
//
// This is the codec alone, over text: reading it, writing a fresh one, and
// editing a text the user wrote so that what it keeps (comments, the order
// and spelling of keys, blank lines) stays byte for byte. Paths are kept
// as written; finding them is the stored-path rules' (stored_paths.h), as
// for a .dlf.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/store/layout_file.h"
#include "layout/disk_format.h"
#include "layout/file_system.h"
#include "layout/write_choices.h"

namespace sectorsmith {

inline constexpr int kTextLayoutVersion = 1;
inline constexpr std::string_view kTextLayoutExtension = ".toml";

// Whether `path` names a text layout rather than a .dlf: its name ends in
// kTextLayoutExtension, in any case.
bool IsTextLayoutPath(std::string_view path);

// A text layout's content. Records carry their start as head, cylinder
// and sector, however the text gave it.
struct TextLayout {
  DiskFormat Format = kFloppy144;
  LayoutContent Content;  // the output path and the records, as a .dlf's codec holds them
  WriteChoices Create;  // Create's choices the layout keeps
  LayoutFileSystem FileSystem;  // [filesystem] and the [[put]] files, in order

  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// Where a text layout is wrong, and why. Line and column count from 1,
// the column in characters; 0 for a fault of the whole file.
struct TextLayoutError {
  int Line = 0;
  int Column = 0;
  std::string Text;  // e.g. "unknown key \"sise\" in [[file]] 2 ..."

  // "disk.toml:7:1: <Text>", then the line itself and a caret under the
  // column, as a compiler shows it.
  std::string Describe(std::string_view file, std::string_view text) const;

  friend bool operator==(const TextLayoutError&, const TextLayoutError&) = default;
};

struct ParsedTextLayout {
  std::optional<TextLayout> Layout;     // set exactly when Error is not
  std::optional<TextLayoutError> Error;
};

// Reads a text layout. Refuses, naming the line and column: text that is
// no TOML; a key this schema does not have, by name; a value of the wrong
// type; a missing or other version than kTextLayoutVersion; a format
// ParseDiskFormat refuses; a record without a path, with both or neither
// of "at" and "seek", or whose start is not on the format's disk; text
// that holds a zero byte, which no path or name can. Of the file system: a
// serial that is not "XXXX-XXXX" in hex, a number that is not a whole one
// from 1 on, a put with both or neither of path and folder (or a folder
// with as, contiguous, first or attributes, which only a file takes), an empty
// path, a folder or name PutFolderProblem or PutNameProblem refuses, and
// attributes other than R, H, S and A. Whether the settings make a FAT12
// that fits the format is for the planned disk to say, not the reader.
// A put's folder is kept as PutFolderText gives it.
ParsedTextLayout ParseTextLayout(std::string_view text);

// A fresh text of `layout`, keys in the order above, each record's start
// as "at", the format by its name, and only the keys that differ from
// their default (but version and output, always there). ParseTextLayout
// gives `layout` back, and so does UpdateTextLayout of it with no change.
std::string WriteTextLayout(const TextLayout& layout);

struct UpdatedText {
  std::string Text;
  std::optional<TextLayoutError> Error;  // `original` does not parse: Text is empty
};

// `original` edited so that it reads as `layout`, changing nothing else:
// records that stay are matched in order (the longest run of unchanged
// ones), one changed in its place keeps its keys and has only the values
// that differ rewritten (a start written as "seek" stays a seek), records
// gone are cut with the comment lines just above them, new ones go in
// their place (after the last record when last). A value that differs is
// written in place, a key that is needed now is added after its table's
// last key, and a name that is no longer given is removed. Every other
// byte of `original` is kept. The [[put]] tables are matched and edited as
// the [[file]] ones (new ones after the last put, or at the end when there
// is none), and [filesystem] as [create]: added before the first record
// when needed, cut with its comments when the layout formats no more.
UpdatedText UpdateTextLayout(std::string_view original, const TextLayout& layout);

// The longest text layout read: far more than 32767 records take.
inline constexpr size_t kMaxTextLayoutBytes = 16 * 1024 * 1024;

struct TextReadOutcome {
  // Why the file gives no text layout, naming it, the line and the column
  // where it can; the rest is then unset.
  std::optional<Message> Refusal;
  TextLayout Read;   // the layout as the file says it
  std::string Text;  // the file's text
};

// Reads and parses the text layout at `path`, refusing a file that cannot
// be read, is no regular file, is longer than kMaxTextLayoutBytes or does
// not parse, with one report as LoadTextLayout gives it. No record is
// placed and no format refused: for a caller that wants it as stored.
TextReadOutcome ReadTextLayout(const std::string& path);

struct TextLoadOutcome {
  LoadOutcome Load;  // as LoadLayout's; OutputPath as written
  TextLayout Read;   // the layout as the file says it, when Load.Loaded
  std::string Text;  // the file's text, for UpdateTextLayout, when Load.Loaded
};

// Loads the text layout at `path` into `layout` as LoadLayout loads a
// .dlf: every record placed through AddFile in order, its input found by
// the stored-path rules against the layout's folder (and `search`), and
// one refused held; the file system given to the layout as it stands
// (Layout::SetFileSystem), its inputs relative to the layout's folder. A file that cannot be read, is longer than
// kMaxTextLayoutBytes or does not parse leaves `layout` untouched, with
// one report naming the file, the line and the column. `layout` lays out
// the file's format.
TextLoadOutcome LoadTextLayout(const std::string& path, Layout& layout,
                               const FolderSearch* search = nullptr);

// The .dlf's content as a text layout of the 1.44M format, and back: a
// text layout of the 1.44M format as a .dlf holds it, or why it cannot be
// one (its format, choices a .dlf does not keep, or a file system, which
// a .dlf cannot hold).
TextLayout TextLayoutOf(const LayoutContent& content);
std::optional<std::string> WhyNoLayoutFile(const TextLayout& layout);

}  // namespace sectorsmith
