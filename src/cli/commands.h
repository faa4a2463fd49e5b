#pragma once

// The commands of sectorsmith-cli, each given its parsed command line and
// returning the program's exit code (see console.h). Paths are as the user
// typed them, relative to the current folder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/disk_format.h"
#include "layout/file_system.h"
#include "layout/geometry.h"

namespace sectorsmith::cli {

// What create is asked to write, which check judges too: the same choices
// for both, so that check can be asked about any write create can make.
struct CreateChoices {
  std::string Layout;
  std::string Output;  // empty: the layout's own output path
  bool Fresh = false;
  bool FullDisk = false;
  bool KeepBpb = false;  // keep the image's own parameter block in sector 1
  bool Force = false;    // write a disk that may be no floppy
  bool Strict = false;   // a warning refuses the write (create) or fails the check
  std::string Search;    // a folder to find missing inputs in by name; empty: none
};

struct CreateArgs : CreateChoices {
  bool Quiet = false;
};

struct CheckArgs : CreateChoices {};

struct VerifyArgs {
  std::string Layout;
  std::string Output;    // empty: the layout's own output path
  bool KeepBpb = false;  // compare sector 1 as create --keep-bpb writes it
};

struct MapArgs {
  std::string Layout;
  std::string Output;  // the image whose file system is shown; empty: the layout's
  bool Free = false;
  bool Json = false;
};

// FILE is a layout when LooksLikeLayout (files/store/layout_file.h) takes it for
// one; anything else is an image.
struct InfoArgs {
  std::string File;
  std::string Output;    // for a layout: the image create would write; empty: the layout's
  bool Fresh = false;    // for a layout: sector 1 as create --fresh writes it
  bool KeepBpb = false;  // for a layout: sector 1 as create --keep-bpb writes it
  bool Json = false;
};

// A LAYOUT ending in .toml is a text layout of Format; any other is a
// .dlf, which is 1.44M.
struct NewArgs {
  std::string Layout;
  std::string Output;
  DiskFormat Format = kFloppy144;
  bool Force = false;
};

// convert: the layout From written as To, a .dlf as a text layout or a
// text layout as a .dlf, as the names' endings say.
struct ConvertArgs {
  std::string From;
  std::string To;
  bool Force = false;  // replace To when it exists
};

// How a command line names a sector by a number: a row of the map (from
// 1), a sector counted from 0 as dd's seek= counts blocks, or a byte
// offset, which must be where a sector starts. Judged by the disk's format
// once it is known (JudgeRow, cli/options.h).
enum class RowWord { kRow, kSeek, kOffset };
struct RowGiven {
  RowWord Word = RowWord::kRow;
  std::string Text;  // as typed, a whole number (CheckNumber)
};

// Exactly one of At and Row is set. Row is judged by the layout's format
// once it is loaded.
struct AddArgs {
  std::string Layout;
  std::string File;
  std::optional<SectorAddress> At;
  std::optional<RowGiven> Row;
  std::string Name;           // empty: the file's own name
  bool AllowMissing = false;  // a FILE that does not exist is stored unplaced
};

// Exactly one of Row and Name is set. A name may be that of a record not
// placed; a row names a placed file.
struct RemoveArgs {
  std::string Layout;
  std::optional<RowGiven> Row;
  std::optional<std::string> Name;
};

// format, put and unput change the file system a text layout fills.
struct FormatArgs {
  std::string Layout;
  FileSystemFormat Settings;  // what format records, each option given or unset
};

struct PutArgs {
  std::string Layout;
  std::vector<std::string> Files;  // files and folders, as typed
  std::string To = "/";            // the folder they go into
  std::string As;                  // the one FILE's name there; empty: its own
  bool Contiguous = false;
  bool First = false;  // the one FILE's entry the root folder's first, put before the rest
  uint8_t Attributes = kPutArchive;
};

struct UnputArgs {
  std::string Layout;
  std::vector<std::string> Paths;  // where put files and folders go, "/BOOT/KERNEL.BIN"
};

// A disk run in QEMU with no display and judged by what it shows.
struct BootArgs {
  std::string Disk;                 // an image, or a layout built for the boot
  std::vector<std::string> Expect;  // every one must appear, on the screen or the serial line
  std::vector<std::string> FailOn;  // any one of them fails the boot
  double Timeout = 30;              // seconds
  bool DebugExit = false;           // the guest's isa-debug-exit code is the verdict
  std::string Serial;               // keep the serial line's output here too; empty, nowhere
  bool Screen = false;              // print the last screen
  std::string Screenshot;           // a PNG of the screen at the verdict; empty, none
  bool Json = false;
  std::string Qemu;  // the QEMU program; empty, looked for on PATH
};

// Finds the inputs a layout does not hold where it says, and rewrites
// their stored paths to where they were found.
struct RelinkArgs {
  std::string Layout;
  std::string Search;  // the folder searched by name
  bool DryRun = false;
};
// dump: the bytes of Count rows from Row, of a layout (a path ending in
// .dlf, any case, or .toml: what create would write, or with Image what its image
// holds now) or of an image (any other path, dumped as it is).
struct DumpArgs {
  std::string Path;
  std::string Output;  // for a layout: the image create would write; empty: the layout's
  // Where the dump starts: exactly one is set, judged by the disk's format
  // (the layout's, or the image's) once it is known.
  std::optional<std::string> At;  // H/C/S, as CheckAddress lets it through
  std::optional<RowGiven> Row;
  int Count = 1;  // at least 1; rows past the disk's end are not shown
  bool Image = false;
  bool EveryLine = false;  // -v: no line folded into "*"
  bool Fresh = false;
  bool FullDisk = false;
  bool KeepBpb = false;
};

// Bytes a line of a hex dump holds.
constexpr size_t kHexDumpWidth = 16;

// One line of the classic hex dump of `bytes` (at most kHexDumpWidth) at
// disk byte `offset`: "00000200  eb 3c 90 4d ... 00  |.<.MSDOS5.0.....|",
// printable ASCII in the text and "." for the rest; a short line is padded
// so that its text stands where a whole line's does.
std::string HexDumpLine(int64_t offset, std::span<const uint8_t> bytes);

// The line that ends a hex dump: the offset just past its last byte,
// "00000400", as hexdump -C ends one.
std::string HexDumpEnd(int64_t offset);

int Create(const CreateArgs& args);
int Check(const CheckArgs& args);
int Verify(const VerifyArgs& args);
int Map(const MapArgs& args);
int Info(const InfoArgs& args);
int New(const NewArgs& args);
int Convert(const ConvertArgs& args);
int Add(const AddArgs& args);
int Remove(const RemoveArgs& args);
int Format(const FormatArgs& args);
int Put(const PutArgs& args);
int Unput(const UnputArgs& args);
int Boot(const BootArgs& args);
int Relink(const RelinkArgs& args);
int Dump(const DumpArgs& args);

}  // namespace sectorsmith::cli
