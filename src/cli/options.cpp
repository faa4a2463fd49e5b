// The checks and shared options of the command line (see options.h).

#include "cli/options.h"

#include <charconv>
#include <vector>

#include "cli/console.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

// "0/0/1" cut at its slashes: {"0", "0", "1"}.
std::vector<std::string_view> AddressParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty pieces are kept, so the number of parts is the number of slashes plus one: "0//1" gives
  // {"0", "", "1"}. CheckAddress relies on this when it asks for three parts.
  for (size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1) {
    parts.push_back(text.substr(start, slash - start));
  }
  // The tail is pushed even when nothing follows the last slash, so the result has at least one
  // part, and "0/0/" has three, the last one empty.
  parts.push_back(text.substr(start));
  return parts;
}

// The parts of an address, in the order it is written.
struct AddressPart {
  const char* Name;
  // Both ends are allowed values. Heads and cylinders count from 0, sectors from 1.
  int32_t First, Last;
};
// The order must stay that of the parts in the text: the checks below use one index for this table
// and for what AddressParts returns.
constexpr AddressPart kAddressParts[3] = {
    {"head", 0, kHeads - 1}, {"cylinder", 0, kCylinders - 1}, {"sector", 1, kSectorsPerTrack}};

// A path given to -o names a file; an empty one names none, and would
// otherwise pass for "the layout's own".
std::string CheckPath(const std::string& text) {
  // CLI11 reads an empty result of a check as acceptance and anything else as the error to report.
  return text.empty() ? std::string("an empty path names no image") : std::string();
}

// How one of create's choices is told by create and by check.
struct CreateChoice {
  const char* Name;
  // A pointer to member, so that this constant table can name a field before there is a
  // CreateChoices to bind it to.
  bool CreateChoices::*Flag;
  const char* CreateHelp;
  const char* CheckHelp;
};

// One row declares a flag for both commands: AddCreateChoices walks the table for each, and only
// the help text differs.
constexpr CreateChoice kCreateChoices[] = {
    {"--fresh", &CreateChoices::Fresh,
     "Keep nothing of the old image: the files alone, zeros between them",
     "Judge the write of create --fresh"},
    {"--full-disk", &CreateChoices::FullDisk, "Make the image as long as the whole disk",
     "Judge the write of create --full-disk"},
    {"--keep-bpb", &CreateChoices::KeepBpb,
     "Keep bytes 3 to 61 of the image's sector 1 (its FAT12 parameter block)",
     "Judge sector 1 as create --keep-bpb writes it"},
    {"--force", &CreateChoices::Force,
     "Write a disk that is not removable or is larger than a floppy",
     "Judge the write of create --force"},
    {"--strict", &CreateChoices::Strict, "Write nothing when there is a warning",
     "Exit 1 when there is a warning"},
};

// "160K, 180K, ..., 1.68M (DMF), ...": the named formats, as --geometry takes them.
std::string FormatNames() {
  std::string names;
  for (const NamedFormat& named : DiskFormats()) {
    if (!names.empty()) names += ", ";
    names += named.Name;
    if (!named.Alias.empty()) names += " (" + std::string(named.Alias) + ")";
  }
  return names;
}

}  // namespace

// The test for emptiness is needed because find_first_not_of returns npos for an empty text too.
bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Tells three cases apart: "12a" has Whole false, "99999999999" is Whole but does not fit and
// leaves Value at 0, and "-5" is Whole, fits and sets Value.
WholeNumber ReadWholeNumber(std::string_view text) {
  WholeNumber number;
  // from_chars takes a minus sign, not a plus.
  const bool plus = text.starts_with('+');
  // At most one sign is skipped. A lone "-" leaves nothing and "+-5" leaves "-5", and Digits turns
  // both down.
  if (!Digits(text.substr(plus || text.starts_with('-') ? 1 : 0))) return number;
  number.Whole = true;
  // A minus stays in the text for from_chars to read; only a plus is cut off.
  const std::string_view signedDigits = plus ? text.substr(1) : text;
  const char* const end = signedDigits.data() + signedDigits.size();
  const auto [next, error] = std::from_chars(signedDigits.data(), end, number.Value);
  number.Fits = error == std::errc() && next == end;
  return number;
}

std::string CheckWholeNumber(const std::string& what, const std::string& text, int32_t first,
                             int32_t last) {
  const WholeNumber number = ReadWholeNumber(text);
  const std::string named = what + Quoted(OneLine(text));
  if (!number.Whole) return named + " is not a whole number";
  // Fits is asked before Value: a number too large leaves Value at 0, which would pass for a good
  // answer wherever the range includes 0.
  if (!number.Fits || number.Value < first || number.Value > last) {
    return named + " is out of range " + std::to_string(first) + " to " + std::to_string(last);
  }
  return {};
}

std::string CheckRow(const std::string& text) {
  // Rows count from 1, while CheckSeek counts the same sectors from 0, so each range ends one
  // apart from the other.
  return CheckWholeNumber({}, text, 1, kSectorsOnDisk);
}

std::string CheckSeek(const std::string& text) {
  return CheckWholeNumber({}, text, 0, kSectorsOnDisk - 1);
}

