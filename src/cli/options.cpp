// The checks and shared options of the command line (see options.h).

#include "cli/options.h"

#include <array>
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
  for (size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1) {
    parts.push_back(text.substr(start, slash - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The parts of an address, in the order it is written, on `format`'s disk.
struct AddressPart {
  const char* Name;
  int32_t First, Last;
};
std::array<AddressPart, 3> AddressPartsOf(const DiskFormat& format) {
  return {AddressPart{"head", 0, format.Heads - 1}, AddressPart{"cylinder", 0, format.Cylinders - 1},
          AddressPart{"sector", 1, format.SectorsPerTrack}};
}

// " on a 720K disk": the disk a range belongs to, for any but the 1.44M
// disk, which a .dlf always is and whose ranges were told without it.
std::string OnDisk(const DiskFormat& format) {
  return format == kFloppy144 ? std::string() : " on a " + FormatText(format) + " disk";
}

// A path given to -o names a file; an empty one names none, and would
// otherwise pass for "the layout's own".
std::string CheckPath(const std::string& text) {
  return text.empty() ? std::string("an empty path names no image") : std::string();
}

// How one of create's choices is told by create and by check.
struct CreateChoice {
  const char* Name;
  bool CreateChoices::*Flag;
  const char* CreateHelp;
  const char* CheckHelp;
};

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

bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

WholeNumber ReadWholeNumber(std::string_view text) {
  WholeNumber number;
  // from_chars takes a minus sign, not a plus.
  const bool plus = text.starts_with('+');
  if (!Digits(text.substr(plus || text.starts_with('-') ? 1 : 0))) return number;
  number.Whole = true;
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
  if (!number.Fits || number.Value < first || number.Value > last) {
    return named + " is out of range " + std::to_string(first) + " to " + std::to_string(last);
  }
  return {};
}

std::string CheckNumber(const std::string& text) {
  const WholeNumber number = ReadWholeNumber(text);
  if (!number.Whole) return Quoted(OneLine(text)) + " is not a whole number";
  return {};
}

RowOnDisk JudgeRow(const DiskFormat& format, const RowGiven& given) {
  const int32_t sectors = format.SectorsOnDisk();
  const int32_t bytes = format.BytesPerSector;
  const auto judged = [&](const char* option, int32_t first, int32_t last) {
    std::string why = CheckWholeNumber({}, given.Text, first, last);
    return why.empty() ? std::string() : std::string(option) + ": " + why + OnDisk(format);
  };
  const int32_t value = ReadWholeNumber(given.Text).Value;
  switch (given.Word) {
    case RowWord::kRow:
      if (std::string why = judged("--row", 1, sectors); !why.empty()) return {0, why};
      return {value, {}};
    case RowWord::kSeek:
      if (std::string why = judged("--seek", 0, sectors - 1); !why.empty()) return {0, why};
      return {value + 1, {}};
    case RowWord::kOffset:
      if (std::string why =
              judged("--offset", 0, static_cast<int32_t>(format.Bytes() - bytes));
          !why.empty()) {
        return {0, why};
      }
      if (value % bytes != 0) {
        return {0, "--offset: " + Quoted(OneLine(given.Text)) + " is not a multiple of " +
                       std::to_string(bytes) + ": no sector starts there (the sector before " +
                       "starts at " + std::to_string(value - value % bytes) + ")"};
      }
      return {value / bytes + 1, {}};
  }
  return {};
}

std::string CheckAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  if (parts.size() != 3) {
    return Quoted(OneLine(text)) + " is not an address " + std::string(kAddressFormat) +
           " (head/cylinder/sector, e.g. 0/0/1)";
  }
  for (size_t i = 0; i < 3; ++i) {
    const WholeNumber number = ReadWholeNumber(parts[i]);
    if (number.Whole && number.Fits) continue;
    const AddressPart part = AddressPartsOf(kFloppy144)[i];
    return CheckWholeNumber(Quoted(OneLine(text)) + ": its " + part.Name + " ",
                            std::string(parts[i]), part.First, part.Last);
  }
  return {};
}

std::string CheckAddressOnDisk(const DiskFormat& format, const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  const std::array<AddressPart, 3> range = AddressPartsOf(format);
  for (size_t i = 0; i < 3; ++i) {
    if (std::string why = CheckWholeNumber(Quoted(OneLine(text)) + ": its " + range[i].Name + " ",
                                           std::string(parts[i]), range[i].First, range[i].Last);
        !why.empty()) {
      return why + OnDisk(format);
    }
  }
  return {};
}

SectorAddress ParseAddress(const std::string& text) {
  const std::vector<std::string_view> parts = AddressParts(text);
  return {ReadWholeNumber(parts[0]).Value, ReadWholeNumber(parts[1]).Value,
          ReadWholeNumber(parts[2]).Value};
}

CLI::Option* LayoutArgument(CLI::App* app, std::string& layout) {
  return app->add_option("LAYOUT", layout, "The layout file (.dlf, or .toml for a text layout)")->required()->type_name("");
}

CLI::Option* OutputOption(CLI::App* app, std::string& output, const std::string& what) {
  return app->add_option("-o,--output", output, what)->type_name("IMAGE")->check(CheckPath);
}

CLI::Option* GeometryOption(CLI::App* app, DiskFormat& format) {
  return app
      ->add_option_function<std::string>(
          "--geometry",
          [&format](const std::string& text) { format = *ParseDiskFormat(text).Format; },
          "The disk's format: " + FormatNames() + ", or CYLINDERS/HEADS/SECTORS (default: " +
              FormatText(kFloppy144) + ")")
      ->type_name("NAME|C/H/S")
      ->check([](const std::string& text) {
        ParsedFormat parsed = ParseDiskFormat(text);
        return parsed.Format ? std::string() : parsed.Error;
      });
}

CLI::Option* SearchOption(CLI::App* app, std::string& folder) {
  return app
      ->add_option("--search", folder,
                   "Find inputs that are not where the layout says by name in DIR and below it")
      ->type_name("DIR")
      ->check([](const std::string& text) {
        return text.empty() ? std::string("an empty path names no folder") : std::string();
      });
}

void AddCreateChoices(CLI::App* app, CreateChoices& choices, ChoicesOf whose) {
  const bool create = whose == ChoicesOf::kCreate;
  LayoutArgument(app, choices.Layout);
  OutputOption(app, choices.Output,
               create ? "The image to write (default: the layout's output path)"
                      : "The image create would write (default: the layout's)");
  for (const CreateChoice& choice : kCreateChoices) {
    app->add_flag(choice.Name, choices.*choice.Flag, create ? choice.CreateHelp : choice.CheckHelp);
  }
}

int UsageError(const std::string& command, const std::string& what) {
  std::string line = command.empty() ? what : command + ": " + what;
  // CLI11's own texts may end in a newline or a full stop: one line, our ending.
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  const std::string help = std::string(kProgram) + (command.empty() ? "" : " " + command);
  Say(line + " (see '" + help + " --help')");
  return kExitUsage;
}

}  // namespace sectorsmith::cli
