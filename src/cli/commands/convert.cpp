// convert: a .dlf as a text layout, and a text layout as a .dlf.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <span>

#include "cli/commands.h"
#include "cli/commands/layout_change.h"
#include "cli/console.h"
#include "cli/options.h"
#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "files/store/text_layout.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {
namespace {

// The folder a layout's relative paths are taken against.
std::filesystem::path FolderOfLayout(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().parent_path();
}

// Whether `content` names a file relative to the folder it lies in.
bool HoldsRelativePaths(const LayoutContent& content) {
  const auto relative = [](const std::string& path) {
    return !path.empty() && !std::filesystem::path(path).is_absolute();
  };
  if (relative(content.OutputPath)) return true;
  for (const LayoutRecord& record : content.Records) {
    if (relative(record.File)) return true;
  }
  return false;
}

// What convert writes: the bytes of B, or nothing after saying why.
struct Converted {
  std::optional<std::string> Bytes;
  LayoutContent Content;  // what the bytes hold, for the folder check
};

// A text layout as the .dlf that holds it.
Converted FromText(const std::string& path) {
  const std::string named = Quoted(OneLine(path));
  const TextReadOutcome read = ReadTextLayout(path);
  if (read.Refusal) {
    Say(path, *read.Refusal);
    return {};
  }
  const TextLayout& parsed = read.Read;
  if (const std::optional<std::string> why = WhyNoLayoutFile(parsed)) {
    Say(named + ": cannot be a .dlf: " + *why + "; keep it as a text layout");
    return {};
  }
  const EncodedLayout encoded = EncodeLayoutFile(parsed.Content);
  if (encoded.Error) {
    Say(named + ": cannot be a .dlf: " + OneLine(*encoded.Error));
    return {};
  }
  return {std::string(encoded.Bytes.begin(), encoded.Bytes.end()), parsed.Content};
}

// A .dlf as a text layout of the 1.44M format. Records after its count
// are none of it, and said so; one that ends before its records is left
// alone, since the text would hold less than the file says.
Converted FromLayoutFile(const std::string& path) {
  const ReadLayoutOutcome read = ReadLayoutContent(path);
  if (read.Refusal) {
    Say(path, *read.Refusal);
    return {};
  }
  if (read.Short) {
    Say(path, *read.Short);
    Say(Quoted(OneLine(path)) + ": not converted: the text would lose the record it ends inside");
    return {};
  }
  if (read.IgnoredRecords > 0) {
    Say(path, IgnoredRecordsText(path, read.Decoded.Count, read.IgnoredRecords));
  }
  return {WriteTextLayout(TextLayoutOf(read.Decoded.Content)), read.Decoded.Content};
}

}  // namespace

int Convert(const ConvertArgs& args) {
  const bool fromText = IsTextLayoutPath(args.From);
  const bool toText = IsTextLayoutPath(args.To);
  if (!toText && !HasLayoutFileName(args.To)) {
    return UsageError("convert", Quoted(OneLine(args.To)) +
                                     " names no layout: give a name ending in .dlf or .toml");
  }
  if (fromText == toText) {
    return UsageError("convert", std::string("both are ") +
                                     (toText ? "text layouts (.toml)" : ".dlf layouts") +
                                     ": convert turns a .dlf into a text layout, or back");
  }
  const std::optional<WriteLock> lock = LockToChange(args.To);
  if (!lock) return kExitFailed;
  // Looked at without following a link: a dangling one is something there too.
  struct stat info {};
  if (::lstat(args.To.c_str(), &info) == 0) {
    if (!args.Force) {
      Say(Quoted(OneLine(args.To)) + ": it exists already; give --force to replace it");
      return kExitFailed;
    }
  } else if (errno != ENOENT) {
    Say(Quoted(OneLine(args.To)) + ": " + ErrorText(errno));
    return kExitFailed;
  }
  const Converted converted = fromText ? FromText(args.From) : FromLayoutFile(args.From);
  if (!converted.Bytes) return kExitFailed;
  // The paths are kept as written, byte for byte: beside another folder
  // they would name other files.
  if (FolderOfLayout(args.From) != FolderOfLayout(args.To) &&
      HoldsRelativePaths(converted.Content)) {
    Say(Quoted(OneLine(args.To)) + ": not converted: it lies in another folder than " +
        Quoted(OneLine(args.From)) +
        ", whose relative paths name files from its own; convert beside it, then move both");
    return kExitFailed;
  }
  const std::string& bytes = *converted.Bytes;
  return SaidWritten(args.To, WriteFileAtomically(args.To, std::span(reinterpret_cast<const uint8_t*>(
                                                                          bytes.data()),
                                                                      bytes.size())));
}

Command RegisterConvert(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("convert", "Turn a .dlf into a text layout, or back");
  sub->footer(
      "A .dlf becomes a text layout of the 1.44M format with the same output and\n"
      "records, in their order; a text layout becomes a .dlf when it is 1.44M and\n"
      "keeps none of create's choices, which a .dlf cannot hold. A .dlf saved by\n"
      "the window or by add comes back byte for byte. Paths are kept as written,\n"
      "so B goes beside A. Which way is told by the names: .toml is a text layout.");
  const auto args = std::make_shared<ConvertArgs>();
  sub->add_option("A", args->From, "The layout to read (.dlf or .toml)")->required()->type_name("");
  sub->add_option("B", args->To, "The layout to write (.toml or .dlf)")->required()->type_name("");
  sub->add_flag("--force", args->Force, "Replace B when it exists");
  return {sub, [args] { return Convert(*args); }};
}

}  // namespace sectorsmith::cli