std::string CheckOffset(const std::string& text) {
  // The upper end is where the last sector starts, not the last byte of the disk.
  if (std::string why =
          CheckWholeNumber({}, text, 0, static_cast<int32_t>(kDiskBytes - kBytesPerSector));
      !why.empty()) {
    return why;
  }
  // The range check has passed by now, so Value is set and not negative, and the remainder is the
  // distance back to the start of the sector. With sectors of 512 bytes, 1000 leaves 488 and the
  // message names 512.
  if (ReadWholeNumber(text).Value % kBytesPerSector != 0) {
    const int32_t value = ReadWholeNumber(text).Value;
    return Quoted(OneLine(text)) + " is not a multiple of " + std::to_string(kBytesPerSector) +
           ": no sector starts there (the sector before starts at " +
           std::to_string(value - value % kBytesPerSector) + ")";
  }
  return {};
}

// Judges the form only: three parts, each a whole number that fits. "9/0/1" passes here whatever
// the number of heads; CheckAddressOnDisk is the one that applies the ranges.
std::string CheckAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  if (parts.size() != 3) {
    return Quoted(OneLine(text)) + " is not an address " + std::string(kAddressFormat) +
           " (head/cylinder/sector, e.g. 0/0/1)";
  }
  for (size_t i = 0; i < 3; ++i) {
    const WholeNumber number = ReadWholeNumber(parts[i]);
    if (number.Whole && number.Fits) continue;
    // Reached only for a part that is no whole number or does not fit, and CheckWholeNumber
    // refuses both, so the message returned here is not empty. For "0/0/x" it names the sector.
    return CheckWholeNumber(Quoted(OneLine(text)) + ": its " + kAddressParts[i].Name + " ",
                            std::string(parts[i]), kAddressParts[i].First, kAddressParts[i].Last);
  }
  return {};
}

std::string CheckAddressOnDisk(const std::string& text) {
  // This must come first: it ensures that there are three parts before the loop indexes them.
  if (std::string why = CheckAddress(text); !why.empty()) return why;
  const std::vector<std::string_view> parts = AddressParts(text);
  for (size_t i = 0; i < 3; ++i) {
    // The first part out of range ends the check, so a text with several bad parts is told of one,
    // in the order head, cylinder, sector.
    if (std::string why =
            CheckWholeNumber(Quoted(OneLine(text)) + ": its " + kAddressParts[i].Name + " ",
                             std::string(parts[i]), kAddressParts[i].First, kAddressParts[i].Last);
        !why.empty()) {
      return why;
    }
  }
  return {};
}

// Call it only on a text CheckAddress accepts: the parts are indexed without counting them, and an
// unreadable one would silently become 0.
SectorAddress ParseAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  return {ReadWholeNumber(parts[0]).Value, ReadWholeNumber(parts[1]).Value,
          ReadWholeNumber(parts[2]).Value};
}

CLI::Option* LayoutArgument(CLI::App* app, std::string& layout) {
  // The option is bound to the caller's string, which must live until parsing is over. The empty
  // type name keeps CLI11's own type label out of the help.
  return app->add_option("LAYOUT", layout, "The layout file (.dlf, or .toml for a text layout)")->required()->type_name("");
}

CLI::Option* OutputOption(CLI::App* app, std::string& output, const std::string& what) {
  return app->add_option("-o,--output", output, what)->type_name("IMAGE")->check(CheckPath);
}

CLI::Option* GeometryOption(CLI::App* app, DiskFormat& format) {
  // CLI11 runs the check before the callback, so the callback can take the parsed Format without
  // testing it. `format` is captured by reference and must outlive the parsing.
  return app
      ->add_option_function<std::string>(
          "--geometry",
          [&format](const std::string& text) { format = *ParseDiskFormat(text).Format; },
          "The disk's format: " + FormatNames() + ", or CYLINDERS/HEADS/SECTORS (default: " +
              FormatText(kFloppy144) + ")")
      ->type_name("NAME|C/H/S")
      ->check([](const std::string& text) {
        // The text is parsed here for its error and again in the callback for its value.
        ParsedFormat parsed = ParseDiskFormat(text);
        return parsed.Format ? std::string() : parsed.Error;
      });
}

CLI::Option* SearchOption(CLI::App* app, std::string& folder) {
  // Only an empty name is refused at this point; whether the folder exists is not looked at.
  return app
      ->add_option("--search", folder,
                   "Find inputs that are not where the layout says by name in DIR and below it")
      ->type_name("DIR")
      ->check([](const std::string& text) {
        return text.empty() ? std::string("an empty path names no folder") : std::string();
      });
}

// The options write straight into `choices`, so it must outlive the parsing and stay at the same
// address.
void AddCreateChoices(CLI::App* app, CreateChoices& choices, ChoicesOf whose) {
  const bool create = whose == ChoicesOf::kCreate;
  LayoutArgument(app, choices.Layout);
  OutputOption(app, choices.Output,
               create ? "The image to write (default: the layout's output path)"
                      : "The image create would write (default: the layout's)");
  for (const CreateChoice& choice : kCreateChoices) {
    // The member pointer picks the bool in this `choices` that the flag sets.
    app->add_flag(choice.Name, choices.*choice.Flag, create ? choice.CreateHelp : choice.CheckHelp);
  }
}

// Returns the exit status as well as saying the line, so a caller can end with `return
// UsageError(...)`. An empty `command` stands for the program itself, and the hint then names the
// program's own help.
int UsageError(const std::string& command, const std::string& what) {
  std::string line = command.empty() ? what : command + ": " + what;
  // CLI11's own texts may end in a newline or a full stop: one line, our ending.
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  const std::string help = std::string(kProgram) + (command.empty() ? "" : " " + command);
  Say(line + " (see '" + help + " --help')");
  return kExitUsage;
}

}  // namespace sectorsmith::cli
