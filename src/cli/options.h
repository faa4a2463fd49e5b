#pragma once

// The command line's words as CLI11 reads them: the checks a value passes
// before any command runs, the options several commands share, and the
// registration each command file gives of itself.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "layout/disk_format.h"
#include "layout/geometry.h"

namespace sectorsmith::cli {

inline constexpr std::string_view kAddressFormat = "H/C/S";

// A number as a person writes one: an optional sign, then decimal digits
// and nothing else. "020" is twenty, not an octal sixteen; "0x20", "1e3"
// and "2100.0" are no whole numbers at all.
struct WholeNumber {
  bool Whole = false;
  bool Fits = false;  // within int32_t; only then is Value set
  int32_t Value = 0;
};

// Whether `text` is all decimal digits (and not empty).
bool Digits(std::string_view text);

WholeNumber ReadWholeNumber(std::string_view text);

// What is wrong with `text` as a number from `first` to `last`; empty
// when nothing is. `what` comes before the value in the message, as in
// ""0/0/x": its sector "x" is not a whole number".
std::string CheckWholeNumber(const std::string& what, const std::string& text, int32_t first,
                             int32_t last);

// Whether `text` is a whole number that fits; the range is the disk's,
// judged by JudgeRow once its format is known.
std::string CheckNumber(const std::string& text);

// The row `given` names on `format`'s disk, or why it names none, with the
// option's name first: "--seek: "1440" is out of range 0 to 1439 on a 720K
// disk" (the 1.44M disk, the .dlf's, is not named).
struct RowOnDisk {
  int Row = 0;
  std::string Error;  // empty when Row is set
};
RowOnDisk JudgeRow(const DiskFormat& format, const RowGiven& given);

// "0/0/1" as head 0, cylinder 0, sector 1: three whole numbers, nothing
// else. A number that fits is taken as it is, for Add to refuse an address
// off the disk in its own words; one too large for that is out of range.
std::string CheckAddress(const std::string& text);

// What is wrong with `text`, CheckAddress having let it through, as an
// address on `format`'s disk: an address to read from has no Add to
// refuse it later. Empty when nothing is.
std::string CheckAddressOnDisk(const DiskFormat& format, const std::string& text);

// The address CheckAddress has let through.
SectorAddress ParseAddress(const std::string& text);

// The LAYOUT argument, required.
CLI::Option* LayoutArgument(CLI::App* app, std::string& layout);

// -o IMAGE, told as `what`; an empty path is refused.
CLI::Option* OutputOption(CLI::App* app, std::string& output, const std::string& what);

// --geometry NAME|C/H/S, the disk's format as ParseDiskFormat reads it;
// `format` keeps its value when the option is not given.
CLI::Option* GeometryOption(CLI::App* app, DiskFormat& format);

// --search DIR, where inputs the layout misses are found by name.
CLI::Option* SearchOption(CLI::App* app, std::string& folder);

// Whose words the choices of create are told in: create makes the write,
// check judges it.
enum class ChoicesOf { kCreate, kCheck };

// LAYOUT, -o and the choices that change what create writes, declared once
// for create and for check, so that check judges every write create can be
// asked for and no other.
void AddCreateChoices(CLI::App* app, CreateChoices& choices, ChoicesOf whose);

// Says what is wrong with the command line and how to get help, on one
// line: "sectorsmith-cli: add: LAYOUT is required (see 'sectorsmith-cli add --help')".
int UsageError(const std::string& command, const std::string& what);

// A command of the program and what runs it once its options are read.
// Run holds the command's options, which App's options are bound to.
struct Command {
  CLI::App* App;
  std::function<int()> Run;
};

// Each command adds itself to `app` as a subcommand with its options; each
// lives in its own file under commands/.
Command RegisterCreate(CLI::App& app);
Command RegisterCheck(CLI::App& app);
Command RegisterVerify(CLI::App& app);
Command RegisterMap(CLI::App& app);
Command RegisterInfo(CLI::App& app);
Command RegisterNew(CLI::App& app);
Command RegisterConvert(CLI::App& app);
Command RegisterAdd(CLI::App& app);
Command RegisterRemove(CLI::App& app);
Command RegisterFormat(CLI::App& app);
Command RegisterPut(CLI::App& app);
Command RegisterUnput(CLI::App& app);
Command RegisterBoot(CLI::App& app);
Command RegisterRelink(CLI::App& app);
Command RegisterDump(CLI::App& app);

}  // namespace sectorsmith::cli
